// The workspace sidebar's form and signature panels, below the navigator, each only with its switch on.
import { LoaderCircleIcon } from "lucide-react";

import { FEATURE_FLAGS } from "@/lib/feature-flags";

import { FormFillPanel } from "./form-fill-panel";
import { useFormFillStore } from "./form-fill-store";
import { createWorkspaceSnapshot, historyStore, type RecordOptions } from "../state/history-store";
import { SignaturePanel } from "./signature-panel";
import { selectPageCountBySourceId, selectSelectedSourceId, useWorkbenchStore, workbenchStore } from "../state/workbench-store";

/** One undo step holding the workspace as it is before the change about to be made. */
function recordStep(label: string, options?: RecordOptions) {
  historyStore.getState().record(createWorkspaceSnapshot(workbenchStore.getState()), label, options);
}

function FormFillSection({ sourceId }: { sourceId: string | null }) {
  const isInspecting = useFormFillStore((state) => sourceId !== null && state.inspectingSourceId === sourceId);
  const fields = useFormFillStore((state) =>
    sourceId !== null && Object.hasOwn(state.fieldsBySourceId, sourceId) ? state.fieldsBySourceId[sourceId] : undefined,
  );
  const values = useFormFillStore((state) =>
    sourceId !== null && Object.hasOwn(state.valuesBySourceId, sourceId) ? state.valuesBySourceId[sourceId] : undefined,
  );

  if (sourceId === null) return null;
  if (isInspecting) {
    return (
      <div role="status" className="flex shrink-0 items-center gap-2 px-3 py-2 text-xs text-(color:--text-secondary)">
        <LoaderCircleIcon aria-hidden="true" className="size-3.5 animate-spin" />
        Checking for form fields…
      </div>
    );
  }
  if (fields === undefined || fields.length === 0) return null;
  return (
    <FormFillPanel
      fields={fields}
      values={values ?? {}}
      onBeforeFieldChange={(name) => recordStep(`fill "${name}"`, { mergeKey: `form-fill:${sourceId}:${name}` })}
      onFieldChange={(name, value) => useFormFillStore.getState().setFieldValue(sourceId, name, value)}
      onReset={() => {
        recordStep("reset form fields");
        useFormFillStore.getState().resetToDefaults(sourceId);
      }}
    />
  );
}

function SignatureSection({ sourceId }: { sourceId: string | null }) {
  const pageCountBySourceId = useWorkbenchStore(selectPageCountBySourceId);
  const sourceName = useWorkbenchStore((state) => state.sourceFiles.find((file) => file.sourceId === sourceId)?.name);
  return (
    <SignaturePanel
      selectedSourceId={sourceId}
      pageCountBySourceId={pageCountBySourceId}
      sourceName={sourceName}
      onBeforePlacementChange={(label) => recordStep(label)}
    />
  );
}

/** The selected page's source, when it is a PDF: only PDFs have fields or take a signature at export. */
function useSelectedPdfSourceId(): string | null {
  return useWorkbenchStore((state) => {
    const sourceId = selectSelectedSourceId(state);
    if (sourceId === null) return null;
    const file = state.sourceFiles.find((candidate) => candidate.sourceId === sourceId);
    return file === undefined || file.kind === "image" ? null : sourceId;
  });
}

function SidebarPanels() {
  const sourceId = useSelectedPdfSourceId();
  const hasFiles = useWorkbenchStore((state) => state.sourceFiles.length > 0);
  return (
    // In a short window the panels scroll as one, so the navigator above keeps some room.
    <div
      data-slot="workspace-sidebar-panels"
      data-shortcut-opt-out="true"
      className="flex max-h-[calc(100%-8rem)] min-h-0 shrink flex-col overflow-y-auto border-t border-(--border-hairline) empty:hidden"
    >
      {FEATURE_FLAGS.formFill ? <FormFillSection sourceId={sourceId} /> : null}
      {FEATURE_FLAGS.eSign && hasFiles ? <SignatureSection sourceId={sourceId} /> : null}
    </div>
  );
}

/** Nothing at all, not even a subscription, while both features are off. */
export function WorkbenchSidebarPanels() {
  if (!FEATURE_FLAGS.formFill && !FEATURE_FLAGS.eSign) return null;
  return <SidebarPanels />;
}
