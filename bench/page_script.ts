import type { WebDriver } from "selenium-webdriver";

/** Runs `body` in the page as an async function with up to 15 minutes to settle; a rejection is thrown here. */
export async function unhurried<T>(driver: WebDriver, body: string, ...args: unknown[]): Promise<T> {
  await driver.manage().setTimeouts({ script: 900_000 });
  const result = (await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async (...args) => { ${body} })(...args).then((value) => done({ value }), (error) => done({ rejected: String(error) }));`,
    ...args,
  )) as { value?: T; rejected?: string };
  if (result.rejected !== undefined) throw new Error(result.rejected);
  return result.value as T;
}

/**
 * Page-script source that defines `thumbnailsSettled(viewport)`: whether no thumbnail within the scroll
 * viewport's box is still loading. Put it in a script body before the first call.
 */
export const THUMBNAILS_SETTLED = `
  const thumbnailsSettled = (viewport) => {
    const v = viewport.getBoundingClientRect();
    return [...viewport.querySelectorAll('[data-slot=thumbnail]')].every((thumb) => {
      const r = thumb.getBoundingClientRect();
      return r.bottom < v.top || r.top > v.bottom || thumb.dataset.status !== 'loading';
    });
  };
`;
