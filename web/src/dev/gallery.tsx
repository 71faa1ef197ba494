import type { ImageOptimizationPreset } from "@dralixcom/vorlane-contracts";
import { ArrowRightIcon, DownloadIcon, FileTextIcon, GridIcon, ListIcon, PinIcon, SettingsIcon, UploadIcon } from "lucide-react";
import { useLayoutEffect, useState, type ReactNode } from "react";

import { Badge as GlassBadge, FileWell, ListRow } from "@/components/liquid-glass";
import { Alert, AlertAction, AlertDescription, AlertTitle } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from "@/components/ui/card";
import { Checkbox } from "@/components/ui/checkbox";
import { ConfirmDialog } from "@/components/ui/confirm-dialog";
import { DesktopButton } from "@/components/ui/desktop-button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
} from "@/components/ui/dialog";
import { EmptyState } from "@/components/ui/empty-state";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import {
  Popover,
  PopoverContent,
  PopoverDescription,
  PopoverHeader,
  PopoverTitle,
  PopoverTrigger,
} from "@/components/ui/popover";
import { Separator } from "@/components/ui/separator";
import { Sheet, SheetContent, SheetDescription, SheetFooter, SheetHeader, SheetTitle, SheetTrigger } from "@/components/ui/sheet";
import { Skeleton } from "@/components/ui/skeleton";
import { Switch } from "@/components/ui/switch";
import { ToggleGroup, ToggleGroupItem } from "@/components/ui/toggle-group";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/components/ui/tooltip";
import { OutputCard, SaveModeToggle } from "@/features/export/export-action-cards";
import { ExportActionChooser, ExportRunBar } from "@/features/export/export-action-panel";
import {
  HOME_EXPORT_ACTIONS,
  resolveExportActions,
  type ExportActionCardModel,
  type ExportImageFormat,
} from "@/features/export/export-actions";
import { resolveWorkspaceExportActions } from "@/features/export/export-action-tray";
import { ExportDialogContent } from "@/features/export/export-dialog-content";
import { applyMaterial, type AppMaterial } from "@/lib/material";
import { applyTheme } from "@/lib/theme";
import { applyWallpaper, type AppWallpaper } from "@/lib/wallpaper";

export const GALLERY_OVERLAYS = ["none", "dialog", "sheet", "popover", "tooltip", "confirm", "export"] as const;
export type GalleryOverlay = (typeof GALLERY_OVERLAYS)[number];

export interface GalleryProps {
  theme?: "light" | "dark";
  material?: AppMaterial;
  wallpaper?: AppWallpaper;
  /** One overlay to show open, for screenshots. */
  overlay?: GalleryOverlay;
  /** A registered PDF whose first page the export surface's output card previews. */
  exportPreviewSourceId?: string;
}

const BUTTON_VARIANTS = ["default", "secondary", "outline", "ghost", "link", "destructive"] as const;
const BUTTON_SIZES = ["default", "sm", "lg"] as const;
const BADGE_VARIANTS = ["default", "primary", "secondary", "outline", "success", "warning", "destructive"] as const;
const ALERT_VARIANTS = ["default", "destructive", "success", "warning"] as const;
const GLASS_TONES = ["neutral", "accent", "success", "danger", "warning"] as const;

/** Marks the root like the root layout would, and puts the previous marks back on unmount. */
function useRootMarks(theme: "light" | "dark", material: AppMaterial, wallpaper: AppWallpaper) {
  useLayoutEffect(() => {
    const root = document.documentElement;
    const previous = {
      dark: root.classList.contains("dark"),
      material: root.getAttribute("data-material"),
      wallpaper: root.getAttribute("data-wallpaper"),
    };
    applyTheme(theme);
    applyMaterial(material);
    applyWallpaper(wallpaper);
    return () => {
      root.classList.toggle("dark", previous.dark);
      if (previous.material === null) root.removeAttribute("data-material");
      else root.setAttribute("data-material", previous.material);
      if (previous.wallpaper === null) root.removeAttribute("data-wallpaper");
      else root.setAttribute("data-wallpaper", previous.wallpaper);
    };
  }, [theme, material, wallpaper]);
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section data-gallery-section={title} className="flex flex-col gap-3">
      <h2 className="editorial-kicker">{title}</h2>
      <div className="flex flex-wrap items-start gap-3">{children}</div>
    </section>
  );
}

function StyleClasses() {
  return (
    <>
      <Section title="Glass classes">
        <div className="gl-bar flex items-center gap-2 px-3 py-2">
          <button type="button" className="gl-icon-btn" aria-label="Settings">
            <SettingsIcon className="size-4" />
          </button>
          <button type="button" className="gl-icon-btn" aria-pressed="true" aria-label="Pinned">
            <PinIcon className="size-4" />
          </button>
          <button type="button" className="gl-icon-btn" data-active="true" aria-label="Active">
            <UploadIcon className="size-4" />
          </button>
          <button type="button" className="gl-icon-btn" disabled aria-label="Disabled">
            <UploadIcon className="size-4" />
          </button>
          <button type="button" className="gl-icon-btn-ghost" aria-label="Ghost">
            <SettingsIcon className="size-4" />
          </button>
          <div className="gl-seg">
            <button type="button" className="gl-seg-item" aria-pressed="true" aria-label="Grid">
              <GridIcon className="size-4" />
            </button>
            <button type="button" className="gl-seg-item" aria-pressed="false" aria-label="List">
              <ListIcon className="size-4" />
            </button>
            <button type="button" className="gl-seg-item" disabled aria-label="Disabled">
              <ListIcon className="size-4" />
            </button>
          </div>
        </div>
        <div className="gl-panel p-4">gl-panel</div>
        <div className="gl-card p-4">gl-card</div>
        <div className="gl-control px-3 py-2">gl-control</div>
        <div className="workbench-beta-panel p-4">workbench-beta-panel</div>
      </Section>

      <Section title="Home drop zone">
        <div className="w-96">
          <button type="button" className="gl-home-drop flex flex-col items-center gap-2">
            <UploadIcon className="size-6 text-(color:--accent)" />
            <span className="text-sm font-semibold">Drop PDFs or images</span>
          </button>
        </div>
        <div className="w-96" data-drag-active="true">
          <button type="button" className="gl-home-drop flex flex-col items-center gap-2">
            <span className="text-sm font-semibold">While dragging</span>
          </button>
        </div>
        <div className="relative h-64 w-96 overflow-hidden rounded-(--radius-card)">
          <div className="drop-overlay">
            <div className="drop-overlay__frame" />
            <div className="drop-overlay__card">
              <div className="drop-overlay__icon">
                <UploadIcon className="size-7" />
              </div>
              <span className="text-sm font-semibold">Drop to add</span>
            </div>
          </div>
        </div>
      </Section>

      <Section title="Action buttons and segments">
        <button type="button" className="btn btn-primary">
          Arrange <ArrowRightIcon className="arrow size-4" />
        </button>
        <button type="button" className="btn btn-ghost">
          Open files
        </button>
        <button type="button" className="btn btn-primary btn-lg">
          Export
        </button>
        <button type="button" className="btn btn-ghost" disabled>
          Disabled
        </button>
        <div className="seg w-72">
          <button type="button" className="on">
            PDF
          </button>
          <button type="button">PNG</button>
          <button type="button">JPEG</button>
        </div>
      </Section>

      <Section title="Small classes">
        <div className="page-thumb">
          <span className="corner" />
        </div>
        <div className="page-thumb h-20 w-16" />
        <span className="status-dot" />
        <div className="rise gl-card px-3 py-2">rise</div>
        <div className="pane h-20 w-48 gl-card p-2">
          <div className="h-48">A scrolling pane with thin scroll bars.</div>
        </div>
        <div className="file-row rounded-(--radius-card) px-3 py-2">
          file-row <span className="file-meta">1,024 KB</span>
        </div>
        <span className="font-mono">0123456789</span>
      </Section>

      <Section title="Error screen type">
        <div className="editorial-paper flex max-w-md flex-col gap-2">
          <span className="editorial-flag">§ Flag</span>
          <span className="editorial-kicker">Error</span>
          <h1 className="editorial-h1">Something went wrong</h1>
          <p className="editorial-body">The application failed to load.</p>
          <p className="editorial-caption">A caption under the body text.</p>
          <a href="#gallery">A link</a>
        </div>
      </Section>
    </>
  );
}

function Kit({ overlay }: { overlay: GalleryOverlay }) {
  return (
    <>
      <Section title="Button">
        {BUTTON_SIZES.map((size) => (
          <div key={size} className="flex flex-wrap items-center gap-2">
            {BUTTON_VARIANTS.map((variant) => (
              <Button key={variant} variant={variant} size={size}>
                {variant}
              </Button>
            ))}
            <Button size="icon" variant="secondary" aria-label="Settings">
              <SettingsIcon />
            </Button>
            <Button size={size} disabled>
              Disabled
            </Button>
          </div>
        ))}
        <Button asChild variant="secondary">
          <a href="#gallery">A link as a button</a>
        </Button>
        <DesktopButton variant="secondary">DesktopButton</DesktopButton>
      </Section>

      <Section title="ToggleGroup">
        <ToggleGroup type="single" defaultValue="grid" aria-label="View">
          <ToggleGroupItem value="grid" aria-label="Grid">
            <GridIcon />
          </ToggleGroupItem>
          <ToggleGroupItem value="list" aria-label="List">
            <ListIcon />
          </ToggleGroupItem>
        </ToggleGroup>
        <ToggleGroup type="single" variant="outline" defaultValue="light" aria-label="Theme">
          <ToggleGroupItem value="system">System</ToggleGroupItem>
          <ToggleGroupItem value="light">Light</ToggleGroupItem>
          <ToggleGroupItem value="dark">Dark</ToggleGroupItem>
        </ToggleGroup>
        <ToggleGroup type="multiple" size="sm" spacing={1} defaultValue={["a"]} aria-label="Spaced">
          <ToggleGroupItem value="a">
            <PinIcon data-icon="inline-start" /> Pinned
          </ToggleGroupItem>
          <ToggleGroupItem value="b">Recent</ToggleGroupItem>
          <ToggleGroupItem value="c" disabled>
            Disabled
          </ToggleGroupItem>
        </ToggleGroup>
        <ToggleGroup type="single" size="lg" orientation="vertical" defaultValue="one" aria-label="Vertical">
          <ToggleGroupItem value="one">One</ToggleGroupItem>
          <ToggleGroupItem value="two">Two</ToggleGroupItem>
        </ToggleGroup>
      </Section>

      <Section title="Form controls">
        <div className="flex items-center gap-2">
          <Switch defaultChecked aria-label="On" />
          <Switch aria-label="Off" />
          <Switch size="sm" defaultChecked aria-label="Small" />
          <Switch disabled aria-label="Disabled" />
        </div>
        <div className="flex items-center gap-3">
          <Checkbox defaultChecked aria-label="Checked" />
          <Checkbox aria-label="Unchecked" />
          <Checkbox aria-invalid aria-label="Invalid" />
          <Checkbox aria-invalid defaultChecked aria-label="Invalid, checked" />
          <Checkbox disabled aria-label="Disabled" />
        </div>
        <div className="flex w-64 flex-col gap-2">
          <Label htmlFor="gallery-name">File name</Label>
          <Input id="gallery-name" placeholder="Untitled.pdf" />
          <Input disabled placeholder="Disabled" />
        </div>
      </Section>

      <Section title="Badge">
        {BADGE_VARIANTS.map((variant) => (
          <Badge key={variant} variant={variant}>
            {variant}
          </Badge>
        ))}
      </Section>

      <Section title="Alert">
        <div className="flex w-full max-w-xl flex-col gap-2">
          {ALERT_VARIANTS.map((variant) => (
            <Alert key={variant} variant={variant}>
              <AlertTitle>{variant} alert</AlertTitle>
              <AlertDescription>Something happened that you may want to know about.</AlertDescription>
              <AlertAction>
                <Button size="sm" variant="secondary">
                  Undo
                </Button>
              </AlertAction>
            </Alert>
          ))}
        </div>
      </Section>

      <Section title="Card, separator, skeleton">
        <Card className="w-72">
          <CardHeader>
            <CardTitle>Quarterly report</CardTitle>
            <CardDescription>12 pages, 2 files</CardDescription>
          </CardHeader>
          <CardContent>
            <Separator />
          </CardContent>
          <CardFooter className="gap-2">
            <Button size="sm">Open</Button>
            <Separator orientation="vertical" className="h-5" />
            <Button size="sm" variant="ghost">
              Remove
            </Button>
          </CardFooter>
        </Card>
        <div className="flex w-48 flex-col gap-2">
          <Skeleton className="h-4 w-full" />
          <Skeleton className="h-4 w-2/3" />
          <Skeleton className="h-24 w-full" />
        </div>
      </Section>

      <Section title="Overlays">
        <TooltipProvider>
          <Tooltip defaultOpen={overlay === "tooltip"}>
            <TooltipTrigger render={<Button variant="secondary" />}>Tooltip</TooltipTrigger>
            <TooltipContent>Settings (Ctrl+,)</TooltipContent>
          </Tooltip>
        </TooltipProvider>
        <Popover defaultOpen={overlay === "popover"}>
          <PopoverTrigger render={<Button variant="secondary" />}>Popover</PopoverTrigger>
          <PopoverContent>
            <PopoverHeader>
              <PopoverTitle>Page actions</PopoverTitle>
              <PopoverDescription>Rotate, exclude or remove the selected pages.</PopoverDescription>
            </PopoverHeader>
            <Button size="sm">Rotate</Button>
          </PopoverContent>
        </Popover>
        <Dialog defaultOpen={overlay === "dialog"}>
          <DialogTrigger render={<Button variant="secondary" />}>Dialog</DialogTrigger>
          <DialogContent>
            <DialogHeader>
              <DialogTitle>Settings</DialogTitle>
              <DialogDescription>Appearance, storage and privacy.</DialogDescription>
            </DialogHeader>
            <div className="flex flex-col gap-3 p-6">
              <Label htmlFor="gallery-glass">Liquid Glass</Label>
              <Switch id="gallery-glass" defaultChecked />
            </div>
            <DialogFooter>
              <Button variant="outline">Cancel</Button>
              <Button>Save</Button>
            </DialogFooter>
          </DialogContent>
        </Dialog>
        <Sheet defaultOpen={overlay === "sheet"}>
          <SheetTrigger render={<Button variant="secondary" />}>Sheet</SheetTrigger>
          <SheetContent>
            <SheetHeader>
              <SheetTitle>Files</SheetTitle>
              <SheetDescription>Sources of this workspace.</SheetDescription>
            </SheetHeader>
            <SheetFooter>
              <Button>Add files</Button>
            </SheetFooter>
          </SheetContent>
        </Sheet>
        <ConfirmDialog
          open={overlay === "confirm"}
          title="Remove this workspace?"
          description="Its source files stay where they are."
          confirmLabel="Remove"
        />
      </Section>
    </>
  );
}

function GlassSurfaces() {
  return (
    <>
      <Section title="Glass badges">
        {GLASS_TONES.map((tone) => (
          <div key={tone} className="flex gap-2">
            <GlassBadge tone={tone}>{tone}</GlassBadge>
            <GlassBadge tone={tone} variant="solid">
              {tone}
            </GlassBadge>
          </div>
        ))}
        <GlassBadge tone="accent" variant="solid">
          <PinIcon className="size-3" /> Pinned
        </GlassBadge>
      </Section>

      <Section title="List rows">
        <div className="flex w-full max-w-md flex-col gap-2">
          <ListRow
            leading={
              <FileWell>
                <FileTextIcon className="size-[15px]" />
              </FileWell>
            }
            title="Quarterly report.pdf"
            subtitle="12 pages · 2.4 MB"
            trailing={<GlassBadge>12 pages</GlassBadge>}
            onClick={() => {}}
          />
          <ListRow
            leading={
              <FileWell tone="success">
                <FileTextIcon className="size-[15px]" />
              </FileWell>
            }
            title="A very long file name that will not fit on one line of this row, so it is cut.pdf"
            subtitle="Exported today"
            selected
          />
          <ListRow title="Framed" subtitle="framed" framed />
          <ListRow title="Framed and selected" framed selected />
        </div>
      </Section>

      <Section title="Empty state">
        <div className="flex h-[420px] w-[440px]">
          <EmptyState
            title="No saved files yet"
            description="Arrange some files and save them to see them here."
            action={<Button>Open files</Button>}
          />
        </div>
      </Section>
    </>
  );
}

const SPLIT_ACTIONS = resolveExportActions({ inputKind: "pdf", fileCount: 1, pageCount: 3 });

const WORKSPACE_ACTIONS = resolveWorkspaceExportActions(3);

/** A dialog's output card: a typed name and, for separate files, the zip or folder choice. */
function DialogOutputCard({
  action,
  separate,
  zipAtFirst,
}: {
  action: ExportActionCardModel;
  separate: boolean;
  zipAtFirst: boolean;
}) {
  const [name, setName] = useState("Quarterly report");
  const [zip, setZip] = useState(zipAtFirst);
  return (
    <OutputCard
      action={action}
      fileCount={2}
      name={name}
      onNameChange={setName}
      nameSuffix={separate ? (zip ? ".zip" : "/") : ".pdf"}
      showSeparateOutputToggle={separate}
      separateAsZip={zip}
      onSeparateAsZipChange={setZip}
    />
  );
}

/** The workspace's Export dialog itself, with the three actions of a three-page workspace. */
function ExportDialogEntry({ open }: { open: boolean }) {
  const [actionId, setActionId] = useState<string>("convert-images");
  const [imageFormat, setImageFormat] = useState<ExportImageFormat>("png");
  const [imageQuality, setImageQuality] = useState<ImageOptimizationPreset>("balanced");
  const action = WORKSPACE_ACTIONS.find((candidate) => candidate.id === actionId) ?? WORKSPACE_ACTIONS[0]!;
  return (
    <Dialog defaultOpen={open}>
      <DialogTrigger render={<Button />}>
        <DownloadIcon />
        Export
      </DialogTrigger>
      <ExportDialogContent
        actions={WORKSPACE_ACTIONS}
        selectedId={actionId}
        onSelectAction={setActionId}
        showImageOptions={actionId === "convert-images"}
        imageFormat={imageFormat}
        onImageFormatChange={setImageFormat}
        imageQuality={imageQuality}
        onImageQualityChange={setImageQuality}
        preview={<DialogOutputCard action={action} separate={action.action === "separate-files"} zipAtFirst />}
        label={action.title}
      />
    </Dialog>
  );
}

/** The export surface as Home and the Export dialog use it, with live local choices. */
function ExportSurface({ previewSourceId, overlay }: { previewSourceId?: string; overlay: GalleryOverlay }) {
  const [homeActionId, setHomeActionId] = useState<string>("pdf-to-images");
  const [imageFormat, setImageFormat] = useState<ExportImageFormat>("png");
  const [imageQuality, setImageQuality] = useState<ImageOptimizationPreset>("balanced");
  const [homeName, setHomeName] = useState("Quarterly report");
  const [homeZip, setHomeZip] = useState(true);
  const [dialogActionId, setDialogActionId] = useState<string>("split");
  const homeAction = SPLIT_ACTIONS.find((action) => action.id === homeActionId) ?? SPLIT_ACTIONS[0]!;
  const dialogAction = HOME_EXPORT_ACTIONS.find((action) => action.id === dialogActionId) ?? HOME_EXPORT_ACTIONS[0]!;
  const homeSeparate = homeAction.intake.action === "separate-files";

  return (
    <Section title="Export action surface">
      <div data-gallery-export="home" className="gl-panel flex w-full max-w-[920px] flex-col overflow-hidden">
        <div className="flex h-[400px] min-h-0">
          <ExportActionChooser
            actions={SPLIT_ACTIONS}
            selectedId={homeActionId}
            onSelectAction={setHomeActionId}
            step={2}
            showImageOptions={homeActionId === "pdf-to-images"}
            imageFormat={imageFormat}
            onImageFormatChange={setImageFormat}
            imageQuality={imageQuality}
            onImageQualityChange={setImageQuality}
          />
          <div className="flex min-w-0 flex-1 items-center justify-center border-l border-(--border-hairline) text-(length:--text-footnote) text-(color:--text-tertiary)">
            Staged files
          </div>
        </div>
        <ExportRunBar
          step={3}
          saveModeToggle={homeSeparate ? <SaveModeToggle separateAsZip={homeZip} onChange={setHomeZip} /> : undefined}
          preview={
            <OutputCard
              action={homeAction}
              fileCount={1}
              previewSourceId={previewSourceId}
              name={homeName}
              onNameChange={setHomeName}
              nameSuffix={homeSeparate ? (homeZip ? ".zip" : "/") : ".pdf"}
            />
          }
          label={homeAction.runLabel}
        />
      </div>

      <div data-gallery-export="dialog" className="gl-panel flex w-[380px] flex-col overflow-hidden">
        <ExportActionChooser
          actions={HOME_EXPORT_ACTIONS.slice(0, 2)}
          selectedId={dialogActionId}
          onSelectAction={setDialogActionId}
          header={false}
          className="w-full"
        />
        <ExportRunBar
          stacked
          icon={DownloadIcon}
          preview={
            <DialogOutputCard action={dialogAction} separate={dialogAction.intake.action === "separate-files"} zipAtFirst={false} />
          }
          label={dialogAction.title}
        />
      </div>

      <div data-gallery-export="states" className="gl-panel flex w-[380px] flex-col overflow-hidden">
        <ExportActionChooser actions={[]} isBusy step={2} className="w-full" />
        <ExportRunBar
          preview={<OutputCard action={HOME_EXPORT_ACTIONS[0]!} fileCount={3} />}
          label="Save one PDF from every staged file, however long this label grows"
          disabled
        />
      </div>

      <ExportDialogEntry open={overlay === "export"} />
    </Section>
  );
}

/** Every surface and kit component on one page, in the theme, material and wallpaper given. */
export function Gallery({
  theme = "light",
  material = "glass",
  wallpaper = "mist",
  overlay = "none",
  exportPreviewSourceId,
}: GalleryProps) {
  useRootMarks(theme, material, wallpaper);

  return (
    <>
      {material === "glass" ? (
        <>
          <div className="gl-wall" aria-hidden="true" />
          <div className="gl-wall-vignette" aria-hidden="true" />
        </>
      ) : null}
      <div id="gallery" className="gl-window relative z-1 flex min-h-screen flex-col">
        <main className="flex flex-col gap-8 p-8">
          <h1 className="text-2xl font-bold tracking-(--ls-title)">Vorlane interface gallery</h1>
          <StyleClasses />
          <Kit overlay={overlay} />
          <GlassSurfaces />
          <ExportSurface previewSourceId={exportPreviewSourceId} overlay={overlay} />
        </main>
      </div>
    </>
  );
}
