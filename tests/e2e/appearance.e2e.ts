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
});
