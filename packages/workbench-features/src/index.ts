export * from "./export-dialog-state";
export * from "./quick-convert";
export * from "./workspace-zoom";
export * from "./export-workflow-helpers";
