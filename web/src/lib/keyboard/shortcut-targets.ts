/** Marks an element whose contents belong to a scope of shortcuts, by the scope's name. */
export const SHORTCUT_SCOPE_ATTRIBUTE = "data-shortcut-scope";
/** With the value "true": key presses inside trigger no scoped shortcut. */
export const SHORTCUT_OPT_OUT_ATTRIBUTE = "data-shortcut-opt-out";

export const WORKBENCH_SHORTCUT_SCOPE = "workbench";

const TEXT_ENTRY_SELECTOR = 'input, textarea, select, [role="textbox"]';

function isHtmlElement(target: EventTarget | null): target is HTMLElement {
  return typeof HTMLElement !== "undefined" && target instanceof HTMLElement;
}

/** Editable content, directly or through a host; "false" switches editing off below an editable host. */
export function isEditableContent(element: HTMLElement): boolean {
  if (element.isContentEditable) return true;
  const host = element.closest("[contenteditable]");
  return host !== null && host.getAttribute("contenteditable")?.toLowerCase() !== "false";
}

/** Whether a key press lands where the user types. */
export function isTextEntryTarget(target: EventTarget | null): boolean {
  if (!isHtmlElement(target)) return false;
  return isEditableContent(target) || target.closest(TEXT_ENTRY_SELECTOR) !== null;
}

/** Whether a shortcut of the named scope may act on a key press with this target. */
export function isShortcutTargetAllowed(target: EventTarget | null, scope: string): boolean {
  if (!isHtmlElement(target)) return true;
  if (isTextEntryTarget(target)) return false;
  if (target === target.ownerDocument.body || target === target.ownerDocument.documentElement) return true;

  let insideScope = false;
  for (let element: HTMLElement | null = target; element; element = element.parentElement) {
    if (element.getAttribute(SHORTCUT_OPT_OUT_ATTRIBUTE) === "true") return false;
    if (element.getAttribute(SHORTCUT_SCOPE_ATTRIBUTE) === scope) insideScope = true;
  }
  return insideScope;
}
