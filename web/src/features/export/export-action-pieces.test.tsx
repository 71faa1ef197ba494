import { fireEvent, render, screen, within } from "@testing-library/react";
import { DownloadIcon } from "lucide-react";
import { describe, expect, test, vi } from "vitest";

import { ActionCard, OutputCard, SaveModeToggle, Seg } from "./export-action-cards";
import { ExportActionChooser, ExportRunBar, type ExportActionChooserProps } from "./export-action-panel";
import { HOME_EXPORT_ACTIONS } from "./export-actions";

vi.mock("@/features/workbench/thumbnails/thumbnail-image", () => ({
  ThumbnailImage: (props: object) => <div data-testid="thumbnail" data-props={JSON.stringify(props)} />,
}));

const [MERGE, SPLIT, TO_IMAGES] = HOME_EXPORT_ACTIONS as [typeof HOME_EXPORT_ACTIONS[0], typeof HOME_EXPORT_ACTIONS[0], typeof HOME_EXPORT_ACTIONS[0]];
const pressed = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) }).getAttribute("aria-pressed");
const cardIds = () => [...document.querySelectorAll("[data-slot='action-card']")].map((card) => card.getAttribute("data-action-id"));

describe("ExportActionChooser", () => {
  test.each<[string, ExportActionChooserProps, { header: string | null; pill: string | null; cards: string[]; empty: string | null }]>([
    [
      "Home's header with a step and a ready pill",
      { actions: HOME_EXPORT_ACTIONS, step: 2 },
      { header: "2Action4 available", pill: "Ready", cards: ["merge", "split", "pdf-to-images", "images-to-pdf"], empty: null },
    ],
    ["one action, busy", { actions: [TO_IMAGES], isBusy: true }, { header: "Action1 available", pill: "Working", cards: ["pdf-to-images"], empty: null }],
    [
      "labels of its own",
      { actions: [MERGE, SPLIT], isBusy: true, busyLabel: "Saving", readyLabel: "Done" },
      { header: "Action2 available", pill: "Saving", cards: ["merge", "split"], empty: null },
    ],
    ["no actions", { actions: [] }, { header: "Action0 available", pill: "Ready", cards: [], empty: "No actions for these files yet — add a PDF or image." }],
    ["a hint of its own", { actions: [], emptyHint: "Add a file first." }, { header: "Action0 available", pill: "Ready", cards: [], empty: "Add a file first." }],
    ["no header, as in the Export dialog", { actions: [MERGE], header: false }, { header: null, pill: null, cards: ["merge"], empty: null }],
  ])("%s", (_name, props, expected) => {
    const { container } = render(<ExportActionChooser {...props} />);
    const chooser = container.firstElementChild!;
    const header = chooser.firstElementChild!.matches(".pane") ? null : chooser.firstElementChild!;
    const pill = screen.queryByRole("status");
    expect(header ? header.textContent!.replace(pill?.textContent ?? "", "") : null).toBe(expected.header);
    expect(pill?.textContent ?? null).toBe(expected.pill);
    expect(cardIds()).toEqual(expected.cards);
    expect(container.querySelector("[data-slot='empty-hint']")?.textContent ?? null).toBe(expected.empty);
  });

  test("marks the selected card and reports a click with the card's id", () => {
    const onSelectAction = vi.fn();
    render(<ExportActionChooser actions={HOME_EXPORT_ACTIONS} selectedId="split" onSelectAction={onSelectAction} />);
    expect(HOME_EXPORT_ACTIONS.map((action) => pressed(action.title))).toEqual(["false", "true", "false", "false"]);
    expect(document.querySelectorAll("[data-slot='check']")).toHaveLength(1);
    expect(screen.getByRole("button", { pressed: true })).toContainElement(document.querySelector("[data-slot='check']") as HTMLElement);

    fireEvent.click(screen.getByRole("button", { name: /^Images → PDF/ }));
    fireEvent.click(screen.getByRole("button", { name: /^Split into separate PDFs/ }));
    expect(onSelectAction.mock.calls).toEqual([["images-to-pdf"], ["split"]]);
  });

  test("takes 44 % on medium screens and 440 px on extra-large ones unless given a class", () => {
    const { container, rerender } = render(<ExportActionChooser actions={[]} />);
    expect(container.firstElementChild).toHaveClass("md:w-[44%]", "xl:w-[440px]");
    rerender(<ExportActionChooser actions={[]} className="w-full" />);
    expect(container.firstElementChild).not.toHaveClass("md:w-[44%]");
    expect(container.firstElementChild).toHaveClass("w-full");
  });

  test.each([
    ["png", "balanced", "PNG", "Medium", "Higher = sharper image, larger PNG file."],
    ["jpeg", "detail", "JPEG", "High", "Higher = sharper image, larger JPEG file."],
    ["png", "compact", "PNG", "Low", "Higher = sharper image, larger PNG file."],
  ] as const)("image options in %s at %s", (imageFormat, imageQuality, format, quality, hint) => {
    render(<ExportActionChooser actions={[TO_IMAGES]} showImageOptions imageFormat={imageFormat} imageQuality={imageQuality} />);
    const options = screen.getByRole("region", { name: "Options" });
    const pressedIn = (group: string) =>
      within(within(options).getByRole("group", { name: group })).getAllByRole("button", { pressed: true }).map((button) => button.textContent);
    expect(pressedIn("Format")).toEqual([format]);
    expect(pressedIn("Quality")).toEqual([quality]);
    expect(within(options).getAllByRole("button").map((button) => button.textContent)).toEqual(["PNG", "JPEG", "Low", "Medium", "High"]);
    expect(options).toHaveTextContent(hint);
  });

  test("image options report every click, also on the option already on, and are inert without a handler", () => {
    const onImageFormatChange = vi.fn();
    const onImageQualityChange = vi.fn();
    const { rerender } = render(
      <ExportActionChooser actions={[]} showImageOptions onImageFormatChange={onImageFormatChange} onImageQualityChange={onImageQualityChange} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "PNG" }));
    fireEvent.click(screen.getByRole("button", { name: "JPEG" }));
    fireEvent.click(screen.getByRole("button", { name: "High" }));
    expect(onImageFormatChange.mock.calls).toEqual([["png"], ["jpeg"]]);
    expect(onImageQualityChange.mock.calls).toEqual([["detail"]]);

    rerender(<ExportActionChooser actions={[]} showImageOptions onImageFormatChange={onImageFormatChange} />);
    expect(screen.getByRole("button", { name: "Low" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "JPEG" })).toBeEnabled();
    expect(screen.queryByRole("region", { name: "Options" })).not.toBeNull();
  });

  test("shows no image options unless asked", () => {
    render(<ExportActionChooser actions={[TO_IMAGES]} />);
    expect(screen.queryByRole("region", { name: "Options" })).toBeNull();
  });
});

describe("ExportRunBar", () => {
  test.each([
    ["Home's row with a step and the toggle", { step: 3, saveModeToggle: <SaveModeToggle separateAsZip /> }, "row", "3Save", true],
    ["the dialog's stacked bar", { stacked: true }, "stacked", null, false],
    ["a step without a toggle", { step: 1 }, "row", "1Save", false],
  ])("%s", (_name, props, layout, header, toggle) => {
    const { container } = render(<ExportRunBar label="Convert to images" preview={<span>preview</span>} {...props} />);
    const bar = container.firstElementChild!;
    expect(bar).toHaveAttribute("data-layout", layout);
    expect(bar.querySelector("[data-slot='step']")?.parentElement?.textContent?.replace(/One \.zipFolder$/, "") ?? null).toBe(header);
    expect(screen.queryByRole("group", { name: "Save as" }) !== null).toBe(toggle);
    expect(screen.getByText("preview")).toBeInTheDocument();
  });

  test("runs on a click, not while disabled, and shows its label and icon", () => {
    const onRun = vi.fn();
    const { rerender } = render(<ExportRunBar label="Make a PDF" onRun={onRun} />);
    const button = screen.getByRole("button", { name: "Make a PDF" });
    expect(button.querySelector("svg")).toHaveClass("lucide-arrow-right");
    fireEvent.click(button);
    expect(onRun).toHaveBeenCalledOnce();

    rerender(<ExportRunBar label="Exporting…" icon={DownloadIcon} onRun={onRun} disabled stacked />);
    expect(screen.getByRole("button", { name: "Exporting…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Exporting…" }).querySelector("svg")).toHaveClass("lucide-download");
    fireEvent.click(screen.getByRole("button", { name: "Exporting…" }));
    expect(onRun).toHaveBeenCalledOnce();
  });
});

describe("OutputCard", () => {
  test.each([
    ["the action's title, one file", { fileCount: 1 }, { title: "Save one PDF", corner: "Output", hint: "1 file · saved to a folder you choose" }],
    ["several files as PDF", { fileCount: 3, nameSuffix: ".pdf" }, { title: "Save one PDF", corner: "Output", hint: "3 files · saved to a folder you choose" }],
    ["a zip", { fileCount: 2, nameSuffix: ".zip" }, { title: "Save one PDF", corner: "Output", hint: "Bundled into one .zip · destination you choose" }],
    ["a folder", { fileCount: 2, nameSuffix: "/" }, { title: "Save one PDF", corner: "Output", hint: "Separate files in a folder you choose" }],
    ["an editable name", { fileCount: 2, name: "Report", nameSuffix: ".zip", onNameChange: () => {} }, { title: null, corner: "File name", hint: "Bundled into one .zip · destination you choose" }],
    ["the choice in place of the hint", { fileCount: 2, nameSuffix: "/", showSeparateOutputToggle: true, separateAsZip: false }, { title: "Save one PDF", corner: "Output", hint: null }],
  ] as const)("%s", (_name, props, expected) => {
    render(<OutputCard action={MERGE} {...props} />);
    expect(screen.queryByText("Save one PDF") !== null).toBe(expected.title !== null);
    expect(screen.queryByRole("textbox", { name: "Output name" }) !== null).toBe(expected.title === null);
    expect(screen.getByText(expected.corner)).toBeInTheDocument();
    if (expected.hint) expect(screen.getByText(expected.hint)).toBeInTheDocument();
    else expect(screen.queryByText(/choose$/)).toBeNull();
    expect(screen.queryByRole("group", { name: "Save as" }) !== null).toBe(expected.hint === null);
  });

  test("the zip choice in the card defaults to zip and reports the other value", () => {
    const onSeparateAsZipChange = vi.fn();
    render(<OutputCard action={SPLIT} fileCount={1} showSeparateOutputToggle onSeparateAsZipChange={onSeparateAsZipChange} />);
    expect([pressed("One .zip"), pressed("Folder")]).toEqual(["true", "false"]);
    fireEvent.click(screen.getByRole("button", { name: "Folder" }));
    expect(onSeparateAsZipChange).toHaveBeenCalledWith(false);
  });

  test("previews the first page, unrotated and lazily, at 26 pixels, else draws a blank page", () => {
    const { rerender } = render(<OutputCard action={MERGE} fileCount={1} />);
    expect(screen.queryByTestId("thumbnail")).toBeNull();
    expect(document.querySelector("[data-slot='blank-page']")).toHaveClass("w-[26px]", "h-[34px]");

    rerender(<OutputCard action={MERGE} fileCount={1} previewSourceId="src-1" />);
    expect(document.querySelector("[data-slot='blank-page']")).toBeNull();
    expect(JSON.parse(screen.getByTestId("thumbnail").getAttribute("data-props")!)).toMatchObject({
      sourceId: "src-1",
      sourceKind: "pdf",
      pageIndex: 0,
      rotation: 0,
      resolution: "low",
      loadingStrategy: "lazy",
      className: "w-[26px]",
    });
    rerender(<OutputCard action={MERGE} fileCount={1} previewSourceId="src-2" previewSourceKind="image" />);
    expect(JSON.parse(screen.getByTestId("thumbnail").getAttribute("data-props")!)).toMatchObject({ sourceId: "src-2", sourceKind: "image" });
  });
});

test("an action card cuts a long title and reports a click", () => {
  const onSelect = vi.fn();
  render(<ActionCard action={{ ...MERGE, title: "A title far too long for one line of the card" }} selected={false} onSelect={onSelect} />);
  const card = screen.getByRole("button", { pressed: false });
  expect(within(card).getByText("A title far too long for one line of the card")).toHaveClass("truncate");
  expect(within(card).getByText(MERGE.sub)).toBeInTheDocument();
  fireEvent.click(card);
  expect(onSelect).toHaveBeenCalledOnce();
});

test("a segmented control marks the current option", () => {
  render(<Seg aria-label="Size" options={[{ value: "s", label: "Small" }, { value: "l", label: "Large" }]} value="l" onChange={() => {}} />);
  expect([pressed("Small"), pressed("Large")]).toEqual(["false", "true"]);
  expect(screen.getByRole("button", { name: "Large" })).toHaveClass("on");
});
