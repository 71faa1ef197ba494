import { useRouter } from "@tanstack/react-router";
import { DatabaseIcon, Trash2Icon } from "lucide-react";
import { startTransition, useRef, useState } from "react";

import { Button } from "@/components/ui/button";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { desktopApi, type StorageInfo } from "@/lib/desktop-api";
import { FEATURE_FLAGS } from "@/lib/feature-flags";
import { formatBytes } from "@/lib/format-bytes";
import { errorFields, logger } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { DiagnosticsSection } from "./diagnostics-section";
import { SettingsRow, SettingsSection, SettingsTabHeader } from "./settings-layout";
import { usePaneFigures } from "./use-pane-figures";

export const CLEAR_FAILED = "Could not clear that. Try again.";

/** One clear action of the pane, as its confirmation asks for it. */
export interface PendingClear {
  title: string;
  description: string;
  confirmLabel: string;
  successLabel: string;
  /** Home's lists must be reloaded afterwards. */
  affectsHome: boolean;
  run(): Promise<void>;
}

interface ClearRow {
  label: string;
  destructive: boolean;
  /** Whether the figures leave anything to clear; with none loaded every row is usable. */
  hasSomething(info: StorageInfo): boolean;
  action: PendingClear;
}

const CLEAR_ROWS: readonly ClearRow[] = [
  {
    label: "Recent files",
    destructive: false,
    hasSomething: (info) => info.recentFileCount !== 0,
    action: {
      title: "Clear recent files?",
      description: "Removes the list of recently opened files. Your actual files are not touched.",
      confirmLabel: "Clear recent files",
      successLabel: "Recent files cleared",
      affectsHome: true,
      run: () => desktopApi.recents.clear(),
    },
  },
  {
    label: "Saved work & export history",
    destructive: false,
    hasSomething: (info) => info.workspaceCount !== 0 || info.jobCount !== 0,
    action: {
      title: "Clear saved work & export history?",
      description: "Removes all saved work and the export history from this app. The files you exported earlier stay on disk.",
      confirmLabel: "Clear history",
      successLabel: "History cleared",
      affectsHome: true,
      run: () => desktopApi.storage.clearAllHistory(),
    },
  },
  {
    label: "Cache",
    destructive: false,
    hasSomething: (info) => info.cacheBytes !== 0,
    action: {
      title: "Clear cache?",
      description: "Frees disk space used by page thumbnails and other temporary data. The app rebuilds these as needed.",
      confirmLabel: "Clear cache",
      successLabel: "Cache cleared",
      affectsHome: false,
      run: async () => void (await desktopApi.storage.clearCache()),
    },
  },
  {
    label: "Everything",
    destructive: true,
    hasSomething: () => true,
    action: {
      title: "Clear everything?",
      description:
        "Removes recent files, saved work, export history, cache, and logs. Your actual files are not touched. This cannot be undone.",
      confirmLabel: "Clear everything",
      successLabel: "Everything cleared",
      affectsHome: true,
      // In order, each awaited: the first failure stops the rest and keeps what was done.
      run: async () => {
        await desktopApi.recents.clear();
        await desktopApi.storage.clearAllHistory();
        await desktopApi.storage.clearCache();
        await desktopApi.logs.clear();
      },
    },
  },
];

const fetchStorageInfo = () => desktopApi.storage.getInfo();

export function storageLine(info: StorageInfo): string {
  return (
    `DB ${formatBytes(info.dbBytes)} · Cache ${formatBytes(info.cacheBytes)} · ` +
    `${info.workspaceCount} saved · ${info.recentFileCount} recent · ${info.jobCount} exports`
  );
}

/** The Storage pane: what the app keeps, and a confirmed clear for each part of it. */
export function StorageSettingsTab() {
  const router = useRouter();
  const { figures: info, refetch: fetchInfo } = usePaneFigures(fetchStorageInfo, "storage.get_info_failed");
  const [pending, setPending] = useState<PendingClear | null>(null);
  const [clearing, setClearing] = useState(false);
  // The confirmation keeps its texts while it fades out.
  const lastPending = useRef<PendingClear | null>(null);
  if (pending) lastPending.current = pending;
  const shown = pending ?? lastPending.current;

  const confirm = async (action: PendingClear) => {
    setPending(null);
    setClearing(true);
    try {
      await action.run();
    } catch (error) {
      logger.error("storage.clear_failed", errorFields(error));
      toast.error(CLEAR_FAILED);
      setClearing(false);
      return;
    }
    await fetchInfo();
    if (action.affectsHome) startTransition(() => void router.invalidate());
    toast.success(action.successLabel);
    setClearing(false);
  };

  return (
    <div className="flex flex-col gap-6">
      <SettingsTabHeader
        icon={DatabaseIcon}
        title="Storage"
        description="Vorlane keeps only small details on this computer — never copies of your files."
      />
      {info ? (
        <p data-slot="storage-line" className="font-mono text-xs text-(color:--text-secondary)">
          {storageLine(info)}
        </p>
      ) : null}
      <SettingsSection>
        {CLEAR_ROWS.map(({ label, destructive, hasSomething, action }) => (
          <SettingsRow key={label} label={label}>
            <Button
              type="button"
              size="sm"
              variant={destructive ? "destructive" : "outline"}
              aria-label={`Clear ${label}`}
              disabled={clearing || (info !== null && !hasSomething(info))}
              onClick={() => setPending(action)}
            >
              <Trash2Icon aria-hidden="true" />
              Clear
            </Button>
          </SettingsRow>
        ))}
      </SettingsSection>
      {FEATURE_FLAGS.diagnostics ? (
        <div className="flex flex-col gap-2">
          <SettingsTabHeader title="Diagnostics" />
          <DiagnosticsSection />
        </div>
      ) : null}
      <ConfirmDialog
        open={pending !== null}
        title={shown?.title ?? ""}
        description={shown?.description}
        confirmLabel={shown?.confirmLabel}
        cancelLabel="Cancel"
        onConfirm={() => {
          if (pending) void confirm(pending);
        }}
        onCancel={() => setPending(null)}
      />
    </div>
  );
}
