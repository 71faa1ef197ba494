import { useState } from "react";

import { Button } from "@/components/ui/button";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { desktopApi } from "@/lib/desktop-api";
import { formatBytes } from "@/lib/format-bytes";
import { errorFields, logger } from "@/lib/logger";
import { toast } from "@/lib/toast";

import { SettingsRow } from "./settings-layout";
import { usePaneFigures } from "./use-pane-figures";

const fetchLogsInfo = () => desktopApi.logs.getInfo();

/** The logs card: where they are, how large, and open, copy or clear. */
export function DiagnosticsSection() {
  const { figures: info, refetch: fetchInfo } = usePaneFigures(fetchLogsInfo, "logs.get_info_failed");
  const [confirming, setConfirming] = useState(false);
  const [clearing, setClearing] = useState(false);

  const openFolder = () => {
    desktopApi.logs.reveal().catch((error: unknown) => {
      logger.warn("logs.reveal_failed", errorFields(error));
      toast.error("Could not open the logs folder.");
    });
  };

  const copyPath = async (dir: string) => {
    try {
      await navigator.clipboard.writeText(dir);
      toast.success("Log path copied");
    } catch (error) {
      logger.warn("logs.copy_path_failed", errorFields(error));
      toast.error("Could not copy the path.");
    }
  };

  const clear = async () => {
    setConfirming(false);
    setClearing(true);
    try {
      await desktopApi.logs.clear();
      await fetchInfo();
      toast.success("Logs cleared");
    } catch (error) {
      logger.warn("logs.clear_failed", errorFields(error));
      toast.error("Could not clear the logs.");
    } finally {
      setClearing(false);
    }
  };

  return (
    <div data-slot="diagnostics-section" className="rounded-(--radius-card) border border-(--border-card) bg-(--surface-card) px-4">
      <SettingsRow label="Diagnostics logs" description="Logs help debug problems. They rotate automatically, capped at ~2 MB.">
        <div className="flex gap-1.5">
          <Button type="button" size="sm" variant="outline" onClick={openFolder}>
            Open folder
          </Button>
          <Button type="button" size="sm" variant="outline" disabled={!info} onClick={() => info && void copyPath(info.dir)}>
            Copy path
          </Button>
          <Button
            type="button"
            size="sm"
            variant="outline"
            disabled={clearing || !info || info.size_bytes === 0}
            onClick={() => setConfirming(true)}
          >
            {clearing ? "Clearing..." : "Clear"}
          </Button>
        </div>
      </SettingsRow>
      {info ? (
        <p data-slot="logs-line" title={info.dir} className="truncate pb-3 font-mono text-[11px] text-(color:--text-secondary)">
          {info.size_bytes === 0 ? "No logs yet" : formatBytes(info.size_bytes)} · {info.dir}
        </p>
      ) : null}
      <ConfirmDialog
        open={confirming}
        title="Clear logs?"
        description="This empties the log file. Recent diagnostic history will be lost. New events keep recording."
        confirmLabel="Clear logs"
        cancelLabel="Cancel"
        onConfirm={() => void clear()}
        onCancel={() => setConfirming(false)}
      />
    </div>
  );
}
