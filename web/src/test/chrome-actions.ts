import { vi } from "vitest";

import type { WorkbenchChromeActions } from "@/features/workbench/screen/workbench-chrome";

/** Chrome actions as a workspace screen registers them, each a spy; `extra` tells one set from another. */
export function stubChromeActions<Extra extends object = object>(extra: Extra = {} as Extra): WorkbenchChromeActions & Extra {
  return {
    ...extra,
    onCreateCheckpoint: vi.fn(),
    onRedo: vi.fn(),
    onRedoSteps: vi.fn(),
    onResetToOriginal: vi.fn(),
    onUndo: vi.fn(),
    onUndoSteps: vi.fn(),
  };
}
