import { statSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { type AppSession, galleryBinary, inPage, launchApp, saveScreenshot, settleFrames, waitFor } from "./harness";

// The kit and the main surfaces in the real web view, from the gallery build.
describe("component gallery", () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp({ binary: galleryBinary });
  });
  afterAll(async () => {
    await app?.close();
  });

  const open = async (query: string) => {
    await app.driver.get(`app://localhost/gallery.html?${query}`);
    await waitFor(
      () => inPage<boolean>(app.driver, `return document.querySelector("[data-gallery-section]") !== null;`),
      20_000,
      "the gallery",
    );
    await settleFrames(app.driver);
  };

  const tokens = () =>
    inPage<Record<string, string>>(
      app.driver,
      `const style = getComputedStyle(document.documentElement);
       return Object.fromEntries(["--surface-card", "--app-base"].map((t) => [t, style.getPropertyValue(t).trim()]));`,
    );

  test.each([
    ["light", "theme=light&material=solid&wallpaper=mist", { "--surface-card": "#fff", "--app-base": "#e7eaf3" }],
    ["dark", "theme=dark&material=glass&wallpaper=aurora", { "--surface-card": "#50526257", "--app-base": "#0b1020" }],
  ])("%s: the root's tokens follow the table and the surfaces render", async (name, query, expected) => {
    await open(query);
    expect(await tokens()).toEqual(expected);
    const shot = await saveScreenshot(app.driver, `gallery-${name}`);
    expect(statSync(shot).size).toBeGreaterThan(10_000);
  });
});
