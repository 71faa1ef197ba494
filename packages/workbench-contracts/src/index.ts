export * from "./app-limits";
export * from "./app-state";
