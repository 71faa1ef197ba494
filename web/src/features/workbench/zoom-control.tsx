import { MinusIcon, PlusIcon, ScanIcon } from "lucide-react";

import { Button } from "@/components/ui/button";
import { Slider } from "@/components/ui/slider";
import { cn } from "@/lib/utils";

export interface ZoomControlProps {
  percent: number;
  min: number;
  max: number;
  fitActive: boolean;
  onFit(): void;
  onPercentChange(percent: number): void;
  onPercentCommit?(): void;
  step?: number;
  className?: string | undefined;
}

const RESET_PERCENT = 100;

/** Fit, zoom out, a slider, zoom in and the percent that resets to 100 %. */
export function ZoomControl({
  percent,
  min,
  max,
  fitActive,
  onFit,
  onPercentChange,
  onPercentCommit,
  step = 10,
  className,
}: ZoomControlProps) {
  const limit = (value: number) => Math.min(max, Math.max(min, value));
  const rounded = Math.round(percent);

  const stepBy = (delta: number) => {
    const next = limit(rounded + delta);
    if (next === percent) return;
    onPercentChange(next);
    onPercentCommit?.();
  };

  const reset = () => {
    const next = limit(RESET_PERCENT);
    if (next === percent) return;
    onPercentChange(next);
    onPercentCommit?.();
  };

  return (
    <div data-shortcut-opt-out="true" data-slot="zoom-control" className={cn("flex items-center gap-1", className)}>
      <Button
        type="button"
        size="sm"
        variant={fitActive ? "secondary" : "ghost"}
        aria-pressed={fitActive}
        data-active={fitActive || undefined}
        data-shortcut-opt-out="true"
        onClick={onFit}
      >
        <ScanIcon aria-hidden="true" />
        Fit
      </Button>
      <Button
        type="button"
        size="icon"
        variant="ghost"
        aria-label="Zoom out"
        title="Zoom out"
        data-shortcut-opt-out="true"
        disabled={percent <= min}
        onClick={() => stepBy(-step)}
      >
        <MinusIcon aria-hidden="true" />
      </Button>
      <Slider
        aria-label="Zoom"
        className="w-28"
        min={min}
        max={max}
        step={1}
        value={percent}
        onValueChange={(value) => onPercentChange(Array.isArray(value) ? (value[0] ?? min) : (value as number))}
        onValueCommitted={() => onPercentCommit?.()}
      />
      <Button
        type="button"
        size="icon"
        variant="ghost"
        aria-label="Zoom in"
        title="Zoom in"
        data-shortcut-opt-out="true"
        disabled={percent >= max}
        onClick={() => stepBy(step)}
      >
        <PlusIcon aria-hidden="true" />
      </Button>
      <Button
        type="button"
        size="sm"
        variant="ghost"
        aria-label="Reset to 100%"
        title="Reset to 100%"
        data-shortcut-opt-out="true"
        className="min-w-12 tabular-nums"
        disabled={rounded === RESET_PERCENT}
        onClick={reset}
      >
        {rounded}%
      </Button>
    </div>
  );
}
