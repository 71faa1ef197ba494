import { describe, expect, test, vi } from "vitest";

import {
  describeSourceFailure,
  MEASURE_ONE_BY_ONE_CONCURRENCY,
  measureSources,
  sourceFileError,
  SourceFileError,
  type SourceMetadataClient,
} from "./source-measurement";

type Record = { sourceId: string; pageCount: number };

const file = (sourceId: string) => ({ sourceId, name: `${sourceId}.pdf` });

/**
 * A core that answers like get_sources_metadata: the first failing file in the request fails the
 * whole request with its message. `failing` maps an id to its message.
 */
function core(failing: Readonly<Partial<globalThis.Record<string, string>>> = {}) {
  const requests: string[][] = [];
  let inFlight = 0;
  let mostInFlight = 0;
  const client: SourceMetadataClient<Record> = {
    sources: {
      getMetadata: vi.fn(async (ids: string[]) => {
        requests.push(ids);
        inFlight += 1;
        mostInFlight = Math.max(mostInFlight, inFlight);
        await new Promise((resolve) => setTimeout(resolve, 0));
        inFlight -= 1;
        const failed = ids.find((id) => failing[id] !== undefined);
        if (failed) throw failing[failed];
        return ids.map((sourceId) => ({ sourceId, pageCount: 2 }));
      }),
    },
  };
  return { client, requests, mostInFlight: () => mostInFlight };
}

describe("describeSourceFailure", () => {
  test.each([
    {
      name: "damaged: the core's words, no retry",
      failure: "“Damaged.pdf” can't be opened: it is damaged or not a PDF.",
      message: "“Damaged.pdf” can't be opened: it is damaged or not a PDF.",
      canRetry: false,
    },
    {
      name: "needs a password: no retry",
      failure: 'PDF source "Damaged.pdf" is password-protected.',
      message: 'PDF source "Damaged.pdf" is password-protected.',
      canRetry: false,
    },
    {
      name: "too large: no retry",
      failure: "“Damaged.pdf” can't be opened: PDF exceeds maximum size of 500 MB",
      message: "“Damaged.pdf” can't be opened: PDF exceeds maximum size of 500 MB",
      canRetry: false,
    },
    {
      name: "gone for now: retrying can help",
      failure: "“Damaged.pdf” can't be opened: No such file or directory",
      message: "“Damaged.pdf” can't be opened: No such file or directory",
      canRetry: true,
    },
    {
      name: "words that name no file are named here",
      failure: new Error("overflow/underflow converting 18446744073709551616 to 64-bit integer"),
      message: "“Damaged.pdf” can't be opened: overflow/underflow converting 18446744073709551616 to 64-bit integer",
      canRetry: true,
    },
    {
      name: "a path is not a name: the file is named in front",
      failure: "/home/ada/Documents/Damaged.pdf: unable to find trailer dictionary while recovering damaged file",
      message:
        "“Damaged.pdf” can't be opened: /home/ada/Documents/Damaged.pdf: unable to find trailer dictionary while recovering damaged file",
      canRetry: true,
    },
    { name: "no words at all", failure: undefined, message: "“Damaged.pdf” can't be opened.", canRetry: true },
  ])("$name", ({ failure, message, canRetry }) => {
    expect(describeSourceFailure("Damaged.pdf", failure)).toEqual({ message, canRetry });
  });

  test("sourceFileError keeps an error of the same file and names the file for anything else", () => {
    const own = new SourceFileError("a", { message: "Could not decode “a.png”. Try a JPG, PNG, or WebP file.", canRetry: false });
    expect(sourceFileError({ sourceId: "a", name: "a.png" }, own)).toBe(own);
    const named = sourceFileError({ sourceId: "b", name: "b.pdf" }, "Permission denied");
    expect(named).toBeInstanceOf(SourceFileError);
    expect(named).toMatchObject({ sourceId: "b", message: "“b.pdf” can't be opened: Permission denied" });
  });
});

describe("measureSources", () => {
  test("one request when every file reads", async () => {
    const { client, requests } = core();
    const measured = await measureSources(["a", "b", "c"].map(file), client);
    expect(requests).toEqual([["a", "b", "c"]]);
    expect(measured.records.map((record) => record.sourceId)).toEqual(["a", "b", "c"]);
    expect(measured.failures.size).toBe(0);
  });

  test("a failed request is measured file by file: the readable ones answer, each failing one keeps its message", async () => {
    const ids = Array.from({ length: 17 }, (_, index) => `s${index}`);
    const { client, requests, mostInFlight } = core({
      s3: "“s3.pdf” can't be opened: it is damaged or not a PDF.",
      s11: 'PDF source "s11.pdf" is password-protected.',
    });
    const measured = await measureSources(ids.map(file), client);
    expect(measured.records.map((record) => record.sourceId)).toEqual(ids.filter((id) => id !== "s3" && id !== "s11"));
    expect(Object.fromEntries(measured.failures)).toEqual({
      s3: { message: "“s3.pdf” can't be opened: it is damaged or not a PDF.", canRetry: false },
      s11: { message: 'PDF source "s11.pdf" is password-protected.', canRetry: false },
    });
    // The batch, then each file once, never more than a few at a time.
    expect(requests).toHaveLength(1 + ids.length);
    expect(requests.slice(1).every((request) => request.length === 1)).toBe(true);
    expect(mostInFlight()).toBeLessThanOrEqual(MEASURE_ONE_BY_ONE_CONCURRENCY);
    expect(mostInFlight()).toBeGreaterThan(1);
  });

  test("only the failing request of 256 ids is asked again; a lone file's failure is not asked twice", async () => {
    const ids = Array.from({ length: 300 }, (_, index) => `s${index}`);
    const { client, requests } = core({ s299: "“s299.pdf” can't be opened: Permission denied" });
    const measured = await measureSources(ids.map(file), client);
    expect(requests.slice(0, 2).map((request) => request.length)).toEqual([256, 44]);
    expect(requests).toHaveLength(2 + 44);
    expect(measured.records).toHaveLength(299);
    expect(measured.failures.get("s299")).toEqual({ message: "“s299.pdf” can't be opened: Permission denied", canRetry: true });

    const lone = core({ a: "“a.pdf” can't be opened: it is damaged or not a PDF." });
    expect((await measureSources([file("a")], lone.client)).failures.get("a")?.canRetry).toBe(false);
    expect(lone.requests).toEqual([["a"]]);
  });

  test("a stale measurement stops asking", async () => {
    const { client, requests } = core({ a: "“a.pdf” can't be opened: it is damaged or not a PDF." });
    let stale = false;
    const measuring = measureSources(["a", "b", "c", "d", "e", "f"].map(file), client, () => stale);
    stale = true;
    await measuring;
    expect(requests).toHaveLength(1);
  });
});
