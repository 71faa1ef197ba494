import { PDFDict, PDFDocument, PDFHexString, PDFName, PDFNumber, StandardFonts } from "pdf-lib";
import { afterEach, describe, expect, test, vi } from "vitest";

import type { ExportPlan } from "@dralixcom/vorlane-contracts";

import { buildExportPlan } from "./export";
import {
  buildPdfArtifacts,
  splitPdfKeywords,
  type PdfArtifactBuildInput,
  type PdfArtifactBuildProgress,
} from "./pdf";
import { itemsPlan, page, singlePlan } from "./test-fixtures";

interface SourceOptions {
  pages?: number;
  /** Own /Rotate of each page, written as given. */
  rotations?: number[];
  /** Set on the page tree's root instead of the pages. */
  inheritedRotation?: number;
  info?: { title?: string; author?: string; subject?: string; keywords?: string; creator?: string; producer?: string };
  /** One font used by every page, to see what a copy shares. */
  sharedFont?: boolean;
}

async function source(options: SourceOptions = {}): Promise<Uint8Array> {
  const document = await PDFDocument.create({ updateMetadata: false });
  const font = options.sharedFont ? await document.embedFont(StandardFonts.Helvetica) : null;
  for (let index = 0; index < (options.pages ?? 1); index++) {
    const page = document.addPage([200 + index, 300]);
    if (font) page.drawText(`page ${index + 1}`, { font, x: 10, y: 10 });
    const rotation = options.rotations?.[index];
    if (rotation !== undefined) page.node.set(PDFName.of("Rotate"), PDFNumber.of(rotation));
  }
  if (options.inheritedRotation !== undefined) {
    document.catalog.Pages().set(PDFName.of("Rotate"), PDFNumber.of(options.inheritedRotation));
  }
  const info = options.info ?? {};
  const infoDict = document.context.obj({});
  document.context.trailerInfo.Info = document.context.register(infoDict);
  if (info.title !== undefined) document.setTitle(info.title);
  if (info.author !== undefined) document.setAuthor(info.author);
  if (info.subject !== undefined) document.setSubject(info.subject);
  if (info.keywords !== undefined) infoDict.set(PDFName.of("Keywords"), PDFHexString.fromText(info.keywords));
  if (info.creator !== undefined) document.setCreator(info.creator);
  if (info.producer !== undefined) document.setProducer(info.producer);
  return document.save();
}

const infoOf = (document: PDFDocument) => document.context.lookup(document.context.trailerInfo.Info, PDFDict);

const load = (bytes: Uint8Array) => PDFDocument.load(bytes, { updateMetadata: false });

async function rotationsOf(bytes: Uint8Array): Promise<number[]> {
  const document = await load(bytes);
  return document.getPages().map((each) => each.node.Rotate()?.asNumber() ?? 0);
}

function countFonts(document: PDFDocument): number {
  return document.context
    .enumerateIndirectObjects()
    .filter(([, object]) => object instanceof PDFDict && object.get(PDFName.Type) === PDFName.of("Font")).length;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("buildPdfArtifacts: pages", () => {
  test("a run copies the objects its pages share once; the same pages in two runs copy them twice", async () => {
    const sources = { a: await source({ pages: 3, sharedFont: true }), b: await source() };
    const oneRun = await buildPdfArtifacts({ plan: singlePlan([page("a", 0), page("a", 1), page("a", 2)]), sourcesById: sources });
    const oneRunDocument = await load(oneRun.items[0]!.bytes);
    expect(oneRunDocument.getPageCount()).toBe(3);
    expect(countFonts(oneRunDocument)).toBe(1);

    const twoRuns = await buildPdfArtifacts({
      plan: singlePlan([page("a", 0), page("b", 0), page("a", 2)]),
      sourcesById: new Map(Object.entries(sources)),
    });
    const twoRunsDocument = await load(twoRuns.items[0]!.bytes);
    expect(twoRunsDocument.getPages().map((each) => each.getWidth())).toEqual([200, 200, 202]);
    expect(countFonts(twoRunsDocument)).toBe(2);
  });

  test.each([
    // own rotation, workspace rotation, written rotation
    [0, 0, 0],
    [90, 90, 180],
    [270, 180, 90],
    [-90, 0, -90],
    [-90, 270, 180],
    [-270, 90, -180],
    [45, 0, 45],
    [45, 90, 135],
    [0, 45, 0],
    [0, -90, 270],
  ])("own %d plus workspace %d is written as %d", async (own, workspace, written) => {
    const result = await buildPdfArtifacts({
      plan: singlePlan([page("a", 0, workspace)]),
      sourcesById: { a: await source({ rotations: [own] }) },
    });
    expect(await rotationsOf(result.items[0]!.bytes)).toEqual([written]);
  });

  test("a rotation inherited from the page tree is kept on the copy and added to", async () => {
    const bytes = await source({ pages: 2, inheritedRotation: 90 });
    const result = await buildPdfArtifacts({
      plan: singlePlan([page("a", 0), page("a", 1, 90)]),
      sourcesById: { a: bytes },
    });
    expect(await rotationsOf(result.items[0]!.bytes)).toEqual([90, 180]);
  });

  test("a page that stands twice is copied twice", async () => {
    const result = await buildPdfArtifacts({
      plan: singlePlan([page("a", 1), page("a", 1, 90), page("a", 0)]),
      sourcesById: { a: await source({ pages: 2 }) },
    });
    const document = await load(result.items[0]!.bytes);
    expect(document.getPages().map((each) => [each.getWidth(), each.getRotation().angle])).toEqual([
      [201, 0],
      [201, 90],
      [200, 0],
    ]);
  });
});

describe("buildPdfArtifacts: document information", () => {
  const startedAt = Date.now();

  test("comes from the item's first source: trimmed text, keywords rejoined, this program as producer", async () => {
    const sources = {
      first: await source({
        info: {
          title: "  Report ",
          author: "Ann",
          subject: "   ",
          keywords: "alpha, beta gamma",
          creator: "Writer",
          producer: "Other",
        },
      }),
      untitled: await source(),
    };
    const result = await buildPdfArtifacts({
      plan: itemsPlan([[page("first"), page("untitled")], [page("untitled"), page("first")]]),
      sourcesById: sources,
    });
    const [withInfo, without] = await Promise.all(result.items.map((item) => load(item.bytes)));
    expect({
      title: withInfo!.getTitle(),
      author: withInfo!.getAuthor(),
      subject: withInfo!.getSubject(),
      keywords: withInfo!.getKeywords(),
      creator: withInfo!.getCreator(),
      producer: withInfo!.getProducer(),
    }).toEqual({
      title: "Report",
      author: "Ann",
      subject: undefined,
      keywords: "alpha beta gamma",
      creator: "Writer",
      producer: "Vorlane",
    });
    expect(withInfo!.getModificationDate()!.getTime()).toBeGreaterThanOrEqual(Math.floor(startedAt / 1000) * 1000);
    // A later source's title never fills in for a first source without one.
    expect([without!.getTitle(), without!.getAuthor(), without!.getProducer()]).toEqual([undefined, undefined, "Vorlane"]);
  });

  test("with preserveMetadata false no source's entries are carried", async () => {
    const sources = { a: await source({ info: { title: "T", author: "A", subject: "S", keywords: "k1 k2" } }) };
    const result = await buildPdfArtifacts({ plan: singlePlan([page("a")]), sourcesById: sources }, { preserveMetadata: false });
    const document = await load(result.items[0]!.bytes);
    expect([document.getTitle(), document.getAuthor(), document.getSubject(), document.getKeywords()]).toEqual([
      undefined,
      undefined,
      undefined,
      undefined,
    ]);
    expect(document.getProducer()).toBe("Vorlane");
  });

  test("a date that does not read counts as absent and fails nothing; a good one is carried", async () => {
    const document = await PDFDocument.create({ updateMetadata: false });
    document.addPage();
    document.setTitle("Dated");
    document.setCreationDate(new Date("2020-05-06T07:08:09Z"));
    const broken = await PDFDocument.load(await document.save(), { updateMetadata: false });
    infoOf(broken).set(PDFName.of("Title"), PDFNumber.of(7));
    const damaged = await PDFDocument.load(await document.save(), { updateMetadata: false });
    infoOf(damaged).set(PDFName.of("CreationDate"), PDFHexString.fromText("yesterday"));
    const result = await buildPdfArtifacts({
      plan: itemsPlan([[page("good")], [page("damaged")], [page("broken")]]),
      sourcesById: { good: await document.save(), damaged: await damaged.save(), broken: await broken.save() },
    });
    const [good, withDamagedDate, withBrokenTitle] = await Promise.all(result.items.map((item) => load(item.bytes)));
    expect(good!.getCreationDate()?.toISOString()).toBe("2020-05-06T07:08:09.000Z");
    expect([withDamagedDate!.getTitle(), withDamagedDate!.getCreationDate()]).toEqual(["Dated", undefined]);
    expect(infoOf(withBrokenTitle!).get(PDFName.of("Title"))).toBeUndefined();
  });

  test("a first source dropped from the build's cache by 20 later ones gives no information", async () => {
    const sources: Record<string, Uint8Array> = { s0: await source({ info: { title: "First" } }) };
    const rest = Array.from({ length: 20 }, (_, index) => `s${index + 1}`);
    const plain = await source();
    for (const id of rest) sources[id] = plain;
    const loadSpy = vi.spyOn(PDFDocument, "load");
    const result = await buildPdfArtifacts({
      plan: itemsPlan([[page("s0"), ...rest.map((id) => page(id))], [page("s0")]]),
      sourcesById: sources,
    });
    const [evicted, reloaded] = await Promise.all(result.items.map((item) => load(item.bytes)));
    expect(evicted!.getTitle()).toBeUndefined();
    expect(reloaded!.getTitle()).toBe("First");
    // s0 parsed again after its eviction; the parses made by this test's own loads are not the build's.
    expect(loadSpy.mock.calls.length - 2).toBe(22);
  });

  test.each([
    ["alpha, beta gamma", ["alpha", "beta gamma"]],
    ["alpha  beta\tgamma", ["alpha", "beta", "gamma"]],
    [" , ,one,", ["one"]],
    ["   ", []],
  ])("keywords %j split into %j", (text, parts) => {
    expect(splitPdfKeywords(text)).toEqual(parts);
  });
});

describe("buildPdfArtifacts: progress", () => {
  test("three items of one source parse it once; the total is fixed and the last report is 100 %", async () => {
    const sources = { a: await source({ pages: 3 }) };
    const plan = buildExportPlan({
      outputKind: "separate-files",
      pages: [page("a", 0), page("a", 1), page("a", 2)],
      sourceFileNames: ["a.pdf"],
      outputName: "a",
    });
    const loadSpy = vi.spyOn(PDFDocument, "load");
    const reports: PdfArtifactBuildProgress[] = [];
    const result = await buildPdfArtifacts({ plan, sourcesById: sources }, { onProgress: (each) => reports.push(each) });
    expect(loadSpy).toHaveBeenCalledTimes(1);
    expect(result.items.map((item) => item.suggestedName)).toEqual(["a-page-001.pdf", "a-page-002.pdf", "a-page-003.pdf"]);
    expect([result.outputKind, result.outputMode, result.outputName]).toEqual(["separate-files", "multiple-pdfs", "a"]);
    expect(
      reports.map((each) => [each.phase, each.completedSteps, each.totalSteps, each.percent, each.currentArtifactIndex, each.currentSourceId, each.currentPageIndex]),
    ).toEqual([
      ["loading-sources", 1, 7, 14, 1, "a", null],
      ["copying-pages", 2, 7, 29, 1, "a", 0],
      ["saving-artifacts", 3, 7, 43, 1, null, null],
      ["copying-pages", 4, 7, 57, 2, "a", 1],
      ["saving-artifacts", 5, 7, 71, 2, null, null],
      ["copying-pages", 6, 7, 86, 3, "a", 2],
      ["saving-artifacts", 7, 7, 100, 3, null, null],
    ]);
    expect(new Set(reports.map((each) => `${each.artifactCount} ${each.currentArtifactName}`))).toEqual(
      new Set(["3 a-page-001.pdf", "3 a-page-002.pdf", "3 a-page-003.pdf"]),
    );
  });
});

describe("buildPdfArtifacts: handing each file over", () => {
  test("each file goes to the taker as it is saved, before the next is built, and none is kept", async () => {
    const sources = { a: await source({ pages: 3 }) };
    const plan = buildExportPlan({
      outputKind: "separate-files",
      pages: [page("a", 0), page("a", 1), page("a", 2)],
      sourceFileNames: ["a.pdf"],
      outputName: "a",
    });
    const events: string[] = [];
    const result = await buildPdfArtifacts(
      { plan, sourcesById: sources },
      {
        onProgress: (each) => events.push(`${each.phase} ${each.currentArtifactIndex}`),
        onArtifact: async (artifact, index) => {
          await Promise.resolve();
          expect((await load(artifact.bytes)).getPageCount()).toBe(1);
          events.push(`taken ${index} ${artifact.suggestedName}`);
        },
      },
    );
    expect(result.items).toEqual([]);
    expect(events.filter((each) => !each.startsWith("loading"))).toEqual([
      "copying-pages 1",
      "saving-artifacts 1",
      "taken 0 a-page-001.pdf",
      "copying-pages 2",
      "saving-artifacts 2",
      "taken 1 a-page-002.pdf",
      "copying-pages 3",
      "saving-artifacts 3",
      "taken 2 a-page-003.pdf",
    ]);
  });

  test("a taker's failure ends the build", async () => {
    const sources = { a: await source({ pages: 2 }) };
    const plan = buildExportPlan({
      outputKind: "separate-files",
      pages: [page("a", 0), page("a", 1)],
      sourceFileNames: ["a.pdf"],
      outputName: "a",
    });
    const taken: number[] = [];
    await expect(
      buildPdfArtifacts(
        { plan, sourcesById: sources },
        {
          onArtifact: (_artifact, index) => {
            taken.push(index);
            throw new Error("disk full");
          },
        },
      ),
    ).rejects.toThrow("disk full");
    expect(taken).toEqual([0]);
  });
});

describe("buildPdfArtifacts: faults", () => {
  async function encryptedSource(): Promise<Uint8Array> {
    const document = await PDFDocument.create({ updateMetadata: false });
    document.addPage();
    document.context.trailerInfo.Encrypt = document.context.register(
      document.context.obj({ Filter: "Standard", V: 2, R: 3, Length: 128, P: -4 }),
    );
    return document.save();
  }

  test.each<[string, () => Promise<PdfArtifactBuildInput>, string | null, string]>([
    [
      "a plan of images",
      async () => ({ plan: { ...itemsPlan([[page("a")]]), format: "png" } as ExportPlan, sourcesById: {} }),
      "export/non-pdf-artifact-plan",
      "PDF artifact building only supports PDF export plans.",
    ],
    [
      "a plan without pages",
      async () => ({ plan: { ...itemsPlan([[page("a")]]), pages: [] }, sourcesById: {} }),
      "export/empty-plan",
      "Export plan must include at least one page.",
    ],
    [
      "a plan without items",
      async () => ({ plan: { ...itemsPlan([[page("a")]]), items: [] }, sourcesById: {} }),
      "export/empty-artifacts",
      "Export plan must include at least one output artifact.",
    ],
    [
      "a single file of two items",
      async () => ({
        plan: itemsPlan([[page("a")], [page("a")]], { outputKind: "single-file", outputMode: "single-pdf" }),
        sourcesById: {},
      }),
      "export/single-file-multiple-artifacts",
      "Single-file export plans must include exactly one output artifact.",
    ],
    [
      "an item without pages",
      async () => ({ plan: { ...itemsPlan([[page("a")], []]), pages: [page("a")] }, sourcesById: {} }),
      "export/empty-artifact-pages",
      'Export artifact "out-2.pdf" must include at least one page.',
    ],
    [
      "no bytes for a source",
      async () => ({ plan: singlePlan([page("a"), page("gone")]), sourcesById: { a: await source() } }),
      "pdf/missing-source-bytes",
      'Missing PDF bytes for source "gone".',
    ],
    [
      "bytes that are not a PDF",
      async () => ({ plan: singlePlan([page("a")]), sourcesById: { a: new TextEncoder().encode("%PDF") } }),
      "pdf/invalid-magic",
      'Source "a" does not appear to be a valid PDF file.',
    ],
    [
      "an encrypted source",
      async () => ({ plan: singlePlan([page("locked")]), sourcesById: { locked: await encryptedSource() } }),
      null,
      'PDF source "locked" is password-protected.',
    ],
    [
      "a page past the end",
      async () => ({ plan: singlePlan([page("a", 0), page("a", 2)]), sourcesById: { a: await source({ pages: 2 }) } }),
      null,
      'Page index 2 is out of bounds for source "a" (page count: 2).',
    ],
    [
      "a negative page",
      async () => ({ plan: singlePlan([page("a", -1)]), sourcesById: { a: await source() } }),
      null,
      'Page index -1 is out of bounds for source "a" (page count: 1).',
    ],
  ])("%s", async (_name, makeInput, code, message) => {
    const input = await makeInput();
    const loadSpy = vi.spyOn(PDFDocument, "load");
    const failure = await buildPdfArtifacts(input).then(
      () => null,
      (error: unknown) => error as Error & { code?: string },
    );
    expect(failure).toBeInstanceOf(Error);
    expect([failure!.code ?? null, failure!.message]).toEqual([code, message]);
    // Plan faults and bad bytes fail before anything is parsed.
    if (code?.startsWith("export/") || code === "pdf/invalid-magic") expect(loadSpy).not.toHaveBeenCalled();
  });

  test("a source that does not parse names its id and the parser's message", async () => {
    const damaged = new TextEncoder().encode("%PDF-1.7\nnot a document at all\n");
    await expect(buildPdfArtifacts({ plan: singlePlan([page("bad")]), sourcesById: { bad: damaged } })).rejects.toThrow(
      /^Unable to parse PDF source "bad": \S/,
    );
  });

  test.each([
    ["an encrypted source", async () => ({ locked: await encryptedSource() }), 'PDF source "Locked.pdf" is password-protected.'],
    ["bytes that are not a PDF", async () => ({ locked: new TextEncoder().encode("%PDF") }), 'Source "Locked.pdf" does not appear to be a valid PDF file.'],
    ["no bytes", async () => ({}), 'Missing PDF bytes for source "Locked.pdf".'],
    [
      "a source that does not parse",
      async () => ({ locked: new TextEncoder().encode("%PDF-1.7\nnot a document at all\n") }),
      /^Unable to parse PDF source "Locked\.pdf": \S/,
    ],
  ])("with the sources' names, %s is named by its file name", async (_name, sources, message) => {
    const input = { plan: singlePlan([page("locked")]), sourcesById: await sources(), sourceNames: new Map([["locked", "Locked.pdf"]]) };
    await expect(buildPdfArtifacts(input)).rejects.toThrow(message);
  });

  test("a huge number in a source is capped instead of failing the parse", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const bytes = await source();
    const document = await load(bytes);
    document.getPage(0).node.set(PDFName.of("Huge"), PDFNumber.of(1));
    const text = Buffer.from(await document.save({ useObjectStreams: false })).toString("latin1");
    const patched = new Uint8Array(Buffer.from(text.replace("/Huge 1", `/Huge 1${"0".repeat(30)}`), "latin1"));
    const result = await buildPdfArtifacts({ plan: singlePlan([page("a")]), sourcesById: { a: patched } });
    expect((await load(result.items[0]!.bytes)).getPageCount()).toBe(1);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("using Number.MAX_SAFE_INTEGER"));
  });
});
