// Draws a signature and places it on pages of the selected PDF; the export stamps each placement.
import { SignatureIcon, XIcon } from "lucide-react";
import type { ReactNode } from "react";

import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { ScrollArea } from "@/components/ui/scroll-area";
import { Slider } from "@/components/ui/slider";
import { cn } from "@/lib/utils";

import { SignaturePad } from "./signature-pad";
import { useSignatureStore, type SignaturePlacementControls } from "./signature-store";

export const SIGNATURE_PEN_WIDTH = 2.5;

export interface SignaturePanelProps {
  selectedSourceId: string | null;
  /** One more than the highest page index of each source among the workspace's pages. */
  pageCountBySourceId: ReadonlyMap<string, number>;
  /** Not shown; kept for the placement's context. */
  sourceName?: string | undefined;
  /** Called with the undo label before a placement is added or removed. */
  onBeforePlacementChange?(label: string): void;
  className?: string | undefined;
}

type PercentControl = "xPercent" | "yPercent" | "widthPercent";

const PERCENT_SLIDERS: ReadonlyArray<{ key: PercentControl; label: string; min: number; max: number }> = [
  { key: "xPercent", label: "Left offset", min: 0, max: 75 },
  { key: "yPercent", label: "Top offset", min: 0, max: 90 },
  { key: "widthPercent", label: "Width", min: 5, max: 60 },
];

/** The one-based page a placement goes on: the chosen page, kept within the source's pages. */
export function clampPageNumber(pageNumber: number, pageCount: number): number {
  return Math.min(Math.max(1, Math.round(pageNumber)), Math.max(1, pageCount));
}

function firstValue(value: number | readonly number[]): number {
  return Array.isArray(value) ? (value[0] as number) : (value as number);
}

function ControlSlider({
  label,
  shown,
  min,
  max,
  value,
  onChange,
}: {
  label: string;
  shown: ReactNode;
  min: number;
  max: number;
  value: number;
  onChange(value: number): void;
}) {
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-center justify-between text-xs">
        <span className="text-(color:--text-secondary)">{label}</span>
        <span className="text-(color:--text-primary) tabular-nums">{shown}</span>
      </div>
      <Slider aria-label={label} min={min} max={max} step={1} value={[value]} onValueChange={(next) => onChange(firstValue(next))} />
    </div>
  );
}

function PlacementControls({
  controls,
  pageCount,
  canPlace,
  onChange,
  onPlace,
}: {
  controls: SignaturePlacementControls;
  pageCount: number;
  canPlace: boolean;
  onChange(controls: Partial<SignaturePlacementControls>): void;
  onPlace(): void;
}) {
  const pageNumber = clampPageNumber(controls.pageNumber, pageCount);
  return (
    <>
      <ControlSlider
        label="Page"
        shown={`${pageNumber} / ${pageCount}`}
        min={1}
        max={Math.max(1, pageCount)}
        value={pageNumber}
        onChange={(value) => onChange({ pageNumber: value })}
      />
      {PERCENT_SLIDERS.map(({ key, label, min, max }) => (
        <ControlSlider
          key={key}
          label={label}
          shown={`${controls[key]}%`}
          min={min}
          max={max}
          value={controls[key]}
          onChange={(value) => onChange({ [key]: value })}
        />
      ))}
      <Button type="button" size="sm" disabled={!canPlace} onClick={onPlace}>
        Place on Page {pageNumber}
      </Button>
    </>
  );
}

export function SignaturePanel({ selectedSourceId, pageCountBySourceId, onBeforePlacementChange, className }: SignaturePanelProps) {
  const currentDataUrl = useSignatureStore((state) => state.currentDataUrl);
  const placements = useSignatureStore((state) => state.placements);
  const controls = useSignatureStore((state) => state.controls);
  const { setSignature, setControls, addPlacement, removePlacement, clearSource } = useSignatureStore.getState();

  const pageCount = selectedSourceId === null ? 0 : (pageCountBySourceId.get(selectedSourceId) ?? 0);
  const placed = selectedSourceId === null ? [] : placements.filter((placement) => placement.sourceId === selectedSourceId);
  const canPlace = currentDataUrl !== null && selectedSourceId !== null && pageCount > 0;

  const place = () => {
    if (currentDataUrl === null || selectedSourceId === null || pageCount <= 0) return;
    onBeforePlacementChange?.("place signature");
    addPlacement({
      sourceId: selectedSourceId,
      pageIndex: clampPageNumber(controls.pageNumber, pageCount) - 1,
      xPercent: controls.xPercent,
      yPercent: controls.yPercent,
      widthPercent: controls.widthPercent,
      imageDataUrl: currentDataUrl,
    });
  };

  const removeAll = () => {
    if (selectedSourceId === null) return;
    onBeforePlacementChange?.("remove all signatures");
    clearSource(selectedSourceId);
  };

  return (
    <section aria-label="E-Sign" data-slot="signature-panel" className={cn("flex h-[26rem] shrink-0 flex-col", className)}>
      <ScrollArea className="min-h-0 flex-1" viewportClassName="flex flex-col gap-3 px-3 py-2">
        <header className="flex items-center gap-2">
          <SignatureIcon aria-hidden="true" className="size-4 text-(color:--text-secondary)" />
          <h2 className="text-xs font-semibold text-(color:--text-primary)">E-Sign</h2>
          {placed.length > 0 ? <Badge data-slot="placement-count">{placed.length}</Badge> : null}
        </header>
        <SignaturePad penWidth={SIGNATURE_PEN_WIDTH} onChange={setSignature} />
        <Card aria-label="Placement" role="group" className="gap-3 px-3 py-3">
          <div className="text-xs font-semibold text-(color:--text-primary)">Placement</div>
          {selectedSourceId !== null && pageCount > 0 ? (
            <PlacementControls controls={controls} pageCount={pageCount} canPlace={canPlace} onChange={setControls} onPlace={place} />
          ) : (
            <p className="text-xs text-(color:--text-tertiary)">
              {selectedSourceId === null ? "Select a PDF source to place" : "No pages available"}
            </p>
          )}
        </Card>
        {placed.length > 0 ? (
          <div data-slot="signature-placements" className="flex flex-col gap-1.5">
            <div className="flex items-center justify-between text-xs">
              <span className="font-semibold text-(color:--text-primary)">Placed ({placed.length})</span>
              <Button type="button" size="sm" variant="link" onClick={removeAll}>
                Remove all
              </Button>
            </div>
            <ul className="flex flex-col gap-1">
              {placed.map((placement) => (
                <li key={placement.id} className="flex items-center gap-2 rounded-(--radius-control) border border-(--border-hairline) p-1.5">
                  <img src={placement.imageDataUrl} alt="Signature" className="h-8 w-16 shrink-0 rounded-sm bg-white object-contain" />
                  <div className="min-w-0 flex-1 text-xs">
                    <div className="text-(color:--text-primary)">Page {placement.pageIndex + 1}</div>
                    <div className="text-(color:--text-tertiary) tabular-nums">
                      {placement.xPercent}% / {placement.yPercent}%
                    </div>
                  </div>
                  <Button
                    type="button"
                    size="icon"
                    variant="ghost"
                    aria-label="Remove signature"
                    title="Remove signature"
                    onClick={() => {
                      onBeforePlacementChange?.("remove signature");
                      removePlacement(placement.id);
                    }}
                  >
                    <XIcon aria-hidden="true" />
                  </Button>
                </li>
              ))}
            </ul>
          </div>
        ) : null}
      </ScrollArea>
    </section>
  );
}
