// The desktop shell defines this object on the window before the page's scripts run.
export const DESKTOP_BRIDGE_GLOBAL = "__VORLANE_BRIDGE__";
