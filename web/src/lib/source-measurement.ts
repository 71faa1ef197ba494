// Measuring sources so that one unreadable file never blocks the others: the core answers a batch
// with its first failing file's message, so a failed batch is measured again one file at a time, to
// learn which files fail and why. Home's staged rows and the workspace's file list show the result.
import type { PdfSourceMetadata, WorkbenchSourceFile } from "@dralixcom/vorlane-contracts";

import { toErrorMessage } from "@/lib/logger";

/** The core answers at most this many ids per metadata request. */
export const MAX_METADATA_REQUEST_IDS = 256;
/** Single-file requests in flight at once after a batch failed. */
export const MEASURE_ONE_BY_ONE_CONCURRENCY = 4;

/** Why one file cannot be used, in words that name it. */
export interface SourceFailure {
  message: string;
  /** False where trying again cannot help: the bytes themselves are at fault, or a password is needed. */
  canRetry: boolean;
}

// The core's words for faults in the file itself; anything else (a file moved, missing or unreadable
// for now) may go away once the file is back.
const LASTING_FAULTS: readonly RegExp[] = [
  /can't be opened: it is damaged or not a PDF\.$/,
  /is password-protected\.$/,
  /exceeds maximum size of 500 MB$/,
];

function namesFile(message: string, name: string): boolean {
  return message.includes(`“${name}”`) || message.includes(`"${name}"`);
}

/** A failure's message as the user reads it: its own words when they name the file, else named here. */
export function describeSourceFailure(name: string, failure: unknown): SourceFailure {
  const text = toErrorMessage(failure, "").trim();
  const message = text === "" ? `“${name}” can't be opened.` : namesFile(text, name) ? text : `“${name}” can't be opened: ${text}`;
  return { message, canRetry: !LASTING_FAULTS.some((fault) => fault.test(message)) };
}

/** A failure that belongs to one source file; callers mark that file with it. */
export class SourceFileError extends Error {
  readonly sourceId: string;
  readonly failure: SourceFailure;

  constructor(sourceId: string, failure: SourceFailure) {
    super(failure.message);
    this.name = "SourceFileError";
    this.sourceId = sourceId;
    this.failure = failure;
  }
}

/** `failure` as a SourceFileError of `file`, its message naming the file; one already of that file is kept. */
export function sourceFileError(file: Pick<WorkbenchSourceFile, "sourceId" | "name">, failure: unknown): SourceFileError {
  if (failure instanceof SourceFileError && failure.sourceId === file.sourceId) return failure;
  return new SourceFileError(file.sourceId, describeSourceFailure(file.name, failure));
}

export interface SourceMetadataClient<Record extends { sourceId: string }> {
  sources: { getMetadata(sourceIds: string[]): Promise<Record[]> };
}

export interface MeasuredSources<Record> {
  /** In request order; ids the core does not know are left out, as the core leaves them out. */
  records: Record[];
  /** By source id, for the files that could not be measured. */
  failures: Map<string, SourceFailure>;
}

async function forEachBounded<Item>(items: readonly Item[], limit: number, work: (item: Item, index: number) => Promise<void>) {
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const index = next++;
      await work(items[index]!, index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
}

/**
 * Measures the files in requests of at most 256 ids; a request that fails is asked again one file at a
 * time, a few at once, so the readable files are measured and each failing one keeps its own message.
 * `isStale`, asked between requests, ends the work early; what was measured so far is answered.
 */
export async function measureSources<Record extends { sourceId: string } = PdfSourceMetadata>(
  files: readonly Pick<WorkbenchSourceFile, "sourceId" | "name">[],
  client: SourceMetadataClient<Record>,
  isStale: () => boolean = () => false,
): Promise<MeasuredSources<Record>> {
  const records: Record[] = [];
  const failures = new Map<string, SourceFailure>();
  for (let start = 0; start < files.length && !isStale(); start += MAX_METADATA_REQUEST_IDS) {
    const chunk = files.slice(start, start + MAX_METADATA_REQUEST_IDS);
    try {
      records.push(...(await client.sources.getMetadata(chunk.map((file) => file.sourceId))));
      continue;
    } catch (batchFailure) {
      if (chunk.length === 1) {
        failures.set(chunk[0]!.sourceId, describeSourceFailure(chunk[0]!.name, batchFailure));
        continue;
      }
    }
    const answers: Record[][] = [];
    await forEachBounded(chunk, MEASURE_ONE_BY_ONE_CONCURRENCY, async (file, index) => {
      if (isStale()) return;
      try {
        answers[index] = await client.sources.getMetadata([file.sourceId]);
      } catch (failure) {
        failures.set(file.sourceId, describeSourceFailure(file.name, failure));
      }
    });
    for (const answer of answers) if (answer) records.push(...answer);
  }
  return { records, failures };
}
