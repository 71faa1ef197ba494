export * from "./export-dialog-state";
export * from "./quick-convert";
export * from "./workspace-zoom";
export * from "./workbench-organizer-model";
