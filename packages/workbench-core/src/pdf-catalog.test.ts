// The interface's PDF files draw what their source pages draw by default: read back with qpdf,
// rendered with poppler.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";

import type { ExportPlan } from "@dralixcom/vorlane-contracts";

import { buildPdfArtifacts } from "./pdf";
import { formPdf, itemsPlan, layeredPdf, page, rawPdf, singlePlan } from "./test-fixtures";

const folder = mkdtempSync(join(tmpdir(), "vorlane-pdf-catalog-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));
let written = 0;

function fileOf(bytes: Uint8Array): string {
  const file = join(folder, `${(written += 1)}.pdf`);
  writeFileSync(file, bytes);
  return file;
}

interface Colours {
  red: number;
  green: number;
  blue: number;
}

/** The pixels of each strong colour poppler paints on a page (one-based). */
function render(bytes: Uint8Array, page = 1): Colours {
  const image = execFileSync("pdftoppm", ["-r", "72", "-f", `${page}`, "-l", `${page}`, "-singlefile", fileOf(bytes)], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(image.subarray(0, 32).toString("latin1"));
  if (!header) throw new Error("pdftoppm gave no picture");
  const colours = { red: 0, green: 0, blue: 0 };
  for (let at = header[0].length; at + 2 < image.length; at += 3) {
    const [r, g, b] = [image[at]!, image[at + 1]!, image[at + 2]!];
    if (r > 200 && g < 80 && b < 80) colours.red += 1;
    if (g > 200 && r < 80 && b < 80) colours.green += 1;
    if (b > 200 && r < 80 && g < 80) colours.blue += 1;
  }
  return colours;
}

type Json = string | number | boolean | null | Json[] | { [key: string]: Json };

/** The file as qpdf reads it, with a reference followed by `at`. */
function qpdf(bytes: Uint8Array) {
  const file = fileOf(bytes);
  execFileSync("qpdf", ["--check", file], { stdio: "ignore" });
  const json = JSON.parse(execFileSync("qpdf", ["--json=2", "--json-key=qpdf", file]).toString()) as {
    qpdf: [unknown, Record<string, { value: Json }>];
  };
  const objects = json.qpdf[1];
  const at = (value: Json | undefined): Json | undefined =>
    typeof value === "string" && / 0 R$/.test(value) ? objects[`obj:${value}`]?.value : value;
  const get = (value: Json | undefined, ...keys: string[]): Json | undefined => {
    let current = at(value);
    for (const key of keys) {
      const dict = at(current);
      current = dict && typeof dict === "object" && !Array.isArray(dict) ? at(dict[key]) : undefined;
    }
    return current;
  };
  const root = get(objects.trailer!.value, "/Root");
  return { root, get, at };
}


async function build(plan: ExportPlan, sourcesById: Record<string, Uint8Array>): Promise<Uint8Array[]> {
  return (await buildPdfArtifacts({ plan, sourcesById })).items.map((item) => item.bytes);
}

// ---- layers ---------------------------------------------------------------------------------

const groupName = (read: ReturnType<typeof qpdf>, group: Json) => read.get(group, "/Name");

describe("buildPdfArtifacts: layers", () => {
  test("the groups a page uses come along in their source's default state", async () => {
    const source = layeredPdf(
      "<< /OCGs [5 0 R 6 0 R 7 0 R 9 0 R] /D << /OFF [6 0 R 7 0 R 9 0 R] /Order [(Layers) 5 0 R [6 0 R 7 0 R] 9 0 R]" +
        " /RBGroups [[5 0 R 6 0 R] [7 0 R]] /Locked [7 0 R] >> >>",
      "0 0 1",
    );
    const original = render(source);
    expect(original).toMatchObject({ red: 0 });
    const [output] = await build(singlePlan([page("l")]), { l: source });
    expect(render(output!)).toEqual(original);

    const read = qpdf(output!);
    const properties = read.get(read.root, "/OCProperties");
    const names = (key: string) => (read.get(properties, "/D", key) as Json[]).map((group) => groupName(read, group));
    expect((read.get(properties, "/OCGs") as Json[]).map((group) => groupName(read, group))).toEqual([
      "u:Shown",
      "u:Hidden",
      "u:Hidden picture",
    ]);
    expect(read.get(properties, "/D", "/BaseState")).toBe("/ON");
    expect(names("/ON")).toEqual(["u:Shown"]);
    expect(names("/OFF")).toEqual(["u:Hidden", "u:Hidden picture"]);
    const described = (item: Json): Json =>
      Array.isArray(item) ? item.map(described) : typeof item === "string" && item.endsWith(" 0 R") ? groupName(read, item)! : item;
    expect((read.get(properties, "/D", "/Order") as Json[]).map(described)).toEqual([
      "u:Layers",
      "u:Shown",
      ["u:Hidden"],
      "u:Hidden picture",
    ]);
    expect((read.get(properties, "/D", "/RBGroups") as Json[][]).map((set) => set.map((g) => groupName(read, g)))).toEqual(
      [["u:Shown", "u:Hidden"]],
    );
    expect(read.get(properties, "/D", "/Locked")).toBeUndefined();
  });

  test("merged sources keep each other's states, however their defaults start", async () => {
    const offFirst = layeredPdf("<< /OCGs [5 0 R 6 0 R 9 0 R] /D << /BaseState /OFF /ON [5 0 R] >> >>", "0 0 1");
    const onFirst = layeredPdf("<< /OCGs [5 0 R 6 0 R 9 0 R] /D << /OFF [6 0 R 9 0 R] >> >>", "0 1 0");
    const blue = render(offFirst).blue;
    const green = render(onFirst).green;
    expect(blue * green).toBeGreaterThan(0);
    const sources = { off: offFirst, on: onFirst };
    const [merged] = await build(singlePlan([page("off"), page("on"), page("off")]), sources);
    expect([1, 2, 3].map((at) => render(merged!, at))).toEqual([
      { red: 0, green: 0, blue },
      { red: 0, green, blue: 0 },
      { red: 0, green: 0, blue },
    ]);
    const separate = await build(itemsPlan([[page("on")], [page("off")]]), sources);
    expect(separate.map((bytes) => render(bytes))).toEqual([
      { red: 0, green, blue: 0 },
      { red: 0, green: 0, blue },
    ]);
  });
});

// ---- form fields ----------------------------------------------------------------------------

describe("buildPdfArtifacts: form fields", () => {
  test("a field drawn from the form's defaults keeps its look; the field holds only exported widgets", async () => {
    const source = formPdf("1 0 0");
    const original = render(source);
    expect(original.red).toBeGreaterThan(0);
    const [output] = await build(singlePlan([page("f")]), { f: source });
    expect(render(output!)).toEqual(original);
    const read = qpdf(output!);
    const form = read.get(read.root, "/AcroForm");
    expect(read.get(form, "/NeedAppearances")).toBe(true);
    expect(read.get(form, "/DA")).toBe("u:/Helv 20 Tf 1 0 0 rg");
    expect(read.get(form, "/DR", "/Font", "/Helv", "/BaseFont")).toBe("/Helvetica");
    const fields = read.get(form, "/Fields") as Json[];
    expect(fields).toHaveLength(1);
    expect(read.get(fields[0]!, "/T")).toBe("u:person");
    const kids = read.get(fields[0]!, "/Kids") as Json[];
    expect(kids.map((kid) => read.get(kid, "/V"))).toEqual(["u:Hello"]);
  });

  test("merged forms keep each one's default appearance", async () => {
    const red = formPdf("1 0 0");
    const blue = formPdf("0 0 1");
    const [merged] = await build(singlePlan([page("red"), page("blue")]), { red, blue });
    expect(render(merged!, 1)).toEqual(render(red));
    expect(render(merged!, 2)).toEqual(render(blue));
  });
});

// ---- names ----------------------------------------------------------------------------------

describe("buildPdfArtifacts: names", () => {
  test("fonts named with '#' or with lower-case escapes are still found by the page", async () => {
    const source = rawPdf([
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R" +
        " /Resources << /Font << /#23Accepted 5 0 R /F#2a 5 0 R /#c3#a9 5 0 R >> >> >>",
      "<< >>|1 0 0 rg BT /#23Accepted 14 Tf 2 44 Td (One) Tj /F#2A 14 Tf 0 -16 Td (Two) Tj /#C3#A9 14 Tf 0 -16 Td (Six) Tj ET",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]);
    const original = render(source);
    expect(original.red).toBeGreaterThan(0);
    const [output] = await build(singlePlan([page("n")]), { n: source });
    expect(render(output!)).toEqual(original);
    // The library writes "#" escaped itself.
    expect(Buffer.from(output!).toString("latin1")).toContain("/#23Accepted");
  });
});
