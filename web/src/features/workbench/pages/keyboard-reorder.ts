import type { Announcements, KeyboardCoordinateGetter, ScreenReaderInstructions, UniqueIdentifier } from "@dnd-kit/core";
import { sortableKeyboardCoordinates } from "@dnd-kit/sortable";

// How far an arrow key moves a dragged item through the order: Left and Right one place, Up and Down a row.
function stepOf(code: string, lanes: number): number {
  switch (code) {
    case "ArrowLeft":
      return -1;
    case "ArrowRight":
      return 1;
    case "ArrowUp":
      return -lanes;
    case "ArrowDown":
      return lanes;
    default:
      return 0;
  }
}

function sortableItems(data: { current?: Record<string, unknown> | undefined } | undefined): readonly UniqueIdentifier[] | null {
  const sortable = data?.current?.sortable as { items?: readonly UniqueIdentifier[] } | undefined;
  return sortable?.items ?? null;
}

/**
 * Keyboard moves of a sortable list or grid of `lanes()` columns, counted in places of the order rather than
 * found by the items' shapes: the kit's own search aims from where the item stands on screen, which a
 * scroll it makes for the previous press leaves a fraction of a pixel off, so a press could land on the
 * neighbour in the same row or on the place it already holds. Each press goes on from the place the last one
 * reached, even before the kit has caught up with it.
 */
export function createKeyboardReorderCoordinates(lanes: () => number): KeyboardCoordinateGetter {
  let reached: { activator: Event; index: number } | null = null;
  return (event, args) => {
    const { active, activatorEvent, collisionRect, droppableRects, over } = args.context;
    const columns = Math.max(1, lanes());
    const step = stepOf(event.code, columns);
    const items = sortableItems(active?.data);
    if (step === 0 || !active || !collisionRect || !items || !activatorEvent) return sortableKeyboardCoordinates(event, args);

    const activeIndex = items.indexOf(active.id);
    if (reached?.activator !== activatorEvent) {
      const overIndex = over ? items.indexOf(over.id) : -1;
      reached = { activator: activatorEvent, index: overIndex >= 0 ? overIndex : activeIndex };
    }
    const index = Math.min(items.length - 1, Math.max(0, reached.index + step));
    // Up and Down go to another row or nowhere; Down into a shorter last row stops at its last item.
    const rowOf = (at: number) => Math.floor(at / columns);
    if (index === reached.index || (Math.abs(step) === columns && columns > 1 && rowOf(index) === rowOf(reached.index))) return undefined;
    const rect = droppableRects.get(items[index]!);
    if (!rect) return sortableKeyboardCoordinates(event, args);
    reached.index = index;

    // As the kit's sortable search places it: past the item's own place, the trailing edges line up.
    const isAfterActive = index > activeIndex;
    const offset = {
      x: isAfterActive ? collisionRect.width - rect.width : 0,
      y: isAfterActive ? collisionRect.height - rect.height : 0,
    };
    if (offset.x && offset.y) return { x: rect.left, y: rect.top };
    return { x: rect.left - offset.x, y: rect.top - offset.y };
  };
}

/**
 * What a screen reader hears while an item is moved: its label and its place in the order, counted from 1,
 * never the kit's internal ids. `describe` gives the label of an item at the moment it is picked up.
 */
export function createReorderAnnouncements(
  items: () => readonly string[],
  describe: (id: string) => string | null,
): Announcements {
  let moving: { id: string; label: string; from: number; lastOver: string | null } | null = null;
  const total = () => items().length;
  const positionOf = (id: UniqueIdentifier) => items().indexOf(String(id)) + 1;
  const labelOf = (id: UniqueIdentifier) => {
    if (moving?.id === String(id)) return moving.label;
    return describe(String(id)) ?? "The item";
  };

  return {
    onDragStart({ active }) {
      const id = String(active.id);
      const label = describe(id) ?? "The item";
      const from = positionOf(id);
      moving = { id, label, from, lastOver: id };
      return `Picked up ${label} at position ${from} of ${total()}.`;
    },
    onDragOver({ active, over }) {
      const overId = over ? String(over.id) : null;
      // The kit reports the item over its own place as the drag begins: the pick-up already said so.
      if (moving && moving.lastOver === overId) return undefined;
      if (moving) moving.lastOver = overId;
      if (overId === null) return `${labelOf(active.id)} is not over a place in the list.`;
      return `${labelOf(active.id)} moved to position ${positionOf(overId)} of ${total()}.`;
    },
    onDragEnd({ active, over }) {
      const label = labelOf(active.id);
      const from = moving?.from ?? positionOf(active.id);
      moving = null;
      const to = over ? positionOf(over.id) : 0;
      return `${label} dropped at position ${to > 0 ? to : from} of ${total()}.`;
    },
    onDragCancel({ active }) {
      const label = labelOf(active.id);
      const from = moving?.from ?? positionOf(active.id);
      moving = null;
      return `Moving cancelled. ${label} stays at position ${from} of ${total()}.`;
    },
  };
}

/** How a grip tells a screen reader to move its item, for an item called `noun` ("page", "file"). */
export function reorderInstructions(noun: string): ScreenReaderInstructions {
  return {
    draggable: `To move this ${noun}, press Space, then the arrow keys. Press Space again to drop it at its new position, or Escape to cancel.`,
  };
}
