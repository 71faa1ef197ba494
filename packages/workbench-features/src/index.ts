export * from "./export-dialog-state";
export * from "./export-workflow-helpers";
export * from "./quick-convert";
export * from "./workbench-organizer-model";
export * from "./workspace-zoom";
