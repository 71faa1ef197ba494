// The open workspace's linear undo and redo history of whole-session snapshots.
//
// Entries share the session's lists and page objects instead of copying them: the reducer
// never changes a list or a page in place (it builds new ones for every change), so fifty
// steps of a 10,000-page workspace hold one set of pages rather than fifty. An entry is
// frozen; its page list is not: freezing a list of 12,000 pages costs this web view tens
// of milliseconds on every edit, and reading a frozen list later is slower as well.
import { WORKSPACE_HISTORY_DEPTH, WORKSPACE_HISTORY_LABEL_MAX_LENGTH } from "@dralixcom/vorlane-contracts";
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

import { copyFormSnapshotFields, formSnapshotFields } from "../forms/form-fill-store-snapshot";
import { restorableFieldsOf, type RestorableWorkspaceSnapshot, type WorkbenchStoreData } from "./workbench-store";

export const DEFAULT_MERGE_WINDOW_MS = 1200;

const DEFAULT_LABEL = "work change";
const DEFAULT_CHECKPOINT_LABEL = "checkpoint";

export interface SignaturePlacement {
  readonly id: string;
  readonly sourceId: string;
  readonly pageIndex: number;
  readonly xPercent: number;
  readonly yPercent: number;
  readonly widthPercent: number;
  readonly imageDataUrl: string;
}

/** The session as one undo step keeps it. */
export interface WorkspaceSnapshot extends RestorableWorkspaceSnapshot {
  /** This program's workspace screen has no page preview, so it is always false there. */
  readonly isPreviewOpen: boolean;
  /** Only with the formFill switch on (off in this build). */
  readonly formFieldValues?: Readonly<Record<string, Readonly<Record<string, string | boolean>>>>;
  /** Only with the eSign switch on (off in this build). */
  readonly signaturePlacements?: readonly SignaturePlacement[];
}

export interface HistoryCheckpoint {
  readonly fileCount: number;
  readonly pageCount: number;
  readonly label: string;
}

/** What a step touched, as the recording site counted it; carried along, shown nowhere yet. */
export interface HistoryPreview {
  readonly affectedPageCount: number | null;
  readonly affectedFileCount: number | null;
  readonly fileCount: number;
  readonly pageCount: number;
}

export interface HistoryEntry {
  readonly snapshot: WorkspaceSnapshot;
  readonly label: string;
  readonly mergeKey: string | null;
  /** Milliseconds on the store's monotonic clock when recorded or last merged. */
  readonly recordedAt: number;
  /** The checkpoint that was present when the entry was made. */
  readonly checkpoint: HistoryCheckpoint | null;
  readonly preview: HistoryPreview;
}

export interface RecordOptions {
  /** Records with the same key within the merge window become one step. */
  mergeKey?: string | null;
  mergeWindowMs?: number;
  preview?: { affectedPageCount?: number | null; affectedFileCount?: number | null };
}

/**
 * One undo or redo of one or more steps: the snapshot restored last and its label, with how many
 * steps were taken; `restored` false when the workbench refused it and the history stayed put.
 */
export interface HistoryStep {
  snapshot: WorkspaceSnapshot;
  label: string;
  restored: boolean;
  steps: number;
}

/** Puts a snapshot into the session; false when validation refuses it. */
export type RestoreSnapshot = (snapshot: WorkspaceSnapshot) => boolean;

export interface HistoryData {
  /** Oldest first; the last is the next undo. */
  past: readonly HistoryEntry[];
  /** The first is the next redo. */
  future: readonly HistoryEntry[];
  presentCheckpoint: HistoryCheckpoint | null;
  canUndo: boolean;
  canRedo: boolean;
  nextUndoLabel: string | null;
  nextRedoLabel: string | null;
}

export interface HistoryOperations {
  /** Call with the snapshot taken just before the change, then apply the change. */
  record(beforeSnapshot: WorkspaceSnapshot, label: string, options?: RecordOptions): void;
  /**
   * Restores the snapshot `steps` entries back (or the oldest, when there are fewer) through
   * `restore` and moves the history by those steps together, only when `restore` took it; a
   * refused restore leaves the history as it was. Nothing when there is nothing to undo or
   * `steps` is below 1.
   */
  undo(presentSnapshot: WorkspaceSnapshot, restore: RestoreSnapshot, steps?: number): HistoryStep | null;
  /** The mirror of `undo`. */
  redo(presentSnapshot: WorkspaceSnapshot, restore: RestoreSnapshot, steps?: number): HistoryStep | null;
  saveCheckpoint(presentSnapshot: WorkspaceSnapshot, label: string): void;
  clear(): void;
}

export type HistoryState = HistoryData & HistoryOperations;

export interface HistoryStoreOptions {
  /** Milliseconds that never step back; a wall clock set back would merge every edit for as long. */
  now?: () => number;
}

/** Runs of white space become one space; empty becomes the fallback; past 96 characters it is cut and ends in "...". */
export function normalizeHistoryLabel(label: string, fallback: string = DEFAULT_LABEL): string {
  const collapsed = label.replace(/\s+/g, " ").trim();
  if (collapsed === "") return fallback;
  // Characters, not UTF-16 units, so a cut never splits a surrogate pair.
  const characters = Array.from(collapsed);
  if (characters.length <= WORKSPACE_HISTORY_LABEL_MAX_LENGTH) return collapsed;
  return `${characters.slice(0, WORKSPACE_HISTORY_LABEL_MAX_LENGTH - 3).join("").trimEnd()}...`;
}

/** A finite count of at least 1, rounded; anything else is no count. */
export function normalizePreviewCount(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= 1 ? Math.round(value) : null;
}

/** The history snapshot of the workbench's present session; it shares the session's lists. */
export function createWorkspaceSnapshot(state: WorkbenchStoreData, isPreviewOpen = false): WorkspaceSnapshot {
  return { ...restorableFieldsOf(state), isPreviewOpen, ...formSnapshotFields() };
}

function shareSnapshot(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  return Object.freeze({ ...snapshot, ...copyFormSnapshotFields(snapshot) });
}

function previewOf(snapshot: WorkspaceSnapshot, counts: RecordOptions["preview"]): HistoryPreview {
  return {
    affectedPageCount: normalizePreviewCount(counts?.affectedPageCount),
    affectedFileCount: normalizePreviewCount(counts?.affectedFileCount),
    fileCount: snapshot.sourceFiles.length,
    pageCount: snapshot.pages.length,
  };
}

// A merge takes the counts the call gives and keeps the others.
function mergedPreview(preview: HistoryPreview, counts: RecordOptions["preview"]): HistoryPreview {
  return {
    ...preview,
    affectedPageCount:
      counts?.affectedPageCount === undefined ? preview.affectedPageCount : normalizePreviewCount(counts.affectedPageCount),
    affectedFileCount:
      counts?.affectedFileCount === undefined ? preview.affectedFileCount : normalizePreviewCount(counts.affectedFileCount),
  };
}

function historyData(
  past: readonly HistoryEntry[],
  future: readonly HistoryEntry[],
  presentCheckpoint: HistoryCheckpoint | null,
): HistoryData {
  return {
    past,
    future,
    presentCheckpoint,
    canUndo: past.length > 0,
    canRedo: future.length > 0,
    nextUndoLabel: past.at(-1)?.label ?? null,
    nextRedoLabel: future[0]?.label ?? null,
  };
}

export function createHistoryStore({ now = () => performance.now() }: HistoryStoreOptions = {}): StoreApi<HistoryState> {
  return createStore<HistoryState>()((set, get) => {
    function entryOf(
      snapshot: WorkspaceSnapshot,
      label: string,
      mergeKey: string | null,
      checkpoint: HistoryCheckpoint | null,
      counts: RecordOptions["preview"],
      recordedAt: number,
    ): HistoryEntry {
      const shared = shareSnapshot(snapshot);
      return { snapshot: shared, label, mergeKey, recordedAt, checkpoint, preview: previewOf(shared, counts) };
    }

    // Each step's present becomes an entry on the other side, without a merge key so that no
    // later edit merges into it; the present of a further step is the snapshot the step before
    // took. Only the last snapshot is restored: the ones between would be replaced at once.
    function step(
      direction: "undo" | "redo",
      present: WorkspaceSnapshot,
      restore: RestoreSnapshot,
      steps: number,
    ): HistoryStep | null {
      const { past, future, presentCheckpoint } = get();
      const side = direction === "undo" ? past : future;
      const count = Math.min(Math.floor(steps), side.length);
      if (!(count >= 1)) return null;
      // Nearest first.
      const taken = direction === "undo" ? past.slice(-count).reverse() : future.slice(0, count);
      const last = taken.at(-1)!;
      const found = { snapshot: last.snapshot, label: last.label, steps: count };
      if (!restore(last.snapshot)) return { ...found, restored: false };
      const at = now();
      const mirrored = taken.map((entry, index) => {
        const before = index === 0 ? { snapshot: present, checkpoint: presentCheckpoint } : taken[index - 1]!;
        return entryOf(before.snapshot, entry.label, null, before.checkpoint, entry.preview, at);
      });
      set(
        direction === "undo"
          ? historyData(past.slice(0, -count), [...mirrored.reverse(), ...future], last.checkpoint)
          : historyData([...past, ...mirrored], future.slice(count), last.checkpoint),
      );
      return { ...found, restored: true };
    }

    return {
      ...historyData([], [], null),

      record(beforeSnapshot, label, options = {}) {
        const normalized = normalizeHistoryLabel(label);
        const recordedAt = now();
        const { past, presentCheckpoint } = get();
        const last = past.at(-1);
        const mergeKey = options.mergeKey ?? null;
        const mergeWindowMs = options.mergeWindowMs ?? DEFAULT_MERGE_WINDOW_MS;
        const merges =
          mergeKey !== null &&
          presentCheckpoint === null &&
          last !== undefined &&
          last.mergeKey === mergeKey &&
          recordedAt - last.recordedAt <= mergeWindowMs;
        if (merges) {
          // The run keeps the state before its first edit, however long it lasts.
          const merged: HistoryEntry = {
            ...last,
            label: normalized,
            recordedAt,
            preview: mergedPreview(last.preview, options.preview),
          };
          set(historyData([...past.slice(0, -1), merged], [], presentCheckpoint));
          return;
        }
        const entry = entryOf(beforeSnapshot, normalized, mergeKey, presentCheckpoint, options.preview, recordedAt);
        const next = [...past, entry];
        set(historyData(next.length > WORKSPACE_HISTORY_DEPTH ? next.slice(-WORKSPACE_HISTORY_DEPTH) : next, [], null));
      },

      undo(presentSnapshot, restore, steps = 1) {
        return step("undo", presentSnapshot, restore, steps);
      },

      redo(presentSnapshot, restore, steps = 1) {
        return step("redo", presentSnapshot, restore, steps);
      },

      saveCheckpoint(presentSnapshot, label) {
        const { past, future } = get();
        const checkpoint: HistoryCheckpoint = {
          fileCount: presentSnapshot.sourceFiles.length,
          pageCount: presentSnapshot.pages.length,
          label: normalizeHistoryLabel(label, DEFAULT_CHECKPOINT_LABEL),
        };
        set(historyData(past, future, checkpoint));
      },

      clear() {
        set(historyData([], [], null));
      },
    };
  });
}

/** The window's one history, for the open workspace. */
export const historyStore = createHistoryStore();

export function useHistoryStore<Selected>(selector: (state: HistoryState) => Selected): Selected {
  return useStore(historyStore, selector);
}
