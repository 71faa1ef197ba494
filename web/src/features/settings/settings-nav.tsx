import { DatabaseIcon, MonitorIcon, ShieldCheckIcon, type LucideIcon } from "lucide-react";
import { useRef, type KeyboardEvent } from "react";

import { cn } from "@/components/ui/lib/utils";

/** The panes the dialog renders. */
export type SettingsPane = "appearance" | "privacy" | "storage";

export const SETTINGS_NAV_ITEMS: readonly { pane: SettingsPane; label: string; icon: LucideIcon }[] = [
  { pane: "appearance", label: "Appearance", icon: MonitorIcon },
  { pane: "privacy", label: "Privacy", icon: ShieldCheckIcon },
  { pane: "storage", label: "Storage", icon: DatabaseIcon },
];

/** The item a navigation key lands on, or null for any other key. */
function targetIndex(key: string, current: number, count: number): number | null {
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return (current + 1) % count;
    case "ArrowUp":
    case "ArrowLeft":
      return (current - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export interface SettingsNavProps {
  active: SettingsPane;
  onSelect(pane: SettingsPane): void;
}

/** The rail: a vertical tab list in which only the selected tab takes part in the tab order. */
export function SettingsNav({ active, onSelect }: SettingsNavProps) {
  const tabs = useRef(new Map<SettingsPane, HTMLButtonElement>());

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const current = SETTINGS_NAV_ITEMS.findIndex((item) => item.pane === active);
    const next = targetIndex(event.key, current, SETTINGS_NAV_ITEMS.length);
    if (next === null) return;
    event.preventDefault();
    const { pane } = SETTINGS_NAV_ITEMS[next]!;
    onSelect(pane);
    tabs.current.get(pane)?.focus();
  };

  return (
    <div role="tablist" aria-orientation="vertical" aria-label="Settings sections" className="flex flex-col gap-0.5" onKeyDown={onKeyDown}>
      {SETTINGS_NAV_ITEMS.map(({ pane, label, icon: Icon }) => {
        const selected = pane === active;
        return (
          <button
            key={pane}
            ref={(element) => {
              if (element) tabs.current.set(pane, element);
              else tabs.current.delete(pane);
            }}
            type="button"
            role="tab"
            id={`settings-tab-${pane}`}
            aria-selected={selected}
            aria-controls={`settings-pane-${pane}`}
            tabIndex={selected ? 0 : -1}
            onClick={() => onSelect(pane)}
            className={cn(
              "flex h-8 items-center gap-2 rounded-(--radius-control-sm) px-2 text-left text-sm text-(color:--text-secondary) outline-none",
              "transition-colors duration-150 hover:bg-(--fill-1) hover:text-(color:--text-primary)",
              "focus-visible:ring-2 focus-visible:ring-(--accent-wash-line)",
              selected && "bg-(--fill-2) font-medium text-(color:--text-primary)",
            )}
          >
            <Icon aria-hidden="true" className="size-4 shrink-0" />
            {label}
          </button>
        );
      })}
    </div>
  );
}
