import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test, vi } from "vitest";

import { beforeQuit, registerQuitConcern, registerQuitFlush } from "@/lib/quit-guard";

import { QUIT_CONFIRMATION_TITLE, QuitConfirmation } from "./quit-confirmation";

const cleanups: (() => void)[] = [];
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
});

function setUp(unkept: boolean) {
  const flush = vi.fn(async () => {});
  cleanups.push(registerQuitConcern("unkept-changes", () => unkept), registerQuitFlush(flush));
  render(<QuitConfirmation />);
  return { flush };
}

async function ask(askFirst: boolean) {
  let answer: boolean | undefined;
  await act(async () => void beforeQuit(askFirst).then((value) => (answer = value)));
  return () => answer;
}

describe("before the app quits", () => {
  test("with unkept work: asks, Cancel stays and sends nothing, Quit Anyway sends what is pending and quits", async () => {
    const { flush } = setUp(true);
    const user = userEvent.setup();
    let answer = await ask(true);
    expect(await screen.findByRole("dialog", { name: QUIT_CONFIRMATION_TITLE })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await vi.waitFor(() => expect(answer()).toBe(false));
    expect(flush).not.toHaveBeenCalled();

    answer = await ask(true);
    await user.click(await screen.findByRole("button", { name: "Quit Anyway" }));
    await vi.waitFor(() => expect(answer()).toBe(true));
    expect(flush).toHaveBeenCalledTimes(1);
  });

  test.each([
    { name: "without unkept work", unkept: false, askFirst: true },
    { name: "on a quit nobody is asked about (a signal)", unkept: true, askFirst: false },
  ])("$name: quits at once after sending what is pending", async ({ unkept, askFirst }) => {
    const { flush } = setUp(unkept);
    const answer = await ask(askFirst);
    await vi.waitFor(() => expect(answer()).toBe(true));
    expect(flush).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  test.each([
    { name: "an export running", concerns: ["export-running"] as const, title: "Quit while exporting?", text: /stops it and removes the files it has written so far\./ },
    { name: "an export running beside unkept changes", concerns: ["export-running", "unkept-changes"] as const, title: "Quit while exporting?", text: /not kept either\./ },
  ])("with $name the question says so", async ({ concerns, title, text }) => {
    for (const concern of concerns) cleanups.push(registerQuitConcern(concern, () => true));
    render(<QuitConfirmation />);
    const answer = await ask(true);
    const dialog = await screen.findByRole("dialog", { name: title });
    expect(dialog).toHaveTextContent(text);
    await userEvent.setup().click(screen.getByRole("button", { name: "Quit Anyway" }));
    await vi.waitFor(() => expect(answer()).toBe(true));
  });
});
