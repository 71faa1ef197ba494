import { formatFileSize, formatKeybinding, getShortcutTitle } from "@dralixcom/vorlane-core";
import { Link, useLocation, useNavigate, useParams, useSearch } from "@tanstack/react-router";
import {
  ChevronDownIcon,
  ChevronUpIcon,
  FileIcon,
  HouseIcon,
  LayoutGridIcon,
  PanelLeftCloseIcon,
  PanelLeftOpenIcon,
  RotateCcwIcon,
  Rows3Icon,
  SearchIcon,
  SettingsIcon,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, type FocusEvent as ReactFocusEvent, type KeyboardEvent as ReactKeyboardEvent, type ReactElement } from "react";

import { Badge as GlassBadge } from "@/components/liquid-glass";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverTitle, PopoverTrigger } from "@/components/ui/popover";
import { ToggleGroup, ToggleGroupItem } from "@/components/ui/toggle-group";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { HomeViewTabs } from "@/components/home-view-tabs";
import { resolveHomeView } from "@/features/home/home-views";
import { useSettingsDialog } from "@/features/settings/settings-dialog";
import { settingsStore, useSettingsStore } from "@/features/settings/settings-store";
import { useTitleBarExportSlot, useWorkbenchChromeActions } from "@/features/workbench/screen/workbench-chrome";
import { selectHasWorkspaceChanges, useWorkbenchStore } from "@/features/workbench/state/workbench-store";
import { parseWorkspaceSearch } from "@/features/workbench/search/workspace-search";
import { useWorkspaceSearchStore } from "@/features/workbench/search/workspace-search-store";
import { FEATURE_FLAGS } from "@/lib/feature-flags";
import { hasCommandModifier } from "@/lib/keyboard/modifiers";
import { errorFields, logger } from "@/lib/logger";
import { cn } from "@/lib/utils";

/** The bare marker the shell's page script reads: a direct press drags the window, a double click zooms it. */
const DRAG_REGION = { "data-vorlane-drag-region": "" } as const;

// Hints name their shortcut in this system's form: "Ctrl+F", never the macOS signs.
const HINT_PLATFORM = null;

const ORGANISE_DISABLED_HINT = "Add a second page to arrange pages";

type Density = "list" | "grid" | "page";

const DENSITIES: readonly { value: Density; icon: LucideIcon; name: string; hint: string; organises: boolean }[] = [
  { value: "list", icon: Rows3Icon, name: "List view", hint: "List", organises: true },
  { value: "grid", icon: LayoutGridIcon, name: "Grid view", hint: "Grid", organises: true },
  { value: "page", icon: FileIcon, name: "Page view", hint: "Page", organises: false },
];

/** The search values of whichever route is shown; keys of other routes read as absent. */
function useRouteSearch(): Record<string, unknown> {
  return useSearch({ strict: false }) as Record<string, unknown>;
}

/** Whether the workspace chrome shows: a workspace route whose session has files. */
function useShowsWorkspaceControls(): boolean {
  const isWorkspaceRoute = useLocation({ select: (location) => location.pathname.startsWith("/workspace/") });
  const hasFiles = useWorkbenchStore((state) => state.sourceFiles.length > 0);
  return isWorkspaceRoute && hasFiles;
}

function useOrganisingDisabled(): boolean {
  return useWorkbenchStore((state) => state.pages.length < 2);
}

/** The kit's tooltip below a control; the control stays the trigger element itself. */
function WithTooltip({ label, children }: { label: string; children: ReactElement }) {
  return (
    <Tooltip>
      <TooltipTrigger render={children} />
      <TooltipContent side="bottom">{label}</TooltipContent>
    </Tooltip>
  );
}

/** The window's own title bar: its drag handle, the way Home, and the chrome of an open workspace. */
export function TitleBar() {
  const isHomeRoute = useLocation({ select: (location) => location.pathname === "/" });
  const showsWorkspaceControls = useShowsWorkspaceControls();
  const { setSlot } = useTitleBarExportSlot();

  let centre: ReactElement;
  if (showsWorkspaceControls) centre = <WorkspaceTitle />;
  else if (isHomeRoute) {
    centre = (
      <div className="flex justify-center">
        <HomeViewTabs />
      </div>
    );
  } else centre = <div {...DRAG_REGION} data-slot="title-bar-spacer" aria-hidden="true" />;

  return (
    <header
      {...DRAG_REGION}
      data-slot="title-bar"
      className={cn(
        "grid h-(--toolbar-h) shrink-0 grid-cols-[minmax(0,1fr)_auto_minmax(0,1fr)] items-center pr-3",
        // The window buttons sit in the header bar above, so no room is kept for them here.
        "border-b border-(--border-hairline) bg-(image:--sheen-toolbar) pl-3",
      )}
    >
      <div {...DRAG_REGION} data-slot="title-bar-leading" className="flex min-w-0 items-center gap-2 pl-2">
        <HomeNavButton />
        {showsWorkspaceControls ? (
          <>
            <FilesPanelToggle />
            <WorkspaceModeToggle />
            <RestoreButton />
          </>
        ) : null}
      </div>
      {centre}
      <div
        {...DRAG_REGION}
        data-slot="title-bar-trailing"
        className="flex min-w-0 items-center justify-end gap-2 overflow-hidden"
      >
        {showsWorkspaceControls && FEATURE_FLAGS.readerSearch ? <WorkspaceSearchControl /> : null}
        {showsWorkspaceControls ? <div ref={setSlot} data-slot="title-bar-export-slot" className="flex items-center" /> : null}
        <TitleBarActionStrip />
      </div>
    </header>
  );
}

function HomeNavButton() {
  const isHomeRoute = useLocation({ select: (location) => location.pathname === "/" });
  const view = resolveHomeView(useRouteSearch());
  const isActive = isHomeRoute && view === "home";

  return (
    <WithTooltip label="Home">
      <Link
        to="/"
        search={{}}
        // Exact, so the router marks the link current on Home's own section only, as the bar does.
        activeOptions={{ exact: true }}
        aria-label="Home"
        data-active={isActive ? "true" : undefined}
        className="gl-icon-btn"
      >
        <HouseIcon aria-hidden="true" className="size-4" />
      </Link>
    </WithTooltip>
  );
}

function FilesPanelToggle() {
  const isCollapsed = useWorkbenchStore((state) => state.isFilesPanelCollapsed);
  const setFilesPanelCollapsed = useWorkbenchStore((state) => state.setFilesPanelCollapsed);
  const label = isCollapsed ? "Show file list" : "Hide file list";
  const Icon = isCollapsed ? PanelLeftOpenIcon : PanelLeftCloseIcon;

  return (
    <button
      type="button"
      className="gl-icon-btn-ghost"
      aria-label={label}
      title={getShortcutTitle(label, "panel.toggleFiles", HINT_PLATFORM)}
      onClick={() => setFilesPanelCollapsed(!isCollapsed)}
    >
      <Icon aria-hidden="true" className="size-4" />
    </button>
  );
}

function WorkspaceModeToggle() {
  const navigate = useNavigate();
  const { workspaceId } = useParams({ strict: false });
  const mode = parseWorkspaceSearch(useRouteSearch()).mode;
  const organizePageView = useSettingsStore((state) => state.settings.organizePageView);
  const organisingDisabled = useOrganisingDisabled();
  const density: Density = mode === "reading" ? "page" : organizePageView === "list" ? "list" : "grid";

  const choose = (value: string) => {
    if (workspaceId === undefined) return;
    if (value === "page") {
      void navigate({ to: "/workspace/$workspaceId", params: { workspaceId }, search: { mode: "reading" } });
      return;
    }
    // "" is the pressed segment pressed again, which keeps it pressed.
    if ((value !== "list" && value !== "grid") || organisingDisabled) return;
    if (value !== organizePageView) {
      // The layout follows once the core has stored it; a failed save leaves the old layout showing.
      settingsStore
        .getState()
        .saveSettings({ organizePageView: value })
        .catch((error: unknown) => logger.warn("title_bar.organize_view_save_failed", errorFields(error, { value })));
    }
    void navigate({ to: "/workspace/$workspaceId", params: { workspaceId }, search: { mode: "grid" } });
  };

  return (
    <ToggleGroup
      type="single"
      size="sm"
      spacing={1}
      aria-label="Page density"
      value={density}
      onValueChange={choose}
      className="gl-seg"
    >
      {DENSITIES.map(({ value, icon: Icon, name, hint, organises }) => {
        const disabled = organises && organisingDisabled;
        return (
          <ToggleGroupItem
            key={value}
            value={value}
            aria-label={name}
            title={disabled ? ORGANISE_DISABLED_HINT : hint}
            disabled={disabled}
            className="gl-seg-item px-0"
            // The style sheet drops pointer events on a disabled segment; its hint must still show on hover.
            style={disabled ? { pointerEvents: "auto" } : undefined}
          >
            <Icon aria-hidden="true" className="size-4" />
          </ToggleGroupItem>
        );
      })}
    </ToggleGroup>
  );
}

function RestoreButton() {
  const actions = useWorkbenchChromeActions();
  const hasChanges = useWorkbenchStore(selectHasWorkspaceChanges);
  if (!actions || !hasChanges) return null;

  return (
    <WithTooltip label="Restore original page order, rotation, and hidden pages">
      <button
        type="button"
        className="gl-icon-btn"
        aria-label="Restore original pages"
        onClick={() => actions.onResetToOriginal()}
      >
        <RotateCcwIcon aria-hidden="true" className="size-4" />
      </button>
    </WithTooltip>
  );
}

function WorkspaceTitle() {
  const workspaceName = useWorkbenchStore((state) => state.workspaceName);
  const fileCount = useWorkbenchStore((state) => state.sourceFiles.length);
  const totalBytes = useWorkbenchStore((state) => state.sourceFiles.reduce((sum, file) => sum + file.size, 0));

  // The texts are drag handles too; only the name keeps pointer events, for its hover hint.
  return (
    <div
      {...DRAG_REGION}
      data-slot="title-bar-workspace"
      className="flex min-w-0 shrink items-center gap-2.5 overflow-hidden px-2"
    >
      <span
        {...DRAG_REGION}
        title={workspaceName ?? undefined}
        className="min-w-0 truncate text-[15px] font-semibold tracking-[-0.01em] text-(color:--text-primary)"
      >
        {workspaceName ?? "Untitled work"}
      </span>
      {fileCount > 1 ? (
        <GlassBadge tone="accent" variant="solid" className="pointer-events-none">
          +{fileCount - 1}
        </GlassBadge>
      ) : null}
      <span className="pointer-events-none flex shrink-0 items-center gap-1.5 text-[11px] text-(color:--text-tertiary) tabular-nums">
        <span aria-hidden="true">·</span>
        <span>{formatFileSize(totalBytes)}</span>
      </span>
    </div>
  );
}

function WorkspaceSearchControl() {
  const isOpen = useWorkspaceSearchStore((state) => state.isOpen);
  const query = useWorkspaceSearchStore((state) => state.query);
  const isSearching = useWorkspaceSearchStore((state) => state.isSearching);
  const resultCount = useWorkspaceSearchStore((state) => state.results.length);
  const activeIndex = useWorkspaceSearchStore((state) => state.activeIndex);
  const fieldRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!hasCommandModifier(event) || event.key.toLowerCase() !== "f") return;
      // Taken wherever the focus is, text fields included: the page's own find has nothing to offer here.
      event.preventDefault();
      useWorkspaceSearchStore.getState().open();
      requestAnimationFrame(() => fieldRef.current?.focus());
    };
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      useWorkspaceSearchStore.getState().close();
    };
  }, []);

  const onFieldKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    const search = useWorkspaceSearchStore.getState();
    if (search.results.length > 0) search.step(event.shiftKey ? -1 : 1);
    else void search.runSearch();
  };

  // Focus brought in from outside the search (it was just opened) selects the last query, so typing replaces
  // it; coming back from the step buttons leaves the caret alone.
  const onFieldFocus = (event: ReactFocusEvent<HTMLInputElement>) => {
    const from = event.relatedTarget;
    const search = event.currentTarget.closest("[data-slot='popover-content']");
    if (from instanceof Node && search?.contains(from)) return;
    event.currentTarget.select();
  };

  const hasResults = resultCount > 0;
  const showsStatus = query.trim() !== "" && (isSearching || hasResults);

  return (
    <Popover
      open={isOpen}
      onOpenChange={(open) => {
        const search = useWorkspaceSearchStore.getState();
        if (open) search.open();
        else search.close();
      }}
    >
      <WithTooltip label={`Search (${formatKeybinding({ mod: true, key: "f" }, HINT_PLATFORM)})`}>
        <PopoverTrigger
          render={
            <button
              type="button"
              className="gl-icon-btn"
              aria-label="Search text in pages"
              // The sheet's glass button outranks utilities, so the open highlight is set directly.
              style={isOpen ? { background: "var(--accent-wash)", color: "var(--accent)" } : undefined}
            />
          }
        >
          <SearchIcon aria-hidden="true" className="size-4" />
        </PopoverTrigger>
      </WithTooltip>
      <PopoverContent align="end" sideOffset={8} initialFocus={fieldRef} className="w-72 gap-2 p-2">
        <PopoverTitle className="sr-only">Search pages</PopoverTitle>
        <div className="flex items-center gap-1.5">
          <div className="relative min-w-0 flex-1">
            <SearchIcon
              aria-hidden="true"
              className="pointer-events-none absolute top-1/2 left-2.5 size-3.5 -translate-y-1/2 text-muted-foreground"
            />
            <Input
              ref={fieldRef}
              aria-label="Search page text"
              placeholder="Search text in pages"
              value={query}
              onChange={(event) => useWorkspaceSearchStore.getState().setQuery(event.target.value)}
              onKeyDown={onFieldKeyDown}
              onFocus={onFieldFocus}
              className="h-8 rounded-(--radius-md) pl-8 text-[14px]"
            />
          </div>
          {hasResults ? (
            <>
              <MatchStepButton label="Previous match" icon={ChevronUpIcon} direction={-1} disabled={isSearching} />
              <MatchStepButton label="Next match" icon={ChevronDownIcon} direction={1} disabled={isSearching} />
            </>
          ) : null}
        </div>
        {showsStatus ? (
          <Badge
            variant="secondary"
            data-slot="search-status"
            className="h-7 w-fit rounded-(--radius-md) px-2 font-sans text-xs tracking-normal normal-case"
          >
            {isSearching ? "Searching…" : `${activeIndex + 1} / ${resultCount}`}
          </Badge>
        ) : null}
      </PopoverContent>
    </Popover>
  );
}

function MatchStepButton({
  label,
  icon: Icon,
  direction,
  disabled,
}: {
  label: string;
  icon: LucideIcon;
  direction: 1 | -1;
  disabled: boolean;
}) {
  return (
    <Button
      type="button"
      variant="outline"
      size="icon"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={() => useWorkspaceSearchStore.getState().step(direction)}
      className="size-8 shrink-0 rounded-(--radius-md)"
    >
      <Icon aria-hidden="true" />
    </Button>
  );
}

function TitleBarActionStrip() {
  const { openSettings } = useSettingsDialog();
  return (
    <div className="flex items-center gap-2">
      <button type="button" className="gl-icon-btn" aria-label="Settings" title={`Settings (${formatKeybinding({ mod: true, key: "," }, HINT_PLATFORM)})`} onClick={() => openSettings()}>
        <SettingsIcon aria-hidden="true" className="size-4" />
      </button>
    </div>
  );
}
