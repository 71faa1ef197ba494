import { useCallback, useEffect, useRef, useState } from "react";

/** A floating dock stays this long after the last pointer movement over its pane. */
export const DOCK_HIDE_DELAY_MS = 2500;

/**
 * Whether a pane's floating dock shows: on every pointer movement over the pane, again whenever it becomes
 * current, and for as long as it is hovered or holds the focus.
 */
export function useDockVisibility(isCurrent: boolean) {
  const [isShown, setShown] = useState(true);
  const isHeldRef = useRef(false);
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastPointRef = useRef<{ x: number; y: number } | null>(null);

  const reveal = useCallback(() => {
    setShown(true);
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = setTimeout(() => {
      timerRef.current = null;
      if (!isHeldRef.current) setShown(false);
    }, DOCK_HIDE_DELAY_MS);
  }, []);

  // The web view also sends a move when the page moves under a still pointer (cards painting, scrolling);
  // only a real movement counts.
  const revealOnMove = useCallback(
    (event: { clientX: number; clientY: number }) => {
      const last = lastPointRef.current;
      if (last !== null && last.x === event.clientX && last.y === event.clientY) return;
      lastPointRef.current = { x: event.clientX, y: event.clientY };
      reveal();
    },
    [reveal],
  );

  useEffect(() => {
    if (isCurrent) reveal();
  }, [isCurrent, reveal]);

  useEffect(
    () => () => {
      if (timerRef.current !== null) clearTimeout(timerRef.current);
    },
    [],
  );

  const hold = useCallback(() => {
    isHeldRef.current = true;
    setShown(true);
  }, []);
  const release = useCallback(() => {
    isHeldRef.current = false;
    reveal();
  }, [reveal]);

  return {
    isShown,
    reveal,
    revealOnMove,
    props: {
      "data-shown": isShown,
      style: { opacity: isShown ? 1 : 0 },
      onPointerEnter: hold,
      onPointerLeave: release,
      onFocus: hold,
      onBlur: release,
    },
  };
}
