import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";
import { create } from "zustand";

export interface HomeIntakeOpenState {
  /** Files handed to Home's intake; the intake panel stages and then consumes them. */
  pendingSources: WorkbenchSourceFile[];
  requestStage(files: WorkbenchSourceFile[]): void;
  consume(): void;
}

export const useHomeIntakeOpenStore = create<HomeIntakeOpenState>()((set) => ({
  pendingSources: [],
  requestStage: (files) => set({ pendingSources: files }),
  consume: () => set({ pendingSources: [] }),
}));
