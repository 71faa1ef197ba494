// A surface to draw a signature on with a mouse, trackpad or pen; hands out each finished drawing as a PNG.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";

export const SIGNATURE_PAD_HEIGHT_PX = 120;
export const SIGNATURE_PAD_LABEL = "Signature drawing area — draw your signature with mouse or trackpad";

// What a pointer that reports no pressure (0, or nothing usable) counts as while drawing.
const DEFAULT_PRESSURE = 0.5;

export interface SignaturePadProps {
  penColor?: string;
  penWidth?: number;
  /** The whole surface as a PNG data URL after each stroke; null after Clear. */
  onChange(dataUrl: string | null): void;
  className?: string | undefined;
}

interface Point {
  x: number;
  y: number;
}

interface Stroke {
  pointerId: number;
  /** Where the next curve piece starts: the midpoint the last one ended on. */
  start: Point;
  previous: Point;
}

/** The width of a stroke piece at a pointer's pressure. */
export function strokeWidth(penWidth: number, pressure: number): number {
  const reported = Number.isFinite(pressure) && pressure > 0 ? pressure : DEFAULT_PRESSURE;
  return Math.max(1, penWidth * (0.5 + reported * 0.8));
}

function pointIn(canvas: HTMLCanvasElement, event: ReactPointerEvent): Point {
  const box = canvas.getBoundingClientRect();
  return { x: event.clientX - box.left, y: event.clientY - box.top };
}

export function SignaturePad({ penColor = "#1a1a1a", penWidth = 2, onChange, className }: SignaturePadProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const strokeRef = useRef<Stroke | null>(null);
  const [hasStrokes, setHasStrokes] = useState(false);

  // The pixel size follows the CSS size at the display's ratio; a resize starts a blank surface.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (canvas === null) return;
    let measured = { width: -1, height: -1 };
    const fit = () => {
      const box = canvas.getBoundingClientRect();
      if (box.width === measured.width && box.height === measured.height) return;
      measured = { width: box.width, height: box.height };
      const ratio = window.devicePixelRatio || 1;
      // Setting the size also erases the surface and resets the context.
      canvas.width = Math.round(box.width * ratio);
      canvas.height = Math.round(box.height * ratio);
      canvas.getContext("2d")?.setTransform(ratio, 0, 0, ratio, 0, 0);
      strokeRef.current = null;
      setHasStrokes(false);
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(canvas);
    return () => observer.disconnect();
  }, []);

  const handlePointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (event.pointerType === "mouse" && event.button !== 0) return;
    const canvas = event.currentTarget;
    const context = canvas.getContext("2d");
    if (context === null) return;
    event.preventDefault();
    canvas.setPointerCapture?.(event.pointerId);
    const point = pointIn(canvas, event);
    strokeRef.current = { pointerId: event.pointerId, start: point, previous: point };
    context.fillStyle = penColor;
    context.beginPath();
    context.arc(point.x, point.y, penWidth / 2, 0, Math.PI * 2);
    context.fill();
  };

  const handlePointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const stroke = strokeRef.current;
    if (stroke === null || stroke.pointerId !== event.pointerId) return;
    const context = event.currentTarget.getContext("2d");
    if (context === null) return;
    const point = pointIn(event.currentTarget, event);
    const middle = { x: (stroke.previous.x + point.x) / 2, y: (stroke.previous.y + point.y) / 2 };
    context.strokeStyle = penColor;
    context.lineWidth = strokeWidth(penWidth, event.pressure);
    context.lineCap = "round";
    context.lineJoin = "round";
    context.beginPath();
    context.moveTo(stroke.start.x, stroke.start.y);
    context.quadraticCurveTo(stroke.previous.x, stroke.previous.y, middle.x, middle.y);
    context.stroke();
    stroke.start = middle;
    stroke.previous = point;
  };

  const handlePointerEnd = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const stroke = strokeRef.current;
    if (stroke === null || stroke.pointerId !== event.pointerId) return;
    strokeRef.current = null;
    const canvas = event.currentTarget;
    if (canvas.hasPointerCapture?.(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
    setHasStrokes(true);
    onChange(canvas.toDataURL("image/png"));
  };

  const clear = useCallback(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext("2d");
    if (canvas && context) {
      context.save();
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.restore();
    }
    strokeRef.current = null;
    setHasStrokes(false);
    onChange(null);
  }, [onChange]);

  return (
    <div data-slot="signature-pad" className={cn("flex flex-col gap-1.5", className)}>
      <div className="relative overflow-hidden rounded-(--radius-control) border border-(--border-control) bg-white">
        <canvas
          ref={canvasRef}
          aria-label={SIGNATURE_PAD_LABEL}
          data-has-strokes={hasStrokes || undefined}
          className="block w-full cursor-crosshair touch-none"
          style={{ height: SIGNATURE_PAD_HEIGHT_PX }}
          onPointerDown={handlePointerDown}
          onPointerMove={handlePointerMove}
          onPointerUp={handlePointerEnd}
          onPointerCancel={handlePointerEnd}
        />
        {hasStrokes ? null : (
          <span
            aria-hidden="true"
            className="pointer-events-none absolute inset-0 flex items-center justify-center text-xs text-neutral-400 select-none"
          >
            Draw your signature here
          </span>
        )}
      </div>
      <div className="flex justify-end">
        <Button type="button" size="sm" variant="ghost" disabled={!hasStrokes} onClick={clear}>
          Clear
        </Button>
      </div>
    </div>
  );
}
