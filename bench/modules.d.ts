// The PDF library's worker is loaded for its side effect of registering itself.
declare module "pdfjs-dist/legacy/build/pdf.worker.mjs";
