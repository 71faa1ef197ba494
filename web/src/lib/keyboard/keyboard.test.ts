import { afterEach, describe, expect, test } from "vitest";

import { isShortcutTargetAllowed, isTextEntryTarget } from "./shortcut-targets";
import { resolveWorkspaceZoomShortcut } from "./zoom-shortcut";

afterEach(() => {
  document.body.innerHTML = "";
});

// Each fixture marks its target with id="target".
function target(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.getElementById("target")!;
}

describe("isShortcutTargetAllowed", () => {
  test.each([
    { name: "no target", get: () => null, allowed: true },
    { name: "the window", get: () => window, allowed: true },
    { name: "a text node", get: () => document.createTextNode("x"), allowed: true },
    { name: "the document body", get: () => document.body, allowed: true },
    { name: "the root element", get: () => document.documentElement, allowed: true },
    { name: "an element outside every scope", get: () => target('<div><button id="target"></button></div>'), allowed: false },
    {
      name: "an element inside another scope",
      get: () => target('<div data-shortcut-scope="reader"><button id="target"></button></div>'),
      allowed: false,
    },
    {
      name: "an element inside the scope",
      get: () => target('<div data-shortcut-scope="workbench"><div><span id="target"></span></div></div>'),
      allowed: true,
    },
    {
      name: "the scope's own element",
      get: () => target('<div id="target" data-shortcut-scope="workbench"></div>'),
      allowed: true,
    },
    {
      name: "a select inside the scope",
      get: () => target('<div data-shortcut-scope="workbench"><select id="target"></select></div>'),
      allowed: false,
    },
    {
      name: "an element inside the scope and an opt-out",
      get: () =>
        target('<div data-shortcut-scope="workbench"><div data-shortcut-opt-out="true"><b id="target"></b></div></div>'),
      allowed: false,
    },
    {
      name: "an opt-out above the scope's element",
      get: () =>
        target('<div data-shortcut-opt-out="true"><div data-shortcut-scope="workbench"><b id="target"></b></div></div>'),
      allowed: false,
    },
    {
      name: "an opt-out that is not \"true\"",
      get: () =>
        target('<div data-shortcut-scope="workbench"><div data-shortcut-opt-out="false"><b id="target"></b></div></div>'),
      allowed: true,
    },
  ])("$name: $allowed", ({ get, allowed }) => {
    expect(isShortcutTargetAllowed(get(), "workbench")).toBe(allowed);
  });
});

describe("isTextEntryTarget", () => {
  test.each([
    { name: "an input", html: '<input id="target">', typing: true },
    { name: "a textarea", html: '<textarea id="target"></textarea>', typing: true },
    { name: "a select", html: '<select id="target"></select>', typing: true },
    { name: "a span inside a textbox role", html: '<div role="textbox"><span id="target"></span></div>', typing: true },
    { name: "editable content", html: '<div contenteditable="true"><p id="target"></p></div>', typing: true },
    { name: "an empty contenteditable", html: '<div contenteditable><p id="target"></p></div>', typing: true },
    {
      name: "a non-editable island in editable content",
      html: '<div contenteditable="true"><p contenteditable="false" id="target"></p></div>',
      typing: false,
    },
    { name: "a button", html: '<button id="target"></button>', typing: false },
    { name: "a plain div", html: '<div id="target"></div>', typing: false },
  ])("$name: $typing", ({ html, typing }) => {
    expect(isTextEntryTarget(target(html))).toBe(typing);
  });

  test("something that is not an element is no text entry", () => {
    expect(isTextEntryTarget(null)).toBe(false);
    expect(isTextEntryTarget(window)).toBe(false);
  });
});

describe("resolveWorkspaceZoomShortcut", () => {
  const press = (key: string, modifiers: { metaKey?: boolean; ctrlKey?: boolean; altKey?: boolean } = {}) => ({
    key,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    ...modifiers,
  });

  test.each([
    { name: "Command with =", event: press("=", { metaKey: true }), intent: "zoom-in" },
    { name: "Command with + (Shift held)", event: press("+", { metaKey: true }), intent: "zoom-in" },
    { name: "Control with -", event: press("-", { ctrlKey: true }), intent: "zoom-out" },
    { name: "Control with _", event: press("_", { ctrlKey: true }), intent: "zoom-out" },
    { name: "Control with 0", event: press("0", { ctrlKey: true }), intent: "reset" },
    { name: "Command with Option and =", event: press("=", { metaKey: true, altKey: true }), intent: null },
    { name: "= without a modifier", event: press("="), intent: null },
    { name: "Command with 9", event: press("9", { metaKey: true }), intent: null },
    { name: "Control with an inherited key name", event: press("toString", { ctrlKey: true }), intent: null },
  ])("$name gives $intent", ({ event, intent }) => {
    expect(resolveWorkspaceZoomShortcut(event)).toBe(intent);
  });
});
