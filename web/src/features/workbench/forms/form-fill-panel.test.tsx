import type { PdfFormField } from "@dralixcom/vorlane-core";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";

import { FormFillPanel, type FormFillPanelProps } from "./form-fill-panel";

const FIELDS: PdfFormField[] = [
  { name: "applicant.name", type: "text", value: "Ada", readOnly: false },
  { name: "agree", type: "checkbox", value: true, readOnly: false },
  { name: "ref", type: "text", value: "R-1", readOnly: true },
  { name: "locked", type: "checkbox", value: false, readOnly: true },
];

function renderPanel(props: Partial<FormFillPanelProps> = {}) {
  const calls: string[] = [];
  const onBeforeFieldChange = vi.fn((name: string) => calls.push(`before ${name}`));
  const onFieldChange = vi.fn((name: string, value: unknown) => calls.push(`change ${name} ${JSON.stringify(value)}`));
  const view = render(
    <FormFillPanel
      fields={FIELDS}
      values={{ "applicant.name": "Ada", agree: true, ref: "R-1", locked: false }}
      onFieldChange={onFieldChange}
      onBeforeFieldChange={onBeforeFieldChange}
      onReset={() => calls.push("reset")}
      {...props}
    />,
  );
  const row = (name: string) => view.container.querySelector<HTMLElement>(`[data-field-name="${name}"]`)!;
  return { calls, onFieldChange, row, view };
}

describe("FormFillPanel", () => {
  test.each([
    { name: "applicant.name", role: "textbox", shown: "applicant.name", hover: "applicant.name", disabled: false },
    { name: "agree", role: "checkbox", shown: "agree", hover: "agree", disabled: false },
    { name: "ref", role: "textbox", shown: "ref(read-only)", hover: "ref (read-only)", disabled: true },
    { name: "locked", role: "checkbox", shown: "locked(read-only)", hover: "locked (read-only)", disabled: true },
  ])("$name: a $role row named by the field, disabled $disabled", ({ name, role, shown, hover, disabled }) => {
    const { row } = renderPanel();
    const label = row(name).querySelector("label")!;
    expect(label).toHaveTextContent(shown, { normalizeWhitespace: false });
    expect(label).toHaveAttribute("title", hover);
    const control = within(row(name)).getByRole(role, { name: new RegExp(`^${name.replace(".", "\\.")}`) });
    if (disabled) expect(control).toHaveAttribute(role === "checkbox" ? "aria-disabled" : "disabled");
    else expect(control).not.toHaveAttribute(role === "checkbox" ? "aria-disabled" : "disabled");
  });

  test("rows keep the document's order; the values show, with a text field holding no text shown empty", () => {
    const { row, view } = renderPanel({ values: { "applicant.name": true, agree: false, ref: "R-1" } });
    expect([...view.container.querySelectorAll("[data-field-name]")].map((item) => item.getAttribute("data-field-name"))).toEqual(
      FIELDS.map((field) => field.name),
    );
    expect(within(row("applicant.name")).getByRole("textbox")).toHaveValue("");
    expect(within(row("ref")).getByRole("textbox")).toHaveValue("R-1");
    expect(within(row("agree")).getByRole("checkbox")).toHaveAttribute("aria-checked", "false");
  });

  test("the header counts the fields and offers Reset, with its hover text, while a field is editable", () => {
    const { calls } = renderPanel();
    const header = screen.getByRole("heading", { name: "Form Fields" }).parentElement!;
    expect(within(header).getByText("4")).toHaveAttribute("data-slot", "badge");
    const reset = within(header).getByRole("button", { name: "Reset" });
    expect(reset).toHaveAttribute("title", "Reset all fields to original PDF values");
    fireEvent.click(reset);
    expect(calls).toEqual(["reset"]);
  });

  test.each([
    { name: "every field read-only", props: { fields: FIELDS.filter((field) => field.readOnly) } },
    { name: "no reset handler", props: { onReset: undefined } },
  ])("no Reset with $name", ({ props }) => {
    renderPanel(props);
    expect(screen.queryByRole("button", { name: "Reset" })).toBeNull();
  });

  test("a keystroke and a tick each call the before-change callback, then the change with the new value", () => {
    const { calls, row } = renderPanel();
    fireEvent.change(within(row("applicant.name")).getByRole("textbox"), { target: { value: "Adam" } });
    fireEvent.click(within(row("agree")).getByRole("checkbox"));
    expect(calls).toEqual(['before applicant.name', 'change applicant.name "Adam"', "before agree", "change agree false"]);
  });

  test("a read-only check box takes no click", () => {
    const { calls, row } = renderPanel();
    fireEvent.click(within(row("locked")).getByRole("checkbox"));
    expect(calls).toEqual([]);
  });
});
