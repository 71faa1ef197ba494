import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, test } from "vitest";

import { Alert, AlertAction, AlertDescription, AlertTitle } from "./alert";
import { Badge } from "./badge";
import { Button } from "./button";
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from "./card";
import { Checkbox } from "./checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, DialogTrigger } from "./dialog";
import { Input } from "./input";
import { Label } from "./label";
import { Popover, PopoverContent, PopoverDescription, PopoverHeader, PopoverTitle, PopoverTrigger } from "./popover";
import { Separator } from "./separator";
import { Sheet, SheetContent, SheetDescription, SheetFooter, SheetHeader, SheetTitle, SheetTrigger } from "./sheet";
import { Skeleton } from "./skeleton";
import { Switch } from "./switch";
import { ToggleGroup, ToggleGroupItem } from "./toggle-group";

type Expected = Record<string, Record<string, string | null>>;

// Each case renders a component with no optional props and lists every part it must mark.
const cases: [string, () => ReactNode, Expected][] = [
  ["Button", () => <Button>Save</Button>, { button: { "data-variant": "default", "data-size": "default" } }],
  [
    "Alert",
    () => (
      <Alert>
        <AlertTitle>Saved</AlertTitle>
        <AlertDescription>All pages were written.</AlertDescription>
        <AlertAction>Undo</AlertAction>
      </Alert>
    ),
    {
      alert: { role: "alert", "data-variant": "default" },
      "alert-title": {},
      "alert-description": {},
      "alert-action": {},
    },
  ],
  [
    "Card",
    () => (
      <Card>
        <CardHeader>
          <CardTitle>Title</CardTitle>
          <CardDescription>Description</CardDescription>
        </CardHeader>
        <CardContent>Content</CardContent>
        <CardFooter>Footer</CardFooter>
      </Card>
    ),
    { card: {}, "card-header": {}, "card-title": {}, "card-description": {}, "card-content": {}, "card-footer": {} },
  ],
  ["Checkbox", () => <Checkbox defaultChecked aria-label="Keep history" />, { checkbox: {}, "checkbox-indicator": {} }],
  ["Switch", () => <Switch aria-label="Liquid Glass" />, { switch: { "data-size": "default" }, "switch-thumb": {} }],
  [
    "ToggleGroup",
    () => (
      <ToggleGroup type="single" aria-label="View">
        <ToggleGroupItem value="grid">Grid</ToggleGroupItem>
      </ToggleGroup>
    ),
    {
      "toggle-group": {
        role: "toolbar",
        "data-variant": "default",
        "data-size": "default",
        "data-spacing": "0",
        "data-orientation": "horizontal",
      },
      "toggle-group-item": { "data-variant": "default", "data-size": "default", "data-spacing": "0" },
    },
  ],
  ["Badge", () => <Badge>Beta</Badge>, { badge: { "data-variant": "default" } }],
  ["Input", () => <Input aria-label="Name" />, { input: { type: "text" } }],
  ["Label", () => <Label>Name</Label>, { label: {} }],
  ["Skeleton", () => <Skeleton />, { skeleton: {} }],
  ["Separator", () => <Separator />, { separator: { role: "separator", "data-orientation": "horizontal" } }],
  [
    "Dialog",
    () => (
      <Dialog defaultOpen>
        <DialogTrigger>Open</DialogTrigger>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Title</DialogTitle>
            <DialogDescription>Description</DialogDescription>
          </DialogHeader>
          <DialogFooter>Footer</DialogFooter>
        </DialogContent>
      </Dialog>
    ),
    {
      "dialog-trigger": {},
      "dialog-portal": {},
      "dialog-overlay": {},
      "dialog-content": { role: "dialog" },
      "dialog-header": {},
      "dialog-title": {},
      "dialog-description": {},
      "dialog-footer": {},
      "dialog-close": { "aria-label": "Close dialog", "data-variant": "ghost", "data-size": "sm" },
    },
  ],
  [
    "Sheet",
    () => (
      <Sheet defaultOpen>
        <SheetTrigger>Open</SheetTrigger>
        <SheetContent>
          <SheetHeader>
            <SheetTitle>Title</SheetTitle>
            <SheetDescription>Description</SheetDescription>
          </SheetHeader>
          <SheetFooter>Footer</SheetFooter>
        </SheetContent>
      </Sheet>
    ),
    {
      "sheet-trigger": {},
      "sheet-portal": {},
      "sheet-overlay": {},
      "sheet-content": { role: "dialog", "data-side": "right" },
      "sheet-header": {},
      "sheet-title": {},
      "sheet-description": {},
      "sheet-footer": {},
      "sheet-close": { "aria-label": null },
    },
  ],
  [
    "Popover",
    () => (
      <Popover defaultOpen>
        <PopoverTrigger>Open</PopoverTrigger>
        <PopoverContent>
          <PopoverHeader>
            <PopoverTitle>Title</PopoverTitle>
            <PopoverDescription>Description</PopoverDescription>
          </PopoverHeader>
        </PopoverContent>
      </Popover>
    ),
    {
      "popover-trigger": {},
      "popover-content": { "data-side": "bottom", "data-align": "center" },
      "popover-header": {},
      "popover-title": {},
      "popover-description": {},
    },
  ],
];

describe("part markers and defaults", () => {
  test.each(cases)("%s", (_name, ui, expected) => {
    render(ui());
    for (const [slot, attributes] of Object.entries(expected)) {
      const parts = document.querySelectorAll(`[data-slot="${slot}"]`);
      expect(parts, slot).toHaveLength(1);
      for (const [attribute, value] of Object.entries(attributes)) {
        expect(parts[0]?.getAttribute(attribute), `${slot} ${attribute}`).toBe(value);
      }
    }
  });
});
