import type { Active, ClientRect, DroppableContainer, Over, SensorContext, UniqueIdentifier } from "@dnd-kit/core";
import { describe, expect, test } from "vitest";

import { createKeyboardReorderCoordinates, createReorderAnnouncements } from "./keyboard-reorder";

// Six items in a grid of three columns, 100 × 150 each, 10 apart: item i sits at column i % 3, row i / 3.
const IDS = ["p0", "p1", "p2", "p3", "p4", "p5"];
const rectOf = (index: number, size = { width: 100, height: 150 }): ClientRect => {
  const left = (index % 3) * 110;
  const top = Math.floor(index / 3) * 160;
  return { left, top, width: size.width, height: size.height, right: left + size.width, bottom: top + size.height };
};

function contextFor(activeId: string, over: string | null, activatorEvent: Event, rects = new Map(IDS.map((id, i) => [id as UniqueIdentifier, rectOf(i)]))) {
  const active = { id: activeId, data: { current: { sortable: { items: IDS, index: IDS.indexOf(activeId) } } } } as unknown as Active;
  return {
    active,
    activatorEvent,
    collisionRect: rects.get(activeId)!,
    droppableRects: rects,
    droppableContainers: { getEnabled: () => [] as DroppableContainer[], get: () => undefined },
    over: over === null ? null : ({ id: over } as Over),
  } as unknown as SensorContext;
}

const press = (code: string) => new KeyboardEvent("keydown", { code });

describe("keyboard reorder coordinates", () => {
  test.each([
    { name: "Right goes one place on", from: "p1", code: "ArrowRight", to: 2 },
    { name: "Right at a row's end goes on to the next row", from: "p2", code: "ArrowRight", to: 3 },
    { name: "Left goes one place back", from: "p4", code: "ArrowLeft", to: 3 },
    { name: "Down goes a row down", from: "p1", code: "ArrowDown", to: 4 },
    { name: "Up goes a row up", from: "p5", code: "ArrowUp", to: 2 },
    { name: "Down from the last row but one stops at the last item", from: "p2", code: "ArrowDown", to: 5 },
  ])("$name", ({ from, code, to }) => {
    const getter = createKeyboardReorderCoordinates(() => 3);
    const target = rectOf(to);
    const coordinates = getter(press(code), { active: from, currentCoordinates: { x: 0, y: 0 }, context: contextFor(from, from, new Event("keydown")) });
    expect(coordinates).toEqual({ x: target.left, y: target.top });
  });

  test.each([
    { name: "Left on the first item", from: "p0", code: "ArrowLeft" },
    { name: "Up in the first row", from: "p1", code: "ArrowUp" },
    { name: "Right on the last item", from: "p5", code: "ArrowRight" },
  ])("$name moves nothing", ({ from, code }) => {
    const getter = createKeyboardReorderCoordinates(() => 3);
    expect(getter(press(code), { active: from, currentCoordinates: { x: 0, y: 0 }, context: contextFor(from, from, new Event("keydown")) })).toBeUndefined();
  });

  test("every press counts, even before the kit has seen the item over the place the last one reached", () => {
    const getter = createKeyboardReorderCoordinates(() => 3);
    const pickUp = new Event("keydown");
    // The kit still reports the item over its own place for both presses.
    const context = contextFor("p0", "p0", pickUp);
    const args = { active: "p0", currentCoordinates: { x: 0, y: 0 }, context };
    expect(getter(press("ArrowRight"), args)).toEqual({ x: rectOf(1).left, y: rectOf(1).top });
    expect(getter(press("ArrowRight"), args)).toEqual({ x: rectOf(2).left, y: rectOf(2).top });
    // A new drag starts from where the kit has the item.
    expect(getter(press("ArrowDown"), { ...args, context: contextFor("p0", "p1", new Event("keydown")) })).toEqual({ x: rectOf(4).left, y: rectOf(4).top });
  });

  test("past its own place the item's trailing edge meets the target's, as the kit's sortable search puts it", () => {
    // A taller item moved onto a shorter one after it lines up their bottoms.
    const rects = new Map(IDS.map((id, i) => [id as UniqueIdentifier, rectOf(i, i === 0 ? { width: 100, height: 200 } : undefined)]));
    const getter = createKeyboardReorderCoordinates(() => 3);
    expect(getter(press("ArrowRight"), { active: "p0", currentCoordinates: { x: 0, y: 0 }, context: contextFor("p0", "p0", new Event("keydown"), rects) })).toEqual({
      x: rectOf(1).left,
      y: rectOf(1).top - 50,
    });
  });
});

describe("reorder announcements", () => {
  const labels: Record<string, string> = { a: "Page 1 from Numbers.pdf", b: "Page 2 from Numbers.pdf", c: "Page 3 from Numbers.pdf" };
  const make = () =>
    createReorderAnnouncements(
      () => ["a", "b", "c"],
      (id) => labels[id] ?? null,
    );
  const active = (id: string) => ({ id }) as Active;
  const over = (id: string) => ({ id }) as Over;

  test("a drag told from pick-up to drop in the items' own words", () => {
    const words = make();
    expect(words.onDragStart({ active: active("a") })).toBe("Picked up Page 1 from Numbers.pdf at position 1 of 3.");
    // Over its own place as the drag begins: already said.
    expect(words.onDragOver({ active: active("a"), over: over("a") })).toBeUndefined();
    expect(words.onDragOver({ active: active("a"), over: over("c") })).toBe("Page 1 from Numbers.pdf moved to position 3 of 3.");
    expect(words.onDragOver({ active: active("a"), over: over("a") })).toBe("Page 1 from Numbers.pdf moved to position 1 of 3.");
    expect(words.onDragOver({ active: active("a"), over: null })).toBe("Page 1 from Numbers.pdf is not over a place in the list.");
    expect(words.onDragEnd({ active: active("a"), over: over("b") })).toBe("Page 1 from Numbers.pdf dropped at position 2 of 3.");
  });

  test("a drop outside the list and a cancel say where the item stays", () => {
    const words = make();
    words.onDragStart({ active: active("b") });
    expect(words.onDragEnd({ active: active("b"), over: null })).toBe("Page 2 from Numbers.pdf dropped at position 2 of 3.");
    words.onDragStart({ active: active("c") });
    words.onDragOver({ active: active("c"), over: over("a") });
    expect(words.onDragCancel({ active: active("c"), over: over("a") })).toBe("Moving cancelled. Page 3 from Numbers.pdf stays at position 3 of 3.");
  });
});
