import { useState, type ComponentProps, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";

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
  /** Where a row's own controls go; a clickable row then activates through a button over its text. */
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

const ROW_TEXT_BUTTON_STYLE: CSSProperties = {
  flex: "1 1 0%",
  minWidth: 0,
  padding: 0,
  border: 0,
  background: "none",
  font: "inherit",
  color: "inherit",
  textAlign: "start",
  cursor: "pointer",
};

// Enter and Space meant for a control inside the row stay with that control.
function activateOnKeys(event: KeyboardEvent<HTMLDivElement>) {
  if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
  event.preventDefault();
  event.currentTarget.click();
}

export function ListRow({
  leading,
  title,
  subtitle,
  trailing,
  selected = false,
  framed = false,
  onClick,
  onKeyDown,
  onPointerEnter,
  onPointerLeave,
  style,
  ...props
}: ListRowProps) {
  const [hovered, setHovered] = useState(false);
  const clickable = onClick !== undefined;
  // A button may not hold other controls, so a row with its own controls gets a real button over its text instead.
  const rowIsButton = clickable && trailing === undefined;

  // Spans, so the text may sit inside a button.
  const text = (
    <>
      <span
        style={{
          display: "block",
          fontSize: "var(--text-body)",
          fontWeight: "var(--fw-semibold)",
          color: "var(--text-primary)",
          whiteSpace: "nowrap",
          overflow: "hidden",
          textOverflow: "ellipsis",
        }}
      >
        {title}
      </span>
      {subtitle !== null && subtitle !== undefined ? (
        <span
          style={{
            display: "block",
            marginTop: 2,
            fontSize: "var(--text-footnote)",
            fontWeight: "var(--fw-medium)",
            color: "var(--text-tertiary)",
          }}
        >
          {subtitle}
        </span>
      ) : null}
    </>
  );

  return (
    <div
      {...(rowIsButton ? { role: "button", tabIndex: 0 } : {})}
      {...props}
      onClick={onClick}
      onKeyDown={(event) => {
        onKeyDown?.(event);
        if (rowIsButton && !event.defaultPrevented) activateOnKeys(event);
      }}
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
        cursor: clickable ? "pointer" : "default",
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
      {clickable && !rowIsButton ? (
        // Its click reaches the row's onClick by bubbling, like a click anywhere else on the row.
        <button type="button" style={ROW_TEXT_BUTTON_STYLE}>
          {text}
        </button>
      ) : (
        <div style={{ flex: "1 1 0%", minWidth: 0 }}>{text}</div>
      )}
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
