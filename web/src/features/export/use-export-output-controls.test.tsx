import type { ExportEntryAction } from "@dralixcom/vorlane-features";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { settingsStore } from "@/features/settings/settings-store";
import { removeBridge } from "@/test/bridge-stub";
import { installCommandHost, resetAppStores, wireSettings } from "@/test/render-app";

import { OutputCard } from "./export-action-cards";
import { HOME_EXPORT_ACTIONS } from "./export-actions";
import { useExportOutputControls } from "./use-export-output-controls";

const NAMES = ["Report.pdf", "Annex.pdf"];

function Surface({ outputKind, names = NAMES }: { outputKind: ExportEntryAction | null; names?: string[] }) {
  const controls = useExportOutputControls({ outputKind, sourceFileNames: names });
  return (
    <>
      <OutputCard action={HOME_EXPORT_ACTIONS[0]!} fileCount={names.length} {...controls.outputCardProps} />
      <output data-testid="run-with">{JSON.stringify([controls.outputName, controls.separateAsZip])}</output>
    </>
  );
}

const nameField = () => screen.getByRole<HTMLInputElement>("textbox", { name: "Output name" });
const suffix = () => document.querySelector("[data-slot='name-suffix']")?.textContent ?? null;
const runWith = () => JSON.parse(screen.getByTestId("run-with").textContent!) as [string, boolean];

function holdZip(on: boolean) {
  settingsStore.setState((state) => ({ settings: { ...state.settings, lastSeparateFilesAsZip: on } }));
}

beforeEach(() => resetAppStores());
afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe("the output name", () => {
  test("follows the suggestion of each action until the first keystroke", () => {
    const view = render(<Surface outputKind={null} />);
    expect(nameField()).toHaveValue("");
    expect(suffix()).toBeNull();

    view.rerender(<Surface outputKind="single-file" />);
    expect(nameField()).toHaveValue("Report-collection");
    view.rerender(<Surface outputKind="separate-files" />);
    expect(nameField()).toHaveValue("Report");
    view.rerender(<Surface outputKind="separate-files" names={["Scan.pdf"]} />);
    expect(runWith()[0]).toBe("Scan");
  });

  test("keeps what was typed across action changes, and an emptied field stays empty", async () => {
    const user = userEvent.setup();
    const view = render(<Surface outputKind="single-file" />);
    await user.clear(nameField());
    await user.type(nameField(), "Board pack");

    view.rerender(<Surface outputKind="separate-files" />);
    expect(nameField()).toHaveValue("Board pack");
    view.rerender(<Surface outputKind="single-file" />);
    expect(runWith()[0]).toBe("Board pack");

    await user.clear(nameField());
    view.rerender(<Surface outputKind="separate-files" names={["Other.pdf"]} />);
    expect(nameField()).toHaveValue("");
    expect(runWith()[0]).toBe("");
  });

  test("is a field without autocomplete, spell checking or translation", () => {
    render(<Surface outputKind="single-file" />);
    expect(nameField()).toHaveAttribute("placeholder", "Name your output");
    expect(nameField()).toHaveAttribute("autocomplete", "off");
    expect(nameField()).toHaveAttribute("spellcheck", "false");
    expect(nameField()).toHaveAttribute("translate", "no");
  });
});

describe("the suffix and the zip-or-folder choice", () => {
  test.each([
    ["single-file", true, ".pdf", false],
    ["single-file", false, ".pdf", false],
    ["separate-files", true, ".zip", true],
    ["separate-files", false, "/", true],
  ] as const)("%s with the zip setting %s shows %s", (outputKind, zip, expectedSuffix, showsChoice) => {
    holdZip(zip);
    render(<Surface outputKind={outputKind} />);
    expect(suffix()).toBe(expectedSuffix);
    expect(screen.queryByRole("group", { name: "Save as" }) !== null).toBe(showsChoice);
    expect(runWith()[1]).toBe(zip);
  });

  test("saves the choice at once and shows it only once the save has answered", async () => {
    holdZip(false);
    let answer: (settings: unknown) => void = () => {};
    const update = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    installCommandHost({ update_settings: update });
    render(<Surface outputKind="separate-files" />);
    const zip = screen.getByRole("button", { name: "One .zip" });
    expect(zip).toHaveAttribute("aria-pressed", "false");

    await userEvent.click(zip);
    expect(update).toHaveBeenCalledWith({ patch: { last_separate_files_as_zip: true } });
    expect(suffix()).toBe("/");
    expect(zip).toHaveAttribute("aria-pressed", "false");

    await act(async () => answer(wireSettings({ lastSeparateFilesAsZip: true })));
    expect(suffix()).toBe(".zip");
    expect(zip).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Folder" })).toHaveAttribute("aria-pressed", "false");
  });

  test("a failed save keeps the old value and shows nothing", async () => {
    holdZip(true);
    const update = vi.fn(async () => {
      throw "Failed to write settings: No space left on device (os error 28)";
    });
    installCommandHost({ update_settings: update });
    const { container } = render(<Surface outputKind="separate-files" />);
    const before = container.innerHTML;

    await userEvent.click(screen.getByRole("button", { name: "Folder" }));
    await waitFor(() => expect(settingsStore.getState().isSaving).toBe(false));
    expect(update).toHaveBeenCalledOnce();
    expect(suffix()).toBe(".zip");
    expect(runWith()[1]).toBe(true);
    expect(container.innerHTML).toBe(before);
  });
});
