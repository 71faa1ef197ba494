import type { WebDriver } from "selenium-webdriver";

import { withTimeout } from "../tests/e2e/harness";

// Page probes are real functions in bench/probes/, type-checked with the rest; their source is what is
// sent (Function.prototype.toString), so in the page only their parameters, the page's globals and the
// helpers they name with `needs` are in scope: no imports, no closures over this side's variables. A
// helper of another module is declared (`declare const name: typeof module.name`), not imported.

declare global {
  interface Window {
    /** The app's command channel, as the page's own code reaches it. */
    __VORLANE_BRIDGE__: {
      invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
      convertFileSrc(path: string): string;
    };
  }
}

/** Code run in the page: its arguments and its answer cross as JSON. */
export type Probe<A extends unknown[] = never[], T = unknown> = ((...args: A) => T | Promise<T>) & { helpers?: Array<(...args: never[]) => unknown> };

/** `probe`, with the page helpers it calls sent ahead of it (by their names, so declare them as functions). */
export function needs<P extends Probe>(probe: P, ...helpers: Array<(...args: never[]) => unknown>): P {
  probe.helpers = helpers;
  return probe;
}

// What the module loader makes of an imported name means nothing in the page.
function pageSource(code: (...args: never[]) => unknown): string {
  const text = code.toString();
  const imported = /__vite_ssr_\w+__/.exec(text);
  if (imported) throw new Error(`page code ${code.name || "(anonymous)"} uses an import (${imported[0]}): declare the helper and name it in needs`);
  return text;
}

function source(probe: Probe): string {
  const helpers = (probe.helpers ?? []).map((helper) => {
    if (!helper.name) throw new Error("a page helper needs a name");
    return `const ${helper.name} = ${pageSource(helper)};`;
  });
  return `const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    ${helpers.join("\n")}
    Promise.resolve().then(() => (${pageSource(probe)})(...args)).then(
      (value) => done({ value }),
      (error) => done({ rejected: typeof error === "string" ? error : String(error) }));`;
}

async function run<A extends unknown[], T>(driver: WebDriver, probe: Probe<A, T>, args: A): Promise<T> {
  const result = (await driver.executeAsyncScript(source(probe), ...args)) as { value?: T; rejected?: string };
  if (result.rejected !== undefined) throw new Error(result.rejected);
  return result.value as T;
}

/** Runs `probe` in the page with 20 s to settle; a rejection is thrown here. */
export function inPage<A extends unknown[], T>(driver: WebDriver, probe: Probe<A, T>, ...args: A): Promise<T> {
  return withTimeout(run(driver, probe, args), 20_000, `page probe ${probe.name || "(anonymous)"}`);
}

/** Runs `probe` in the page with up to 15 minutes to settle; a rejection is thrown here. */
export async function unhurried<A extends unknown[], T>(driver: WebDriver, probe: Probe<A, T>, ...args: A): Promise<T> {
  await driver.manage().setTimeouts({ script: 900_000 });
  return run(driver, probe, args);
}
