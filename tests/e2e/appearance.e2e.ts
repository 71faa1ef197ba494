import { join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { type AppSession, inPage, launchApp, repoRoot, waitFor } from "./harness";

const fakePortal = join(repoRoot, "build/release/vorlane-fake-portal");
const prefersDark = (app: AppSession) =>
  inPage<boolean>(app.driver, `return matchMedia("(prefers-color-scheme: dark)").matches;`);

describe("desktop colour scheme", () => {
  let app: AppSession | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  test("the portal's dark preference reaches the page and follows changes live", async () => {
    app = await launchApp({ services: [{ program: fakePortal, args: ["dark"] }] });
    const session = app;
    await waitFor(() => prefersDark(session), 10_000, "prefers-color-scheme: dark");
    session.services[0]!.stdin!.write("light\n");
    await waitFor(async () => !(await prefersDark(session)), 10_000, "prefers-color-scheme: light");
    session.services[0]!.stdin!.write("dark\n");
    await waitFor(() => prefersDark(session), 10_000, "dark again");
    // The interface's "system" theme follows along.
    await waitFor(
      () => inPage<boolean>(session.driver, `return document.documentElement.classList.contains("dark");`),
      10_000,
      "the dark root class",
    );
  });

  test("without a portal the page reads light", async () => {
    app = await launchApp();
    expect(await prefersDark(app)).toBe(false);
  });

  // The toolkit's dark preference is what the header bar and the menu bar are drawn with; the page reads it
  // as prefers-color-scheme.
  test("the app's own Dark or Light theme takes the toolkit's look over the desktop's, and System gives it back", async () => {
    app = await launchApp({ seed: (seed) => seed.writeSettings({ theme: "dark" }) });
    const session = app;
    await waitFor(() => prefersDark(session), 10_000, "the dark toolkit look");
    const setTheme = (theme: string) =>
      inPage(session.driver, "return window.__VORLANE_BRIDGE__.invoke('update_settings', { patch: { theme: args[0] } });", theme);
    await setTheme("system");
    await waitFor(async () => !(await prefersDark(session)), 10_000, "the desktop's light look");
    await setTheme("dark");
    await waitFor(() => prefersDark(session), 10_000, "dark again");
  });

  test("a Light theme on a dark desktop draws the toolkit light", async () => {
    app = await launchApp({
      services: [{ program: fakePortal, args: ["dark"] }],
      seed: (seed) => seed.writeSettings({ theme: "light" }),
    });
    const session = app;
    await waitFor(async () => !(await prefersDark(session)), 10_000, "the light toolkit look");
    await inPage(session.driver, "return window.__VORLANE_BRIDGE__.invoke('update_settings', { patch: { theme: 'system' } });");
    await waitFor(() => prefersDark(session), 10_000, "the desktop's dark look");
  });
});
