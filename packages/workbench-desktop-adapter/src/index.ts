export { normalizeBytes, uint8ToBase64, type ByteReply } from "./bytes";
export {
  createDesktopApi,
  type DesktopApi,
  type DesktopPlatform,
  type ExportArtifactInput,
  type AssembledPdf,
  type ExportArtifactStreamInput,
  type InvokeFn,
  type LogFields,
  type PickSourcesAccept,
  type RevealInFolderResult,
  type ViewerOpenResult,
} from "./desktop-api";
export {
  buildWorkspaceSaveArgs,
  mapAppSettings,
  mapExportStatusEvent,
  mapMetadata,
  mapRecentJob,
  mapRegisteredSource,
  mapRehydratedSource,
  mapSettingsPatch,
  type RehydratedWorkspaceSource,
  type ViewerPdfFile,
} from "./mappers";
export { subscribe, type ListenFn, type Unsubscribe } from "./subscription";
export type * from "./wire";
