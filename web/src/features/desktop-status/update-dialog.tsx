import { DownloadIcon, RotateCwIcon, ShieldOffIcon, SparklesIcon } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";

import { Alert, AlertDescription } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import type { LatestVersionInfo, UpdateStatus } from "@/lib/desktop-api";
import { FEATURE_FLAGS } from "@/lib/feature-flags";
import { openExternalUrl } from "@/lib/open-external-url";

import { type DesktopStatusStore, useDesktopStatusStore, useWebsiteDownloadMode } from "./desktop-status-store";
import { toPlainReleaseNotes } from "./release-notes";
import { downloadUpdateShowingFailure, installUpdateShowingFailure } from "./update-actions";
import { AUTO_OPEN_STATES, clampPercent, getUpdateSurfaceKey } from "./update-surface";

/** Local-storage key of the offer the user last dismissed; it outlives the launch. */
export const DISMISSED_KEY = "vorlane.updateDialogDismissedKey";

// A storage that cannot be read counts as nothing dismissed, so the offer comes back next launch.
function readDismissedKey(): string | null {
  try {
    return window.localStorage.getItem(DISMISSED_KEY);
  } catch {
    return null;
  }
}

function storeDismissedKey(key: string) {
  try {
    window.localStorage.setItem(DISMISSED_KEY, key);
  } catch {
    // Closing never waits on storage.
  }
}

/** The key of the offer on screen: "manual:" and the newer version in website mode, else the signed offer's. */
export function currentSurfaceKey(
  status: UpdateStatus | null,
  latest: LatestVersionInfo | null,
  websiteMode: boolean,
): string | null {
  if (websiteMode) return `manual:${latest?.latestVersion ?? ""}`;
  return getUpdateSurfaceKey(status?.state, status?.availableVersion ?? status?.downloadedVersion);
}

function ReleaseNotes({ notes }: { notes: string }) {
  return (
    <section className="flex flex-col gap-1.5">
      <h3 className="text-xs font-semibold text-foreground">What's new</h3>
      <div
        data-release-notes
        className="max-h-[14rem] overflow-y-auto rounded-md border border-(--border-hairline) bg-muted/40 px-3 py-2 text-sm whitespace-pre-wrap text-muted-foreground"
      >
        {notes}
      </div>
    </section>
  );
}

function NotesOrFallback({ notes, fallback, releaseNotesUrl }: { notes: string | null; fallback: string; releaseNotesUrl: string | null }) {
  if (notes !== null) return <ReleaseNotes notes={notes} />;
  return (
    <p className="text-sm text-muted-foreground">
      <span>{fallback}</span>
      {releaseNotesUrl ? (
        <>
          {" "}
          <Button variant="link" size="sm" className="h-auto p-0" onClick={() => openExternalUrl(releaseNotesUrl)}>
            View release notes
          </Button>
        </>
      ) : null}
    </p>
  );
}

interface DialogView {
  icon: ReactNode;
  title: string;
  body: ReactNode;
  buttons: ReactNode;
}

/** The window's update dialogs: the offer, and the answer to a check in a copy that cannot update itself. */
export function UpdateDialog({ store = useDesktopStatusStore }: { store?: DesktopStatusStore } = {}) {
  if (!FEATURE_FLAGS.autoUpdate) return null;
  return (
    <>
      <UpdateOfferDialog store={store} />
      <UpdatesUnavailableDialog store={store} />
    </>
  );
}

/** Opened by a check the user asked for, never by the automatic ones. */
function UpdatesUnavailableDialog({ store }: { store: DesktopStatusStore }) {
  const reason = store((s) => s.unavailableNotice);
  const currentVersion = store((s) => s.appInfo?.version ?? s.updateStatus?.currentVersion ?? null);
  const close = () => store.getState().closeUnavailableNotice();
  return (
    <Dialog
      open={reason !== null}
      onOpenChange={(next) => {
        if (!next) close();
      }}
    >
      <DialogContent data-update-dialog="unavailable" className="w-[min(34rem,calc(100vw-2rem))]">
        <DialogHeader>
          <div className="flex items-center gap-3">
            <span aria-hidden="true" className="flex size-9 items-center justify-center rounded-lg bg-muted text-(--accent)">
              <ShieldOffIcon />
            </span>
            <div className="flex flex-col gap-0.5">
              <DialogTitle>Updates unavailable</DialogTitle>
              {currentVersion ? <DialogDescription>{`You have Vorlane ${currentVersion}`}</DialogDescription> : null}
            </div>
          </div>
        </DialogHeader>
        <div className="flex flex-col gap-3 px-6 py-4">
          <p className="text-sm text-muted-foreground">{reason}</p>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={close}>
            Close
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/**
 * Presents an update offer: it opens by itself once per offer the user has not
 * dismissed, and carries it through download and restart.
 */
function UpdateOfferDialog({ store }: { store: DesktopStatusStore }) {
  const status = store((s) => s.updateStatus);
  const latest = store((s) => s.latestVersionInfo);
  const appInfo = store((s) => s.appInfo);
  const isDownloading = store((s) => s.isDownloadingUpdate);
  const websiteMode = useWebsiteDownloadMode(store);
  const [open, setOpen] = useState(false);
  const lastSurfaced = useRef<string | null>(null);
  const surfaceKey = FEATURE_FLAGS.autoUpdate ? currentSurfaceKey(status, latest, websiteMode) : null;

  useEffect(() => {
    if (surfaceKey === null || surfaceKey === lastSurfaced.current) return;
    lastSurfaced.current = surfaceKey;
    if (surfaceKey === readDismissedKey()) return;
    setOpen(true);
  }, [surfaceKey]);

  const renderable = status !== null && (AUTO_OPEN_STATES.includes(status.state) || websiteMode);
  if (!renderable) return null;

  const dismiss = () => {
    if (surfaceKey !== null) storeDismissedKey(surfaceKey);
    setOpen(false);
  };
  const shownVersion = websiteMode ? latest?.latestVersion : (status.availableVersion ?? status.downloadedVersion);
  const description = shownVersion
    ? `Vorlane ${shownVersion}${status.currentVersion ? ` — you have ${status.currentVersion}` : ""}`
    : "A new version of Vorlane is available.";
  const notes = status.releaseNotes?.trim() ? toPlainReleaseNotes(status.releaseNotes.trim()) : null;
  const releaseNotesUrl = appInfo?.releaseNotesUrl ?? null;
  const later = (
    <Button variant="outline" onClick={dismiss}>
      Later
    </Button>
  );

  let view: DialogView;
  if (websiteMode) {
    view = {
      icon: <SparklesIcon />,
      title: "Update available",
      body: (
        <>
          <Alert variant="warning">
            <AlertDescription>
              This version of Vorlane can’t update itself. Download the latest version from our website to keep getting
              updates.
            </AlertDescription>
          </Alert>
          {notes !== null ? <ReleaseNotes notes={notes} /> : null}
        </>
      ),
      buttons: (
        <>
          {later}
          <Button onClick={() => openExternalUrl(latest?.downloadUrl)}>
            <DownloadIcon />
            Download from website
          </Button>
        </>
      ),
    };
  } else if (status.state === "downloaded") {
    view = {
      icon: <RotateCwIcon />,
      title: "Update ready to install",
      body: (
        <NotesOrFallback
          notes={notes}
          fallback="The update is downloaded and verified. Restart to finish installing."
          releaseNotesUrl={releaseNotesUrl}
        />
      ),
      buttons: (
        <>
          {later}
          <Button
            onClick={() => installUpdateShowingFailure(store)}
          >
            <RotateCwIcon />
            Restart now
          </Button>
        </>
      ),
    };
  } else if (status.state === "downloading") {
    const percent = clampPercent(status.downloadProgressPercent);
    view = {
      icon: <SparklesIcon />,
      title: "Update available",
      body: (
        <>
          <NotesOrFallback notes={notes} fallback="Download the latest improvements and fixes." releaseNotesUrl={releaseNotesUrl} />
          <div className="flex flex-col gap-1.5">
            <div
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent}
              className="h-1.5 w-full overflow-hidden rounded-full bg-muted"
            >
              <div data-progress-fill className="h-full bg-(--accent) transition-[width] duration-300" style={{ width: `${percent}%` }} />
            </div>
            <p className="text-xs text-muted-foreground">{status.message}</p>
          </div>
        </>
      ),
      buttons: (
        <Button variant="outline" onClick={() => setOpen(false)}>
          Hide
        </Button>
      ),
    };
  } else {
    view = {
      icon: <SparklesIcon />,
      title: "Update available",
      body: <NotesOrFallback notes={notes} fallback="Download the latest improvements and fixes." releaseNotesUrl={releaseNotesUrl} />,
      buttons: (
        <>
          {later}
          <Button
            disabled={isDownloading}
            onClick={() => downloadUpdateShowingFailure(store)}
          >
            <DownloadIcon />
            Download &amp; install
          </Button>
        </>
      ),
    };
  }

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) dismiss();
      }}
    >
      <DialogContent data-update-dialog className="w-[min(34rem,calc(100vw-2rem))]">
        <DialogHeader>
          <div className="flex items-center gap-3">
            <span aria-hidden="true" className="flex size-9 items-center justify-center rounded-lg bg-muted text-(--accent)">
              {view.icon}
            </span>
            <div className="flex flex-col gap-0.5">
              <DialogTitle>{view.title}</DialogTitle>
              <DialogDescription>{description}</DialogDescription>
            </div>
          </div>
        </DialogHeader>
        <div className="flex flex-col gap-3 px-6 py-4">{view.body}</div>
        <DialogFooter>{view.buttons}</DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
