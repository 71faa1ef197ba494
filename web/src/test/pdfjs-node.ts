// Runs the PDF library's worker on the test's own thread (Node has no module workers).
import * as worker from "pdfjs-dist/legacy/build/pdf.worker.mjs";

(globalThis as unknown as { pdfjsWorker: unknown }).pdfjsWorker = worker;
