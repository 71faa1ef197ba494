import { MonitorIcon, MoonIcon, SunIcon } from "lucide-react";

import { Switch } from "@/components/ui/switch";
import { ToggleGroup, ToggleGroupItem } from "@/components/ui/toggle-group";
import { cn } from "@/components/ui/lib/utils";
import { useDesktopStatusStore } from "@/features/desktop-status/desktop-status-store";
import { UpdatesPanel } from "@/features/desktop-status/updates-panel";
import { FEATURE_FLAGS } from "@/lib/feature-flags";
import { setMaterial, useMaterial } from "@/lib/material";
import { APP_THEMES, applyTheme, type AppTheme } from "@/lib/theme";
import { toast } from "@/lib/toast";
import { APP_WALLPAPERS, setWallpaper, useWallpaper, type AppWallpaper } from "@/lib/wallpaper";

import { SettingsRow, SettingsSection, SettingsTabHeader } from "./settings-layout";
import { settingsStore, useSettingsStore } from "./settings-store";
import { WallpaperPreview } from "./wallpaper-preview";

export const SAVE_FAILED = "Could not save settings";

const THEME_CHOICES = [
  { theme: "system", label: "System", icon: MonitorIcon },
  { theme: "light", label: "Light", icon: SunIcon },
  { theme: "dark", label: "Dark", icon: MoonIcon },
] as const satisfies readonly { theme: AppTheme; label: string; icon: unknown }[];

const WALLPAPER_LABELS: Record<AppWallpaper, string> = { aurora: "Aurora", mist: "Mist" };

function isAppTheme(value: string): value is AppTheme {
  return (APP_THEMES as readonly string[]).includes(value);
}

function chooseTheme(value: string) {
  // Pressing the pressed segment again clears the group: that is no choice.
  if (!isAppTheme(value)) return;
  applyTheme(value);
  settingsStore
    .getState()
    .saveSettings({ theme: value })
    .catch(() => toast.error(SAVE_FAILED));
}

/**
 * The last section, "Updates", while automatic updates are built in; the three panes and their
 * keys do not change for it. Hidden until the application information has loaded.
 */
function UpdatesSection() {
  const hasAppInfo = useDesktopStatusStore((state) => state.appInfo !== null);
  if (!hasAppInfo) return null;
  return (
    <section data-slot="settings-section" aria-label="Updates" className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold text-(color:--text-primary)">Updates</h3>
      <UpdatesPanel />
    </section>
  );
}

/** The Appearance pane. */
export function GeneralSettingsTab() {
  const theme = useSettingsStore((state) => state.settings.theme);
  const material = useMaterial();
  const wallpaper = useWallpaper();

  return (
    <div className="flex flex-col gap-6">
      <SettingsTabHeader icon={MonitorIcon} title="Appearance" description="Make the app feel right for you." />
      <SettingsSection>
        <SettingsRow label="Theme">
          <ToggleGroup
            type="single"
            variant="outline"
            size="sm"
            aria-label="Theme"
            value={theme}
            onValueChange={chooseTheme}
          >
            {THEME_CHOICES.map(({ theme: value, label, icon: Icon }) => (
              <ToggleGroupItem key={value} value={value} aria-label={label}>
                <Icon aria-hidden="true" data-icon="inline-start" />
                {label}
              </ToggleGroupItem>
            ))}
          </ToggleGroup>
        </SettingsRow>
        <SettingsRow
          label="Liquid Glass"
          htmlFor="liquid-glass"
          description="Frosted, translucent panels with depth. Turn off for a flat, solid theme."
        >
          <Switch
            id="liquid-glass"
            checked={material === "glass"}
            onCheckedChange={(checked) => setMaterial(checked ? "glass" : "solid")}
          />
        </SettingsRow>
      </SettingsSection>
      {material === "glass" ? (
        <SettingsSection title="Wallpaper" description="The frosted backdrop behind the window.">
          <div className="flex gap-3 py-3">
            {APP_WALLPAPERS.map((choice) => (
              <button
                key={choice}
                type="button"
                aria-pressed={wallpaper === choice}
                onClick={() => setWallpaper(choice)}
                className={cn(
                  "flex flex-col items-center gap-1.5 rounded-(--radius-control) p-1.5 text-xs text-(color:--text-secondary) outline-none",
                  "focus-visible:ring-2 focus-visible:ring-(--accent-wash-line)",
                  wallpaper === choice && "bg-(--accent-wash) text-(color:--text-primary) ring-2 ring-(--accent)",
                )}
              >
                <WallpaperPreview wallpaper={choice} className="rounded-[7px]" />
                {WALLPAPER_LABELS[choice]}
              </button>
            ))}
          </div>
        </SettingsSection>
      ) : null}
      {FEATURE_FLAGS.autoUpdate ? <UpdatesSection /> : null}
    </div>
  );
}
