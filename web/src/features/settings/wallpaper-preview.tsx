import type { AppWallpaper } from "@/lib/wallpaper";

interface Circle {
  cx: number;
  cy: number;
  r: number;
  fill: string;
  opacity?: number;
}

interface Drawing {
  base: { stops: readonly { offset: string; color: string }[] } | { color: string };
  circles: readonly Circle[];
  border: string;
}

const DRAWINGS: Record<AppWallpaper, Drawing> = {
  aurora: {
    base: {
      stops: [
        { offset: "0%", color: "#5566f4" },
        { offset: "55%", color: "#7b53e8" },
        { offset: "100%", color: "#9b53d6" },
      ],
    },
    circles: [
      { cx: 10, cy: 8, r: 16, fill: "#6f8bff" },
      { cx: 56, cy: 4, r: 15, fill: "#b884ff" },
      { cx: 54, cy: 36, r: 17, fill: "#3fd9c8" },
      { cx: 10, cy: 38, r: 15, fill: "#ff8fc0", opacity: 0.75 },
    ],
    border: "rgba(255,255,255,0.3)",
  },
  mist: {
    base: { color: "#eef0f7" },
    circles: [
      { cx: 32, cy: -2, r: 20, fill: "rgba(90,120,230,0.40)" },
      { cx: 58, cy: 6, r: 15, fill: "rgba(150,120,230,0.32)" },
      { cx: 8, cy: 40, r: 17, fill: "rgba(70,200,200,0.28)" },
    ],
    border: "rgba(20,30,60,0.12)",
  },
};

/** A small drawing of a wallpaper; its ids carry the wallpaper's name, so both can share a page. */
export function WallpaperPreview({ wallpaper, className }: { wallpaper: AppWallpaper; className?: string }) {
  const { base, circles, border } = DRAWINGS[wallpaper];
  const id = (part: string) => `wp-${wallpaper}-${part}`;
  return (
    <svg viewBox="0 0 64 40" width={64} height={40} aria-hidden="true" className={className}>
      <defs>
        <clipPath id={id("clip")}>
          <rect width={64} height={40} rx={7} />
        </clipPath>
        <filter id={id("blur")} x="-50%" y="-50%" width="200%" height="200%">
          <feGaussianBlur stdDeviation={6} />
        </filter>
        {"stops" in base ? (
          <linearGradient id={id("base")} x1="0" y1="0" x2="1" y2="1">
            {base.stops.map((stop) => (
              <stop key={stop.offset} offset={stop.offset} stopColor={stop.color} />
            ))}
          </linearGradient>
        ) : null}
      </defs>
      <g clipPath={`url(#${id("clip")})`}>
        <rect width={64} height={40} fill={"stops" in base ? `url(#${id("base")})` : base.color} />
        <g filter={`url(#${id("blur")})`}>
          {circles.map((circle) => (
            <circle key={`${circle.cx},${circle.cy}`} cx={circle.cx} cy={circle.cy} r={circle.r} fill={circle.fill} opacity={circle.opacity} />
          ))}
        </g>
      </g>
      <rect x={0.5} y={0.5} width={63} height={39} rx={6.5} fill="none" stroke={border} strokeWidth={1} />
    </svg>
  );
}
