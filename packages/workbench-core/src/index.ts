export * from "./errors";
export * from "./export";
export * from "./formatting";
export * from "./image";
export * from "./pdf";
export * from "./pdf-catalog";
export * from "./preview-navigation";
export * from "./session";
export * from "./theme";
export * from "./thumbnail";
export * from "./workspace";
// The naming helpers live with the records; callers of the model find them here too.
export {
  UNTITLED_WORKSPACE_NAME,
  buildDefaultWorkspaceName,
  normalizeWorkspaceName,
} from "@dralixcom/vorlane-contracts";
export type {
  WorkbenchPage,
  WorkbenchSessionState,
  WorkbenchWorkspaceSnapshot,
  WorkbenchSourceFile,
  StoredWorkbenchPage,
  StoredWorkbenchSnapshot,
  PdfSourceMetadata,
  SourcePreparationMetadata,
} from "@dralixcom/vorlane-contracts";
export * from "./keyboard/app-shortcuts";
export * from "./keyboard/keybindings";
export * from "./keyboard/workbench-shortcut-actions";
export * from "./pdf-form";
export * from "./pdf-sign";
