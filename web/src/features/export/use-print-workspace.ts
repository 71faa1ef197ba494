import { subscribe, type ListenFn } from "@dralixcom/vorlane-desktop-adapter";
import { useEffect, useLayoutEffect, useRef } from "react";

import type { ArrangedPrintPage } from "@/features/export/compose-pdf";
import { listen } from "@/lib/desktop-bridge";
import { desktopApi } from "@/lib/desktop-api";
import { errorFields, logger } from "@/lib/logger";
import type { printPdfPages } from "@/features/export/print-pdf";
import { toast } from "@/lib/toast";

/** A page as the workspace holds it; only what printing reads. */
export interface PrintablePage {
  sourceId: string;
  pageIndex: number;
  rotation: number;
}

export interface PrintableSourceFile {
  sourceId: string;
  kind?: "pdf" | "image";
  imageFormat?: string;
}

export interface UsePrintWorkspaceOptions {
  /** The included pages, in display order. */
  pages: readonly PrintablePage[];
  /** The selected pages among them, in display order. */
  selectedPages: readonly PrintablePage[];
  sourceFiles: readonly PrintableSourceFile[];
}

/** What the hook needs of the desktop: the menu item, its event, and the print module. */
export interface PrintWorkspaceClient {
  setEnabled(enabled: boolean): Promise<void>;
  listen: ListenFn;
  loadPrinter(): Promise<{ printPdfPages: typeof printPdfPages }>;
}

export const PRINT_MENU_EVENT = "menu:print";
export const PRINT_FAILED_TITLE = "Print failed";
export const PRINT_FAILED_FALLBACK = "Unable to print these pages.";

const desktopPrintClient: PrintWorkspaceClient = {
  setEnabled: (enabled) => desktopApi.print.setEnabled(enabled),
  listen,
  loadPrinter: () => import("@/features/export/print-pdf"),
};

const pagesText = (count: number) => `${count} ${count === 1 ? "page" : "pages"}`;

/** What goes to the printer, as the print's toast says it: the selection, all pages, or the one page there is. */
export function describePrintTargets(count: number, isSelection: boolean): string {
  if (isSelection) return `Printing ${count} selected ${count === 1 ? "page" : "pages"}…`;
  return count === 1 ? "Printing 1 page…" : `Printing all ${count} pages…`;
}

/** Told once the dialog has handed the pages to the printer. */
export function describeHandedOver(count: number): string {
  return `Sent ${pagesText(count)} to the printer.`;
}

/** The toast's description of a failed print: the core's text, an error's message, else the fallback. */
export function describePrintFailure(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return PRINT_FAILED_FALLBACK;
}

function toPrintPages(targets: readonly PrintablePage[], sourceFiles: readonly PrintableSourceFile[]): ArrangedPrintPage[] {
  const files = new Map(sourceFiles.map((file) => [file.sourceId, file]));
  return targets.map((page) => {
    const file = files.get(page.sourceId);
    const kind = file?.kind ?? "pdf";
    return {
      sourceId: page.sourceId,
      pageIndex: page.pageIndex,
      rotation: page.rotation,
      kind,
      ...(kind === "image" && file?.imageFormat !== undefined && { imageFormat: file.imageFormat }),
    };
  });
}

/**
 * Keeps the File menu's "Print…" in step with the workspace and prints on its event: the selected pages,
 * else every included page. One print at a time; the item stays disabled while one runs.
 */
export function usePrintWorkspace(options: UsePrintWorkspaceOptions, client: PrintWorkspaceClient = desktopPrintClient): void {
  // Read when the event arrives, so the subscription never has to be renewed.
  const latestRef = useRef(options);
  const clientRef = useRef(client);
  useLayoutEffect(() => {
    latestRef.current = options;
    clientRef.current = client;
  });
  const printingRef = useRef(false);
  const mountedRef = useRef(false);

  const setEnabled = (enabled: boolean) => {
    clientRef.current.setEnabled(enabled).catch((error: unknown) => logger.warn("print.set_enabled_failed", errorFields(error)));
  };

  const printable = options.pages.length > 0;
  useEffect(() => {
    setEnabled(printable);
  }, [printable]);

  useEffect(() => {
    mountedRef.current = true;

    const startPrint = async () => {
      const { pages, selectedPages, sourceFiles } = latestRef.current;
      if (pages.length === 0 || printingRef.current) return;
      const isSelection = selectedPages.length > 0;
      const targets = isSelection ? selectedPages : pages;
      printingRef.current = true;
      setEnabled(false);
      // A selection made long before still decides what prints: the toast says so from the start.
      const title = describePrintTargets(targets.length, isSelection);
      const toastId = toast.loading(title);
      try {
        const printer = await clientRef.current.loadPrinter();
        const handedOver = await printer.printPdfPages(toPrintPages(targets, sourceFiles), {
          selection: isSelection,
          onPhase: (phase) =>
            toast.loading(title, { id: toastId, description: phase === "composing" ? "Preparing print…" : "Opening print…" }),
        });
        // A cancelled dialog handed nothing over and needs no word.
        if (handedOver > 0) toast.success(describeHandedOver(handedOver), { id: toastId });
        else toast.dismiss(toastId);
      } catch (error) {
        logger.warn("print.failed", errorFields(error, { pageCount: targets.length }));
        toast.error(PRINT_FAILED_TITLE, { id: toastId, description: describePrintFailure(error) });
      } finally {
        printingRef.current = false;
        // After the screen has gone the item stays disabled.
        if (mountedRef.current) setEnabled(latestRef.current.pages.length > 0);
      }
    };

    const unsubscribe = subscribe(
      clientRef.current.listen,
      PRINT_MENU_EVENT,
      () => {
        if (mountedRef.current) void startPrint();
      },
      (error) => logger.warn("print.subscribe_failed", errorFields(error)),
    );
    return () => {
      mountedRef.current = false;
      unsubscribe();
      setEnabled(false);
    };
  }, []);
}
