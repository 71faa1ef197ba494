// The drawn signature and where it is placed on the open workspace's sources; kept in memory only.
import { create } from "zustand";

export interface SignaturePlacementInput {
  /** A random version-4 UUID, made when the placement is added. */
  id: string;
  sourceId: string;
  /** Zero-based page of the source. */
  pageIndex: number;
  xPercent: number;
  yPercent: number;
  widthPercent: number;
  /** A PNG data URL: the signature that was current when it was placed. */
  imageDataUrl: string;
}

export interface SignaturePlacementControls {
  /** One-based. */
  pageNumber: number;
  xPercent: number;
  yPercent: number;
  widthPercent: number;
}

export const DEFAULT_SIGNATURE_CONTROLS: Readonly<SignaturePlacementControls> = Object.freeze({
  pageNumber: 1,
  xPercent: 5,
  yPercent: 75,
  widthPercent: 25,
});

export interface SignatureData {
  /** The last signature drawn on the pad. */
  currentDataUrl: string | null;
  /** In the order they were placed. */
  placements: readonly SignaturePlacementInput[];
  controls: SignaturePlacementControls;
}

export interface SignatureActions {
  setSignature(dataUrl: string | null): void;
  setControls(controls: Partial<SignaturePlacementControls>): void;
  addPlacement(placement: Omit<SignaturePlacementInput, "id">): void;
  removePlacement(id: string): void;
  clearSource(sourceId: string): void;
  /** Keeps the controls: they outlive a workspace like the panel's other settings. */
  clearAll(): void;
  restoreSnapshot(placements: readonly SignaturePlacementInput[]): void;
}

export type SignatureState = SignatureData & SignatureActions;

export function copyPlacements(placements: readonly SignaturePlacementInput[]): SignaturePlacementInput[] {
  return placements.map((placement) => ({ ...placement }));
}

export const useSignatureStore = create<SignatureState>()((set) => ({
  currentDataUrl: null,
  placements: [],
  controls: { ...DEFAULT_SIGNATURE_CONTROLS },

  setSignature(dataUrl) {
    set({ currentDataUrl: dataUrl });
  },

  setControls(controls) {
    set((state) => ({ controls: { ...state.controls, ...controls } }));
  },

  addPlacement(placement) {
    set((state) => ({ placements: [...state.placements, { ...placement, id: crypto.randomUUID() }] }));
  },

  removePlacement(id) {
    set((state) => ({ placements: state.placements.filter((placement) => placement.id !== id) }));
  },

  clearSource(sourceId) {
    set((state) => ({ placements: state.placements.filter((placement) => placement.sourceId !== sourceId) }));
  },

  clearAll() {
    set({ currentDataUrl: null, placements: [] });
  },

  restoreSnapshot(placements) {
    set({ placements: copyPlacements(placements) });
  },
}));
