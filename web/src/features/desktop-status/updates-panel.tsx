import { DEFAULT_WEBSITE_URL } from "@dralixcom/vorlane-contracts";
import { DownloadIcon, ExternalLinkIcon, RefreshCwIcon, RotateCwIcon, ShieldCheckIcon } from "lucide-react";

import { Alert, AlertDescription } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { openExternalUrl } from "@/lib/open-external-url";

import { type DesktopStatusStore, useDesktopStatusStore, useWebsiteDownloadMode } from "./desktop-status-store";
import { runManualUpdateCheck } from "./manual-update-check";
import { downloadUpdateShowingFailure, installUpdateShowingFailure } from "./update-actions";

/** The web site's root: the app's address with the path "/" when it is https, else the built-in one. */
export function websiteRoot(websiteUrl: string | null | undefined): string {
  try {
    const url = new URL(websiteUrl ?? "");
    if (url.protocol === "https:") {
      url.pathname = "/";
      url.search = "";
      url.hash = "";
      return url.href;
    }
  } catch {
    // Falls through to the built-in address.
  }
  return DEFAULT_WEBSITE_URL;
}

/** The update section of Settings: the version, the update status and the one action it allows. */
export function UpdatesPanel({ store = useDesktopStatusStore }: { store?: DesktopStatusStore } = {}) {
  const appInfo = store((s) => s.appInfo);
  const status = store((s) => s.updateStatus);
  const latest = store((s) => s.latestVersionInfo);
  const isChecking = store((s) => s.isCheckingForUpdates);
  const isDownloading = store((s) => s.isDownloadingUpdate);
  const isInstalling = store((s) => s.isInstallingUpdate);
  const websiteMode = useWebsiteDownloadMode(store);
  if (appInfo === null) return null;

  const state = status?.state;
  const newer = latest?.latestVersion || "a newer release";
  const statusLine = websiteMode ? `Version ${newer} is available.` : (status?.message ?? "You’re on the latest version.");

  let action;
  if (state === "downloaded") {
    action = (
      <Button
        size="sm"
        disabled={isInstalling}
        onClick={() => installUpdateShowingFailure(store)}
      >
        <RotateCwIcon />
        {isInstalling ? "Restarting…" : "Restart to install"}
      </Button>
    );
  } else if (state === "available") {
    action = (
      <Button
        size="sm"
        disabled={isDownloading}
        onClick={() => downloadUpdateShowingFailure(store)}
      >
        <DownloadIcon />
        {isDownloading ? "Downloading…" : `Download ${status?.availableVersion ?? "update"}`}
      </Button>
    );
  } else {
    action = (
      <Button
        size="sm"
        variant="outline"
        disabled={isChecking || status?.isUpdateSupported === false}
        onClick={() => void runManualUpdateCheck(store)}
      >
        <RefreshCwIcon />
        {isChecking ? "Checking…" : "Check for updates"}
      </Button>
    );
  }

  return (
    <Card data-updates-panel className="flex flex-col gap-3 p-4">
      <div className="flex items-center gap-3">
        <span aria-hidden="true" className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-muted text-(--accent)">
          {state === "available" || state === "downloaded" ? <DownloadIcon /> : <ShieldCheckIcon />}
        </span>
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="text-sm font-medium text-foreground">{`Vorlane ${appInfo.version}`}</span>
          <span data-update-status-line className="text-xs text-muted-foreground">
            {statusLine}
          </span>
        </div>
        {action}
      </div>
      {appInfo.releaseNotesUrl ? (
        <Button
          variant="link"
          size="sm"
          className="h-auto self-start p-0"
          onClick={() => openExternalUrl(appInfo.releaseNotesUrl)}
        >
          What’s new in this version
          <ExternalLinkIcon />
        </Button>
      ) : null}
      {websiteMode ? (
        <Alert variant="warning">
          <AlertDescription className="flex flex-col items-start gap-2">
            <span>{`Version ${newer} is available, but this app can’t update itself. Download the latest version from our website.`}</span>
            <Button size="sm" onClick={() => openExternalUrl(latest?.downloadUrl || websiteRoot(appInfo.websiteUrl))}>
              <DownloadIcon />
              Download latest
            </Button>
          </AlertDescription>
        </Alert>
      ) : null}
    </Card>
  );
}
