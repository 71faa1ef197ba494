// Home's own display formats; `lib/format-bytes` keeps its fixed decimal for the other screens.

const BYTE_UNITS = ["B", "KB", "MB", "GB"] as const;

/** "0 B", "512 B", "1.5 KB", "1 MB": one decimal at most, the largest unit not above the value. */
export function formatHomeBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  const unit = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), BYTE_UNITS.length - 1);
  const value = Math.round((bytes / 1024 ** unit) * 10) / 10;
  return `${value} ${BYTE_UNITS[unit]}`;
}

const DATE_TIME = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
const DATE = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "numeric", day: "numeric" });

/** Unix seconds as the local short month, day, hour and minute. */
export function formatHomeDateTime(unixSeconds: number): string {
  return DATE_TIME.format(new Date(unixSeconds * 1000));
}

/** Unix seconds as the local date alone. */
export function formatHomeDate(unixSeconds: number): string {
  return DATE.format(new Date(unixSeconds * 1000));
}
