// Workspaces stored before the app starts, as an earlier run would have left them: files registered and a
// row saved through the headless host, the snapshot made by the core package's own writer.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { buildWorkbenchPageId, createWorkbenchSessionSnapshot, type WorkbenchSourceFile } from "@dralixcom/vorlane-core";
import { buildWorkspaceSaveArgs } from "@dralixcom/vorlane-desktop-adapter";
import { By, until } from "selenium-webdriver";
import {
  type AppSession,
  type HostAnswer,
  type HostLine,
  type SeedContext,
  inPage,
  invokeBinary,
  waitFor,
  withTimeout,
  xdotool,
} from "./harness";

export interface StoredFile {
  name: string;
  bytes: Buffer;
  /** Pages already in the stored arrangement; 0 for a file whose pages were never built. */
  storedPages: number;
  /** How each stored page starts, by page index; unrotated and included when absent. */
  pageStates?: Array<{ rotation?: number; excluded?: boolean }>;
}

export interface StoredWorkspace {
  workspaceId: string;
  title: string;
  files: StoredFile[];
  /** Stored as given instead of the snapshot of the files. */
  snapshotJson?: string;
}

function answered<T>(answer: HostAnswer | undefined): T {
  if (!answer || "error" in answer) throw new Error(`the host refused: ${JSON.stringify(answer)}`);
  return answer.ok as T;
}

/**
 * Runs the commands in one headless host, each sent once the one before has answered, so a later command can
 * use what an earlier one gave: the registry lives in the host, and a save keeps only the files it knows.
 */
function converse(seed: SeedContext, first: HostLine, next: (answer: HostAnswer) => HostLine): Promise<HostAnswer[]> {
  return withTimeout(
    new Promise((resolveRun, reject) => {
      const host = spawn(invokeBinary, [], { env: seed.env, stdio: ["pipe", "pipe", "pipe"] });
      const answers: HostAnswer[] = [];
      let buffered = "";
      let stderr = "";
      host.stderr.on("data", (d) => (stderr += d));
      host.on("error", reject);
      host.stdout.on("data", (d) => {
        buffered += d;
        let end: number;
        while ((end = buffered.indexOf("\n")) >= 0) {
          const line = buffered.slice(0, end).trim();
          buffered = buffered.slice(end + 1);
          if (line === "") continue;
          const parsed = JSON.parse(line) as Record<string, unknown>;
          if ("event" in parsed) continue;
          answers.push(parsed as HostAnswer);
          if (answers.length === 1) host.stdin.end(JSON.stringify(next(answers[0]!)) + "\n");
        }
      });
      host.on("exit", (code) => {
        if (code !== 0) return reject(new Error(`vorlane-invoke exited with ${code}: ${stderr}`));
        resolveRun(answers);
      });
      host.stdin.write(JSON.stringify(first) + "\n");
    }),
    20_000,
    "the headless host",
  );
}

/** The folder the files are written to; inside HOME and outside hidden folders, as the user-path rule wants. */
export const documentsFolder = (home: string) => join(home, "Documents");

interface Registered {
  source_id: string;
  file_name: string;
  size_bytes: number;
  modified_at: string;
  file_kind: "pdf" | "image";
}

function saveArgs(workspace: StoredWorkspace, sourceFiles: WorkbenchSourceFile[]): Record<string, unknown> {
  const pages = workspace.files.flatMap((file, index) =>
    Array.from({ length: file.storedPages }, (_, pageIndex) => ({
      id: buildWorkbenchPageId(sourceFiles[index]!.sourceId, pageIndex),
      pageIndex,
      rotation: file.pageStates?.[pageIndex]?.rotation ?? 0,
      selected: false,
      excluded: file.pageStates?.[pageIndex]?.excluded ?? false,
      sourceId: sourceFiles[index]!.sourceId,
      sourceName: sourceFiles[index]!.name,
    })),
  );
  const snapshot = createWorkbenchSessionSnapshot({
    baselineSourceIds: sourceFiles.map((file) => file.sourceId),
    baselineSourceFiles: sourceFiles,
    customRanges: "",
    multiExportStrategy: "individual-pages",
    pages,
    primaryExportAction: "save-one-pdf",
    selectedPageId: null,
    sourceFiles,
  });
  const args: Record<string, unknown> = {
    workspaceId: workspace.workspaceId,
    ...buildWorkspaceSaveArgs({ ...snapshot, workspaceName: workspace.title }),
  };
  if (workspace.snapshotJson !== undefined) args.snapshotJson = workspace.snapshotJson;
  return args;
}

/** Registers the files and saves the workspace with edits kept; resolves to the registered files in order. */
export async function storeWorkspace(seed: SeedContext, workspace: StoredWorkspace): Promise<WorkbenchSourceFile[]> {
  const folder = documentsFolder(seed.home);
  mkdirSync(folder, { recursive: true });
  for (const file of workspace.files) writeFileSync(join(folder, file.name), file.bytes);
  seed.writeSettings({ hide_projects: false });

  let sourceFiles: WorkbenchSourceFile[] = [];
  const [registration, saved] = await converse(
    seed,
    { cmd: "register_dropped_paths", args: { paths: workspace.files.map((file) => join(folder, file.name)) } },
    (answer) => {
      sourceFiles = answered<Registered[]>(answer).map((record) => ({
        sourceId: record.source_id,
        name: record.file_name,
        size: record.size_bytes,
        modifiedAt: record.modified_at,
        kind: record.file_kind,
      }));
      return { cmd: "save_workspace", args: saveArgs(workspace, sourceFiles) };
    },
  );
  answered(registration);
  answered(saved);
  return sourceFiles;
}

/** Opens a stored workspace by its address once Home shows; with a page count, waits for that many page cards. */
export async function openStoredWorkspace(
  app: AppSession,
  workspaceId: string,
  options: { mode?: "grid" | "reading"; pages?: number } = {},
): Promise<void> {
  await app.driver.wait(until.elementLocated(By.css("[data-home-view]")), 20_000);
  const query = options.mode === undefined ? "" : `?mode=${options.mode}`;
  await inPage(app.driver, "window.location.hash = args[0];", `#/workspace/${workspaceId}${query}`);
  const { pages } = options;
  if (pages === undefined) return;
  await waitFor(
    async () => (await inPage<number>(app.driver, "return document.querySelectorAll('[data-page-item-root]').length;")) === pages,
    20_000,
    `the ${pages} pages`,
  );
}

/**
 * A real click on the open workspace's main pane, so the window and the web view hold the keyboard focus;
 * resolves with the window's id.
 */
export async function focusWorkspace(app: AppSession): Promise<string> {
  const window = xdotool(app, "search", "--onlyvisible", "--name", "^Vorlane$").split("\n")[0]!;
  xdotool(app, "windowfocus", "--sync", window);
  const box = await inPage<{ x: number; y: number }>(
    app.driver,
    `const r = document.querySelector("main[data-shortcut-scope]").getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.bottom - 20) };`,
  );
  xdotool(app, "mousemove", "--window", window, String(box.x), String(box.y));
  xdotool(app, "click", "1");
  await waitFor(
    async () => inPage<boolean>(app.driver, "return document.hasFocus() && !document.activeElement?.closest('input, textarea');"),
    10_000,
    "the workspace to hold the focus",
  );
  return window;
}
