import tokens from "@/assets/tokens.css?raw";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

type Marks = { dark?: boolean; solid?: boolean; mist?: boolean };

const root = document.documentElement;
let sheet: HTMLStyleElement;

beforeAll(() => {
  sheet = document.createElement("style");
  sheet.textContent = tokens;
  document.head.append(sheet);
});

afterAll(() => {
  sheet.remove();
  root.removeAttribute("class");
  root.removeAttribute("data-material");
  root.removeAttribute("data-wallpaper");
});

function mark({ dark = false, solid = false, mist = false }: Marks) {
  root.classList.toggle("dark", dark);
  root.toggleAttribute("data-material", solid);
  if (solid) root.setAttribute("data-material", "solid");
  root.toggleAttribute("data-wallpaper", mist);
  if (mist) root.setAttribute("data-wallpaper", "mist");
}

function token(name: string): string {
  return getComputedStyle(root).getPropertyValue(name).trim();
}

describe("token layers", () => {
  // Each row checks which layer wins for a token that several layers set.
  test.each<[string, Marks, Record<string, string>]>([
    ["light glass aurora (no marks)", {}, { "--border-card": "#ffffff73", "--app-base": "#3a3f8f", "--blur-card": "blur(20px) saturate(160%)" }],
    ["dark glass aurora", { dark: true }, { "--border-card": "#ffffff1a", "--app-base": "#0b1020", "--text-primary": "#f5f5f7" }],
    [
      "light solid mist: mist borders and base beat solid's",
      { solid: true, mist: true },
      { "--border-card": "#141e3c12", "--surface-card": "#fff", "--app-base": "#e7eaf3", "--blur-card": "none" },
    ],
    ["light solid aurora", { solid: true }, { "--border-card": "#00000014", "--app-base": "#e7e9f1", "--inner-highlight": "transparent" }],
    ["dark solid aurora", { dark: true, solid: true }, { "--surface-card": "#2a2a31", "--app-base": "#15151a", "--text-on-wall": "#f5f5f7" }],
    [
      "dark glass mist: borders stay dark, the base is mist's",
      { dark: true, mist: true },
      { "--border-card": "#ffffff1a", "--app-base": "#0f1119" },
    ],
    [
      "dark solid mist: solid's on-wall text survives mist",
      { dark: true, solid: true, mist: true },
      { "--surface-card": "#2a2a31", "--app-base": "#0f1119", "--text-on-wall": "#f5f5f7", "--shadow-on-wall": "none" },
    ],
    ["light glass mist: text on the wall turns dark", { mist: true }, { "--text-on-wall": "#1d1d1f", "--border-window": "#141e3c14" }],
  ])("%s", (_name, marks, expected) => {
    mark(marks);
    for (const [name, value] of Object.entries(expected)) {
      expect.soft(token(name), name).toBe(value);
    }
  });

  test("the primary button shadow is the same under solid as under glass", () => {
    mark({});
    const glass = token("--shadow-primary");
    mark({ solid: true });
    expect(token("--shadow-primary")).toBe(glass);
  });

  test("root colour scheme follows the dark class", () => {
    mark({});
    expect(getComputedStyle(root).colorScheme).toBe("light");
    mark({ dark: true, solid: true });
    expect(getComputedStyle(root).colorScheme).toBe("dark");
  });
});
