import { FilePlusIcon } from "lucide-react";

/** Covers the workspace while outside files are dragged over it; it takes no pointer events, the drop goes through. */
export function WorkbenchDropOverlay({ visible }: { visible: boolean }) {
  if (!visible) return null;
  return (
    <div
      data-slot="workbench-drop-overlay"
      role="status"
      className="pointer-events-none absolute inset-0 z-40 flex items-center justify-center bg-(--accent-wash) backdrop-blur-sm"
    >
      <div className="flex flex-col items-center gap-3 rounded-(--radius-lg) border-2 border-dashed border-(--accent) bg-(--surface-panel) px-10 py-8 text-(color:--text-primary)">
        <FilePlusIcon aria-hidden="true" className="size-8" />
        <span className="text-lg font-semibold">Drop to add files</span>
      </div>
    </div>
  );
}
