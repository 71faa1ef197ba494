import { MinusIcon, PlusIcon, ScanIcon } from "lucide-react";
import type { ReactNode } from "react";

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

/** An icon button whose label is also its hover text; kept out of the workspace's shortcuts. */
export function StepButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick(): void; children: ReactNode }) {
  return (
    <Button type="button" size="icon" variant="ghost" aria-label={label} title={label} data-shortcut-opt-out="true" disabled={disabled} onClick={onClick}>
      {children}
    </Button>
  );
}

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

  // One step: a change, then its commit; nothing when it would not move.
  const goTo = (target: number) => {
    const next = limit(target);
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
      <StepButton label="Zoom out" disabled={percent <= min} onClick={() => goTo(rounded - step)}>
        <MinusIcon aria-hidden="true" />
      </StepButton>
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
      <StepButton label="Zoom in" disabled={percent >= max} onClick={() => goTo(rounded + step)}>
        <PlusIcon aria-hidden="true" />
      </StepButton>
      <Button
        type="button"
        size="sm"
        variant="ghost"
        aria-label="Reset to 100%"
        title="Reset to 100%"
        data-shortcut-opt-out="true"
        className="min-w-12 tabular-nums"
        disabled={rounded === RESET_PERCENT}
        onClick={() => goTo(RESET_PERCENT)}
      >
        {rounded}%
      </Button>
    </div>
  );
}
