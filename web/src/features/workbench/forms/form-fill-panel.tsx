// The selected PDF's text fields and check boxes, with their values as they will be filled at export.
import type { PdfFormField, PdfFormFieldValue, PdfFormFieldValues } from "@dralixcom/vorlane-core";
import { useId } from "react";

import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Input } from "@/components/ui/input";
import { ScrollArea } from "@/components/ui/scroll-area";
import { cn } from "@/lib/utils";

export interface FormFillPanelProps {
  fields: readonly PdfFormField[];
  values: PdfFormFieldValues;
  onFieldChange(name: string, value: PdfFormFieldValue): void;
  /** Called before each change, so the change can be recorded as an undo step. */
  onBeforeFieldChange?(name: string): void;
  onReset?(): void;
  className?: string | undefined;
}

function valueOf(values: PdfFormFieldValues, name: string): PdfFormFieldValue | undefined {
  return Object.hasOwn(values, name) ? values[name] : undefined;
}

function FieldName({ field, htmlFor }: { field: PdfFormField; htmlFor: string }) {
  return (
    <label
      htmlFor={htmlFor}
      title={field.readOnly ? `${field.name} (read-only)` : field.name}
      className={cn("min-w-0 truncate text-xs text-(color:--text-primary)", field.readOnly && "text-(color:--text-tertiary)")}
    >
      {field.name}
      {field.readOnly ? <span className="ml-1 text-(color:--text-tertiary)">(read-only)</span> : null}
    </label>
  );
}

function FieldRow({
  field,
  value,
  onChange,
}: {
  field: PdfFormField;
  value: PdfFormFieldValue | undefined;
  onChange(value: PdfFormFieldValue): void;
}) {
  const id = useId();
  if (field.type === "checkbox") {
    return (
      <li data-field-name={field.name} className="flex items-center gap-2 py-1">
        <Checkbox id={id} checked={value === true} disabled={field.readOnly} onCheckedChange={(checked) => onChange(checked === true)} />
        <FieldName field={field} htmlFor={id} />
      </li>
    );
  }
  return (
    <li data-field-name={field.name} className="flex flex-col gap-1 py-1">
      <FieldName field={field} htmlFor={id} />
      <Input
        id={id}
        className="h-7 text-xs"
        value={typeof value === "string" ? value : ""}
        disabled={field.readOnly}
        onChange={(event) => onChange(event.target.value)}
      />
    </li>
  );
}

export function FormFillPanel({ fields, values, onFieldChange, onBeforeFieldChange, onReset, className }: FormFillPanelProps) {
  const canReset = onReset !== undefined && fields.some((field) => !field.readOnly);

  return (
    <section aria-label="Form Fields" data-slot="form-fill-panel" className={cn("flex h-[13rem] shrink-0 flex-col", className)}>
      <header className="flex items-center gap-2 px-3 pt-2 pb-1">
        <h2 className="text-xs font-semibold text-(color:--text-primary)">Form Fields</h2>
        <Badge>{fields.length}</Badge>
        {canReset ? (
          <Button
            type="button"
            size="sm"
            variant="ghost"
            className="ml-auto"
            title="Reset all fields to original PDF values"
            onClick={onReset}
          >
            Reset
          </Button>
        ) : null}
      </header>
      <ScrollArea className="min-h-0 flex-1" viewportClassName="px-3 pb-2">
        <ul>
          {fields.map((field) => (
            <FieldRow
              key={field.name}
              field={field}
              value={valueOf(values, field.name)}
              onChange={(value) => {
                onBeforeFieldChange?.(field.name);
                onFieldChange(field.name, value);
              }}
            />
          ))}
        </ul>
      </ScrollArea>
    </section>
  );
}
