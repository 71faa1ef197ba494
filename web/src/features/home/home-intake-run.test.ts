import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

import { bindToastHost, type ToastOptions } from "@/lib/toast";

import { SourceFileError } from "@/lib/source-measurement";

import { runHomeIntakeAction, type HomeQuickExportResult } from "./home-intake-run";

const seams = vi.hoisted(() => ({
  reveal: vi.fn<(path: string) => Promise<void>>(),
  log: vi.fn<(message: string, fields?: Record<string, unknown>) => void>(),
}));

vi.mock("@/lib/desktop-api", () => ({ desktopApi: { files: { revealInFolder: seams.reveal } } }));
vi.mock("@/lib/logger", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  logger: { info: vi.fn(), warn: vi.fn(), error: seams.log },
}));

interface Shown {
  kind: string;
  title: string;
  options?: ToastOptions;
}

let shown: Shown[];
let unbind: () => void;

beforeEach(() => {
  shown = [];
  unbind = bindToastHost((kind, title, options) => shown.push({ kind, title, options }));
  seams.reveal.mockReset().mockResolvedValue(undefined);
  seams.log.mockReset();
});
afterEach(() => unbind());

const staged: WorkbenchSourceFile[] = [
  { sourceId: "a", name: "a.png", kind: "image", size: 1, modifiedAt: "2026-01-01T00:00:00Z" },
];
const intake = { action: "single-file" as const };

type Outcome = { resolves: HomeQuickExportResult } | { rejects: unknown };

interface OutcomeCase {
  name: string;
  outcome: Outcome;
  toasts: Array<{ kind: string; title: string; description?: string; duration?: number }>;
  /** Where "Show in Files" points, for a "Saved" toast. */
  reveals?: string;
  log?: Record<string, unknown>;
}

const saved = (description: string) => ({ kind: "success", title: "Saved", description, duration: 5000 });

const outcomes: OutcomeCase[] = [
  {
    name: "one file written: its path is revealed",
    outcome: {
      resolves: { status: "exported", destinationFolder: "/out", fileCount: 2, pageCount: 2, outputPath: "/out/a-collection.pdf" },
    },
    toasts: [saved("2 pages from 2 files → /out")],
    reveals: "/out/a-collection.pdf",
  },
  {
    name: "several outputs: the chosen folder is revealed, singular words for one",
    outcome: { resolves: { status: "exported", destinationFolder: "/home/me/Out", fileCount: 1, pageCount: 1 } },
    toasts: [saved("1 page from 1 file → /home/me/Out")],
    reveals: "/home/me/Out",
  },
  {
    name: "a summary is the line, less its trailing saved to",
    outcome: {
      resolves: { status: "exported", destinationFolder: "/out", fileCount: 1, pageCount: 12, summary: "12 images, saved to" },
    },
    toasts: [saved("12 images → /out")],
    reveals: "/out",
  },
  {
    name: "empty",
    outcome: { resolves: { status: "empty" } },
    toasts: [{ kind: "error", title: "No pages were found in the selected files." }],
  },
  { name: "cancelled: silence", outcome: { resolves: { status: "cancelled" } }, toasts: [] },
  {
    name: "a command's plain-text rejection is shown unchanged",
    outcome: { rejects: "Disk full" },
    toasts: [{ kind: "error", title: "Disk full" }],
    log: { error: "Disk full" },
  },
  {
    name: "an error object: its message, and its fields in the log",
    outcome: { rejects: new RangeError("Page count out of range") },
    toasts: [{ kind: "error", title: "Page count out of range" }],
    log: { error: "Page count out of range", stack: expect.any(String) },
  },
  {
    name: "a staged file that stops the run: named, and what to do about it",
    outcome: {
      rejects: new SourceFileError("a", { message: "Could not decode “a.png”. Try a JPG, PNG, or WebP file.", canRetry: false }),
    },
    toasts: [
      {
        kind: "error",
        title: "Could not decode “a.png”. Try a JPG, PNG, or WebP file.",
        description: "Nothing was saved. Remove “a.png” from the list and run again.",
      },
    ],
    log: { error: "Could not decode “a.png”. Try a JPG, PNG, or WebP file.", stack: expect.any(String) },
  },
  {
    name: "a failure without words: the fallback",
    outcome: { rejects: new Error("") },
    toasts: [{ kind: "error", title: "That action failed." }],
    log: { error: "", stack: expect.any(String) },
  },
];

describe("the outcome of a run on Home", () => {
  test.each(outcomes)("$name", async ({ outcome, toasts, reveals, log }) => {
    const run = vi.fn(async () => {
      if ("rejects" in outcome) throw outcome.rejects;
      return outcome.resolves;
    });
    await runHomeIntakeAction(staged, intake, run);
    expect(run).toHaveBeenCalledWith(staged, intake);
    expect(shown.map(({ kind, title, options }) => ({ kind, title, description: options?.description, duration: options?.duration }))).toEqual(
      toasts.map((entry) => ({ description: undefined, duration: undefined, ...entry })),
    );
    if (log) expect(seams.log).toHaveBeenCalledWith("home.quick_export_failed", log);
    else expect(seams.log).not.toHaveBeenCalled();

    const action = shown[0]?.options?.action;
    if (reveals === undefined) {
      expect(action).toBeUndefined();
      return;
    }
    expect(action?.label).toBe("Show in Files");
    action!.onClick();
    await vi.waitFor(() => expect(seams.reveal).toHaveBeenCalledWith(reveals));
  });

  test("the file that stopped the run is handed to the panel to mark", async () => {
    const failure = { message: "“a.png” can't be opened: No such file or directory", canRetry: true };
    const onSourceFailure = vi.fn();
    await runHomeIntakeAction(staged, intake, async () => Promise.reject(new SourceFileError("a", failure)), onSourceFailure);
    expect(onSourceFailure).toHaveBeenCalledExactlyOnceWith("a", failure);
  });

  test.each([
    ["the failure's own words", "No such file or directory", "No such file or directory"],
    ["no words: the fallback", new Error(""), "Unable to open output."],
  ])("a failing reveal says %s", async (_, failure, message) => {
    seams.reveal.mockRejectedValue(failure);
    await runHomeIntakeAction(staged, intake, async () => ({
      status: "exported",
      destinationFolder: "/out",
      fileCount: 1,
      pageCount: 3,
    }));
    shown[0]!.options!.action!.onClick();
    await vi.waitFor(() => expect(shown).toHaveLength(2));
    expect(shown[1]).toMatchObject({ kind: "error", title: message });
  });
});
