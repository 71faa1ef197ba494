export * from "./app-limits";
export * from "./app-settings";
export * from "./app-state";
export * from "./export-contracts";
export * from "./product";
export * from "./workspace-title";
