export * from "./export-dialog-state";
