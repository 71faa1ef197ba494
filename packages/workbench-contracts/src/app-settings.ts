import type { AppSettings, WebExportPreferences } from "./app-state";

export const DEFAULT_WEB_EXPORT_PREFERENCES: Readonly<WebExportPreferences> = Object.freeze({
  output_kind: "one-pdf",
  scope: "included",
  separate_files_format: "pdf",
  strategy: "individual-pages",
  custom_ranges: "",
});

/** The settings the interface holds until the stored ones are loaded; the core's defaults. */
export const DEFAULT_APP_SETTINGS: Readonly<AppSettings> = Object.freeze({
  theme: "system",
  sidebarWidth: 320,
  filesPanelCollapsed: false,
  workspaceListThumbnailScalePercent: 100,
  workspaceThumbnailResolution: "medium",
  lastUsedPrimaryExportAction: "save-one-pdf",
  lastExportFolder: null,
  lastImageFormat: "png",
  lastImageOptimizationPreset: "balanced",
  lastSeparateFilesAsZip: true,
  lastStripDocumentMetadata: false,
  // Privacy switches: nothing is recorded until the user turns one off.
  hideProjects: true,
  hideRecentFiles: true,
  hideSavedFiles: true,
  organizePageView: "grid",
  navigatorView: "files",
  workspaceGridColumnCountPreference: "auto",
  lastWebExportPreferences: DEFAULT_WEB_EXPORT_PREFERENCES,
});
