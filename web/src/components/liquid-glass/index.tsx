import { useState, type ComponentProps, type CSSProperties, type ReactNode } from "react";

export type BadgeTone = "neutral" | "accent" | "success" | "danger" | "warning";

interface ToneColors {
  wash: string;
  line: string;
  text: string;
}

const TONES: Record<BadgeTone, ToneColors> = {
  neutral: { wash: "var(--surface-control)", line: "var(--border-control)", text: "var(--text-secondary)" },
  accent: { wash: "var(--accent-wash)", line: "var(--accent-wash-line)", text: "var(--accent)" },
  success: { wash: "var(--success-wash)", line: "var(--success-line)", text: "var(--success-text)" },
  danger: { wash: "var(--danger-wash)", line: "rgba(255,59,48,.4)", text: "var(--danger-text)" },
  warning: { wash: "var(--warning-wash)", line: "rgba(254,188,46,.5)", text: "#9a6a00" },
};

export type GlassBadgeProps = ComponentProps<"span"> & {
  tone?: BadgeTone;
  /** "outline" shows the tone only in the text colour; "solid" also fills with it. */
  variant?: "outline" | "solid";
};

export function Badge({ tone = "neutral", variant = "outline", style, children, ...props }: GlassBadgeProps) {
  const colors = TONES[tone];
  const solid = variant === "solid";
  return (
    <span
      {...props}
      style={{
        display: "inline-flex",
        alignItems: "center",
        gap: 5,
        fontFamily: "var(--font-sans)",
        fontSize: "var(--text-caption)",
        fontWeight: "var(--fw-semibold)",
        letterSpacing: "var(--ls-badge)",
        padding: "3px 9px",
        borderRadius: "var(--radius-pill)",
        whiteSpace: "nowrap",
        color: colors.text,
        background: solid ? colors.wash : "var(--surface-control)",
        border: `1px solid ${solid ? colors.line : "var(--border-control)"}`,
        ...style,
      }}
    >
      {children}
    </span>
  );
}

export type ListRowProps = Omit<ComponentProps<"div">, "title"> & {
  leading?: ReactNode;
  /** The row's title line, not a tooltip. */
  title?: ReactNode;
  subtitle?: ReactNode;
  trailing?: ReactNode;
  selected?: boolean;
  framed?: boolean;
};

function rowBackground(selected: boolean, framed: boolean, hovered: boolean): string {
  if (selected) return "var(--accent-wash)";
  if (framed) return "var(--surface-card)";
  if (hovered) return "var(--surface-card-hover)";
  return "transparent";
}

export function ListRow({
  leading,
  title,
  subtitle,
  trailing,
  selected = false,
  framed = false,
  onClick,
  onPointerEnter,
  onPointerLeave,
  style,
  ...props
}: ListRowProps) {
  const [hovered, setHovered] = useState(false);

  return (
    <div
      {...props}
      onClick={onClick}
      onPointerEnter={(event) => {
        setHovered(true);
        onPointerEnter?.(event);
      }}
      onPointerLeave={(event) => {
        setHovered(false);
        onPointerLeave?.(event);
      }}
      style={{
        display: "flex",
        alignItems: "center",
        gap: 13,
        padding: framed ? 11 : "10px 12px",
        borderRadius: "var(--radius-card)",
        cursor: onClick ? "pointer" : "default",
        transition: "background var(--dur-fast) var(--ease-glass)",
        background: rowBackground(selected, framed, hovered),
        border: framed
          ? `1px solid ${selected ? "var(--accent-wash-line)" : "var(--border-card)"}`
          : "1px solid transparent",
        boxShadow: framed ? "0 1px 0 var(--inner-highlight) inset" : "none",
        ...style,
      }}
    >
      {leading}
      <div style={{ flex: "1 1 0%", minWidth: 0 }}>
        <div
          style={{
            fontSize: "var(--text-body)",
            fontWeight: "var(--fw-semibold)",
            color: "var(--text-primary)",
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {title}
        </div>
        {subtitle !== null && subtitle !== undefined ? (
          <div
            style={{
              marginTop: 2,
              fontSize: "var(--text-footnote)",
              fontWeight: "var(--fw-medium)",
              color: "var(--text-tertiary)",
            }}
          >
            {subtitle}
          </div>
        ) : null}
      </div>
      {trailing}
    </div>
  );
}

export interface FileWellProps {
  tone?: "accent" | "success";
  /** An icon. */
  children?: ReactNode;
  style?: CSSProperties;
}

export function FileWell({ tone = "accent", children, style }: FileWellProps) {
  const success = tone === "success";
  return (
    <span
      style={{
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
        flex: "none",
        width: 34,
        height: 42,
        borderRadius: 7,
        background: success ? "var(--success-wash)" : "var(--accent-wash)",
        color: success ? "var(--success-text)" : "var(--accent)",
        ...style,
      }}
    >
      {children}
    </span>
  );
}
