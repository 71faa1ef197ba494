// One page of the reader: a PDF page painted on a canvas at the device pixel ratio (drawn in a worker where one
// runs), with the search's highlight boxes over it, or an image page shown from the preview scheme.
import { memo, useEffect, useRef, useState } from "react";

import { Skeleton } from "@/components/ui/skeleton";
import type { PdfHighlightRect, PdfPreviewScaleMode } from "@/features/workbench/pdf/pdf-page-views";
import { cn } from "@/lib/utils";

import { drawViewerPage, findViewerPageHighlights } from "./viewer-page-draw";

export const PAGE_UNAVAILABLE_TEXT = "Page unavailable";
export const IMAGE_UNAVAILABLE_TEXT = "Image unavailable";

export type ViewerPageStatus = "idle" | "loading" | "ready" | "error";

export interface ViewerPageCanvasProps {
  active: boolean;
  /** Zero-based, in the page's source. */
  pageIndex: number;
  /** The page's arrangement rotation in degrees. */
  rotation: number;
  sourceId: string;
  sourceKind?: "pdf" | "image" | undefined;
  /** CSS pixels. */
  targetWidth: number;
  targetHeight: number;
  zoomMode: PdfPreviewScaleMode;
  /** Given only for pages the search found, so other pages never read their text. */
  highlightQuery?: string | undefined;
}

/** The key of one frame of a PDF page: another key means the canvas shows something else. */
export function buildViewerFrameKey(parts: {
  sourceId: string;
  pageIndex: number;
  rotation: number;
  targetWidth: number;
  targetHeight: number;
  zoomMode: string;
}): string {
  return `${parts.sourceId}:${parts.pageIndex}:${parts.rotation}:${parts.targetWidth}x${parts.targetHeight}:${parts.zoomMode}`;
}

function isCancellation(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

function Unavailable({ text }: { text: string }) {
  return (
    <div
      role="status"
      className="absolute inset-0 flex items-center justify-center rounded-(--radius-control) border border-dashed border-(--border-card) bg-(--surface-control) text-sm font-medium text-(color:--text-secondary)"
    >
      {text}
    </div>
  );
}

function PdfPage({ active, pageIndex, rotation, sourceId, targetWidth, targetHeight, zoomMode, highlightQuery }: ViewerPageCanvasProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [status, setStatus] = useState<ViewerPageStatus>("idle");
  const [drawnKey, setDrawnKey] = useState<string | null>(null);
  // The CSS height of the last frame drawn: a slot that stops painting keeps it, so the pages after it stay put.
  const [laidOut, setLaidOut] = useState<{ key: string; height: number } | null>(null);
  const [highlights, setHighlights] = useState<{ key: string; boxes: PdfHighlightRect[] } | null>(null);
  const frameKey = buildViewerFrameKey({ sourceId, pageIndex, rotation, targetWidth, targetHeight, zoomMode });

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!active || targetWidth < 1 || targetHeight < 1 || !canvas) return;
    // A change of any input, the slot leaving the view or ceasing to paint cancels this render before the next starts.
    const controller = new AbortController();
    setStatus("loading");
    drawViewerPage({ canvas, pageIndex, rotation, scaleMode: zoomMode, signal: controller.signal, sourceId, targetHeight, targetWidth }).then(
        () => {
          if (controller.signal.aborted) return;
          const height = Number.parseFloat(canvas.style.height);
          setLaidOut({ key: frameKey, height: Number.isFinite(height) && height > 0 ? height : targetHeight });
          setDrawnKey(frameKey);
          setStatus("ready");
        },
        (error: unknown) => {
          if (controller.signal.aborted || isCancellation(error)) return;
          setStatus("error");
        },
      );
    return () => {
      controller.abort();
      // A frame no longer shown keeps its backing store until the page collects the canvas, and at a high zoom
      // each holds hundreds of megabytes: give it back at once. The next frame sizes the canvas anew.
      canvas.width = 0;
      canvas.height = 0;
      setDrawnKey(null);
      setStatus("idle");
    };
  }, [active, frameKey, pageIndex, rotation, sourceId, targetHeight, targetWidth, zoomMode]);

  const query = highlightQuery?.trim() ?? "";
  const isDrawn = status === "ready" && drawnKey === frameKey;
  const highlightKey = `${frameKey}\n${query}`;
  useEffect(() => {
    if (!active || query === "" || !isDrawn) return;
    const controller = new AbortController();
    findViewerPageHighlights({ pageIndex, query, rotation, scaleMode: zoomMode, signal: controller.signal, sourceId, targetHeight, targetWidth }).then(
        (boxes) => {
          if (!controller.signal.aborted) setHighlights({ key: highlightKey, boxes });
        },
        () => {
          if (!controller.signal.aborted) setHighlights(null);
        },
      );
    return () => controller.abort();
  }, [active, highlightKey, isDrawn, pageIndex, query, rotation, sourceId, targetHeight, targetWidth, zoomMode]);

  const boxes = query !== "" && isDrawn && highlights?.key === highlightKey ? highlights.boxes : [];

  return (
    <div
      data-slot="viewer-page-canvas"
      data-status={status}
      data-frame={isDrawn ? frameKey : undefined}
      // A tight shadow: the column repaints every page's shadow on each scrolled frame, and a wide blur is costly.
      className="relative overflow-hidden bg-white shadow-(--shadow-raise)"
      // Until its frame is drawn the page holds its slot's size, or the height this frame had when it was last
      // shown; an older frame may still be any size.
      style={{ width: targetWidth, minHeight: isDrawn ? undefined : laidOut?.key === frameKey ? laidOut.height : targetHeight }}
    >
      <canvas ref={canvasRef} aria-hidden="true" className={cn("block", !isDrawn && "invisible absolute top-0 left-0")} />
      {boxes.length > 0 ? (
        <div aria-hidden="true" data-slot="viewer-highlights" className="pointer-events-none absolute inset-0">
          {boxes.map((box, index) => (
            <span
              key={index}
              className="absolute bg-(--accent) opacity-35 mix-blend-multiply"
              style={{ left: box.left, top: box.top, width: box.width, height: box.height }}
            />
          ))}
        </div>
      ) : null}
      {!isDrawn && status !== "error" ? (
        <Skeleton
          data-slot="viewer-page-placeholder"
          // A slot kept beyond the painted range is never in sight; its pulse alone would have the compositor
          // draw the window every frame while nothing on screen changes.
          className={cn("absolute inset-0 rounded-none", !active && "animate-none")}
        />
      ) : null}
      {status === "error" ? <Unavailable text={PAGE_UNAVAILABLE_TEXT} /> : null}
    </div>
  );
}

function ImagePage({ rotation, sourceId, targetWidth, targetHeight }: ViewerPageCanvasProps) {
  const [status, setStatus] = useState<ViewerPageStatus>("loading");
  useEffect(() => setStatus("loading"), [sourceId]);
  return (
    <div
      data-slot="viewer-page-image"
      data-status={status}
      className="relative"
      style={{ width: targetWidth, minHeight: status === "ready" ? undefined : targetHeight }}
    >
      <img
        src={`vorlane://source/${sourceId}`}
        alt=""
        loading="lazy"
        decoding="async"
        draggable={false}
        onLoad={() => setStatus("ready")}
        onError={() => setStatus("error")}
        className={cn("block h-auto w-full transition-opacity duration-200", status === "ready" ? "opacity-100" : "opacity-0")}
        style={{ transform: rotation ? `rotate(${rotation}deg)` : undefined }}
      />
      {status === "loading" ? <Skeleton className="absolute inset-0 rounded-none" /> : null}
      {status === "error" ? <Unavailable text={IMAGE_UNAVAILABLE_TEXT} /> : null}
    </div>
  );
}

function ViewerPageCanvasView(props: ViewerPageCanvasProps) {
  // Remounted when the kind changes: the two draw nothing alike.
  return props.sourceKind === "image" ? <ImagePage key="image" {...props} /> : <PdfPage key="pdf" {...props} />;
}

/** One page of the reader; redraws only when one of its inputs changes. */
export const ViewerPageCanvas = memo(ViewerPageCanvasView);
