// Sums the suites' reports into one line, "N passed, N failed"; exits non-zero
// on any failure. Arguments: the report folder, then the suites that could not run.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

const [folder, ...broken] = process.argv.slice(2);
let passed = 0;
let failed = broken.length;
const skipped = [];

for (const name of broken) console.log(`suite did not run: ${name}`);

const junit = join(folder, "native.xml");
if (existsSync(junit)) {
  const xml = readFileSync(junit, "utf8");
  const suite = xml.match(/<testsuite\b[^>]*>/)?.[0] ?? "";
  const attr = (key) => Number(suite.match(new RegExp(`\\b${key}="(\\d+)"`))?.[1] ?? 0);
  const f = attr("failures");
  passed += attr("tests") - f - attr("skipped") - attr("disabled");
  failed += f;
  for (const [, name] of xml.matchAll(/<testcase\b[^>]*\bname="([^"]*)"[^>]*>\s*<skipped\b/g)) skipped.push(`native: ${name}`);
}

for (const name of ["web.json", "e2e.json", "fuzz.json"]) {
  const file = join(folder, name);
  if (!existsSync(file)) continue;
  const report = JSON.parse(readFileSync(file, "utf8"));
  passed += report.numPassedTests ?? 0;
  failed += report.numFailedTests ?? 0;
  // A file that fails to load has no tests but still fails the run.
  failed += (report.testResults ?? []).filter((r) => r.status === "failed" && r.assertionResults?.length === 0).length;
  for (const file of report.testResults ?? []) {
    for (const test of file.assertionResults ?? []) {
      if (["skipped", "pending", "todo", "disabled"].includes(test.status)) {
        skipped.push(`${name.replace(/\.json$/, "")}: ${test.fullName ?? test.title}`);
      }
    }
  }
}

for (const name of skipped) console.log(`skipped: ${name}`);

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
