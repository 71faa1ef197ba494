import { afterEach, expect, test } from "vitest";

import { guardAgainstReloadKeys } from "./start-up";

let removeGuard = () => {};
afterEach(() => removeGuard());

function press(init: KeyboardEventInit, target: EventTarget = window): boolean {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

test.each([
  { keys: "Control-R", init: { key: "r", ctrlKey: true }, prevented: true },
  { keys: "Command-R", init: { key: "r", metaKey: true }, prevented: true },
  { keys: "Command-Shift-R", init: { key: "R", metaKey: true, shiftKey: true }, prevented: true },
  { keys: "Control-Shift-R", init: { key: "R", ctrlKey: true, shiftKey: true }, prevented: true },
  { keys: "r", init: { key: "r" }, prevented: false },
  { keys: "Shift-R", init: { key: "R", shiftKey: true }, prevented: false },
  { keys: "Control-T", init: { key: "t", ctrlKey: true }, prevented: false },
])("$keys in a text field: default prevented is $prevented", ({ init, prevented }) => {
  removeGuard = guardAgainstReloadKeys(window);
  const field = document.body.appendChild(document.createElement("input"));
  // Capture phase: a field that stops propagation cannot let a reload through.
  field.addEventListener("keydown", (event) => event.stopPropagation());

  expect(press(init, field)).toBe(prevented);
  field.remove();
});
