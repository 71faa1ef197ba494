import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

/** What the open workspace lets the window chrome do. */
export interface WorkbenchChromeActions {
  onResetToOriginal(): void;
}

export interface WorkbenchChromeContextValue {
  actions: WorkbenchChromeActions | null;
  setActions(actions: WorkbenchChromeActions | null): void;
  readToolbarSlot: HTMLElement | null;
  setReadToolbarSlot(element: HTMLElement | null): void;
  readZoomSlot: HTMLElement | null;
  setReadZoomSlot(element: HTMLElement | null): void;
  titleBarExportSlot: HTMLElement | null;
  setTitleBarExportSlot(element: HTMLElement | null): void;
}

const WorkbenchChromeContext = createContext<WorkbenchChromeContextValue | null>(null);

export const WORKBENCH_CHROME_OUTSIDE_PROVIDER = "Workbench chrome hooks must be used within WorkbenchChromeProvider";

/** Where the workspace screen and the window chrome meet: its actions and the chrome's mount points. */
export function WorkbenchChromeProvider({ children }: { children: ReactNode }) {
  const [actions, setActions] = useState<WorkbenchChromeActions | null>(null);
  const [readToolbarSlot, setReadToolbarSlot] = useState<HTMLElement | null>(null);
  const [readZoomSlot, setReadZoomSlot] = useState<HTMLElement | null>(null);
  const [titleBarExportSlot, setTitleBarExportSlot] = useState<HTMLElement | null>(null);

  const value = useMemo<WorkbenchChromeContextValue>(
    () => ({
      actions,
      setActions,
      readToolbarSlot,
      setReadToolbarSlot,
      readZoomSlot,
      setReadZoomSlot,
      titleBarExportSlot,
      setTitleBarExportSlot,
    }),
    [actions, readToolbarSlot, readZoomSlot, titleBarExportSlot],
  );

  return <WorkbenchChromeContext.Provider value={value}>{children}</WorkbenchChromeContext.Provider>;
}

export function useWorkbenchChrome(): WorkbenchChromeContextValue {
  const context = useContext(WorkbenchChromeContext);
  if (!context) throw new Error(WORKBENCH_CHROME_OUTSIDE_PROVIDER);
  return context;
}

/** The actions the open workspace registered, or null while none is open. */
export function useWorkbenchChromeActions(): WorkbenchChromeActions | null {
  return useWorkbenchChrome().actions;
}

/** The title bar's export slot (null while there is none) and its setter. */
export function useTitleBarExportSlot(): { slot: HTMLElement | null; setSlot(element: HTMLElement | null): void } {
  const { titleBarExportSlot, setTitleBarExportSlot } = useWorkbenchChrome();
  return useMemo(
    () => ({ slot: titleBarExportSlot, setSlot: setTitleBarExportSlot }),
    [titleBarExportSlot, setTitleBarExportSlot],
  );
}
