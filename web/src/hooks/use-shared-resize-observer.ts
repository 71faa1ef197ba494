import { useCallback, useRef, useSyncExternalStore, type RefObject } from "react";

export interface ElementSize {
  width: number;
  height: number;
}

type SizeListener = (size: ElementSize) => void;

interface Observed {
  listeners: Set<SizeListener>;
  size: ElementSize | null;
}

// One observer for the whole page; its reports are gathered per animation frame.
let observer: ResizeObserver | null = null;
const observed = new Map<Element, Observed>();
const changed = new Set<Element>();
let pendingFrame: number | null = null;

function flush() {
  pendingFrame = null;
  const elements = [...changed];
  changed.clear();
  for (const element of elements) {
    const entry = observed.get(element);
    if (!entry?.size) continue;
    const size = entry.size;
    for (const listener of [...entry.listeners]) listener(size);
  }
}

function onResize(entries: ResizeObserverEntry[]) {
  for (const entry of entries) {
    const record = observed.get(entry.target);
    if (!record) continue;
    const width = Math.floor(entry.contentRect.width);
    const height = Math.floor(entry.contentRect.height);
    if (record.size && record.size.width === width && record.size.height === height) continue;
    record.size = { width, height };
    changed.add(entry.target);
  }
  if (changed.size > 0 && pendingFrame === null) pendingFrame = requestAnimationFrame(flush);
}

/** Reports the element's whole-pixel size on every change, and at once when it is already known. */
export function subscribeToElementSize(element: Element, listener: SizeListener): () => void {
  observer ??= new ResizeObserver(onResize);
  let record = observed.get(element);
  if (!record) {
    record = { listeners: new Set(), size: null };
    observed.set(element, record);
    observer.observe(element);
  }
  record.listeners.add(listener);
  if (record.size) listener(record.size);

  return () => {
    const current = observed.get(element);
    if (!current) return;
    current.listeners.delete(listener);
    if (current.listeners.size > 0) return;
    observed.delete(element);
    changed.delete(element);
    observer?.unobserve(element);
    if (observed.size === 0) {
      observer?.disconnect();
      observer = null;
      changed.clear();
      if (pendingFrame !== null) cancelAnimationFrame(pendingFrame);
      pendingFrame = null;
    }
  };
}

const UNKNOWN_SIZE: ElementSize = { width: 0, height: 0 };

/** The element's size in whole pixels, 0 by 0 until known; renders again only when it differs. */
export function useSharedResizeObserver(ref: RefObject<Element | null>): ElementSize {
  const sizeRef = useRef<ElementSize>(UNKNOWN_SIZE);

  const subscribe = useCallback(
    (onChange: () => void) => {
      const element = ref.current;
      if (!element) return () => {};
      return subscribeToElementSize(element, (size) => {
        const last = sizeRef.current;
        if (last.width === size.width && last.height === size.height) return;
        sizeRef.current = size;
        onChange();
      });
    },
    [ref],
  );

  return useSyncExternalStore(
    subscribe,
    () => sizeRef.current,
    () => UNKNOWN_SIZE,
  );
}
