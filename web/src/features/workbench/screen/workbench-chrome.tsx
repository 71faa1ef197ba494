import {
  createContext,
  useContext,
  useLayoutEffect,
  useMemo,
  useState,
  type Dispatch,
  type ReactNode,
  type SetStateAction,
} from "react";

/** What the open workspace lets the window chrome do. */
export interface WorkbenchChromeActions {
  onCreateCheckpoint(label: string): void;
  onRedo(): void;
  onRedoSteps(steps: number): void;
  onResetToOriginal(): void;
  onUndo(): void;
  onUndoSteps(steps: number): void;
}

export interface WorkbenchChromeContextValue {
  actions: WorkbenchChromeActions | null;
  readToolbarSlot: HTMLElement | null;
  setReadToolbarSlot(element: HTMLElement | null): void;
  readZoomSlot: HTMLElement | null;
  setReadZoomSlot(element: HTMLElement | null): void;
  titleBarExportSlot: HTMLElement | null;
  setTitleBarExportSlot(element: HTMLElement | null): void;
}

/** A mount point that one side of the chrome owns and the other renders into. */
export interface ChromeSlot {
  slot: HTMLElement | null;
  setSlot(element: HTMLElement | null): void;
}

const WorkbenchChromeContext = createContext<WorkbenchChromeContextValue | null>(null);
// The setter alone, for the screen that registers: read from the whole value, every registration would
// render that screen again.
const RegisterChromeActionsContext = createContext<Dispatch<SetStateAction<WorkbenchChromeActions | null>> | null>(null);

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
      readToolbarSlot,
      setReadToolbarSlot,
      readZoomSlot,
      setReadZoomSlot,
      titleBarExportSlot,
      setTitleBarExportSlot,
    }),
    [actions, readToolbarSlot, readZoomSlot, titleBarExportSlot],
  );

  return (
    <RegisterChromeActionsContext.Provider value={setActions}>
      <WorkbenchChromeContext.Provider value={value}>{children}</WorkbenchChromeContext.Provider>
    </RegisterChromeActionsContext.Provider>
  );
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

function useChromeSlot(slot: HTMLElement | null, setSlot: (element: HTMLElement | null) => void): ChromeSlot {
  return useMemo(() => ({ slot, setSlot }), [slot, setSlot]);
}

/** The title bar's export slot (null while there is none) and its setter. */
export function useTitleBarExportSlot(): ChromeSlot {
  const { titleBarExportSlot, setTitleBarExportSlot } = useWorkbenchChrome();
  return useChromeSlot(titleBarExportSlot, setTitleBarExportSlot);
}

/** Where the reader renders its page navigation, and its setter. */
export function useReadToolbarSlot(): ChromeSlot {
  const { readToolbarSlot, setReadToolbarSlot } = useWorkbenchChrome();
  return useChromeSlot(readToolbarSlot, setReadToolbarSlot);
}

/** Where the reader renders its zoom controls, and its setter. */
export function useReadZoomSlot(): ChromeSlot {
  const { readZoomSlot, setReadZoomSlot } = useWorkbenchChrome();
  return useChromeSlot(readZoomSlot, setReadZoomSlot);
}

/**
 * Registers the open workspace's actions for as long as the caller is mounted. They are set before
 * paint, so the chrome's first frame already offers them; on cleanup they are withdrawn only while
 * they are still the registered ones, so a workspace that replaced them keeps its own.
 */
export function useRegisterWorkbenchChromeActions(actions: WorkbenchChromeActions | null): void {
  const setActions = useContext(RegisterChromeActionsContext);
  if (!setActions) throw new Error(WORKBENCH_CHROME_OUTSIDE_PROVIDER);
  useLayoutEffect(() => {
    setActions(actions);
    return () => setActions((current) => (current === actions ? null : current));
  }, [actions, setActions]);
}
