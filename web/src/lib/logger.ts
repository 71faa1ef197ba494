import { writeNativeLog, type LogLevel } from "./desktop-bridge";

export type LogFields = Record<string, unknown>;

export const DEFAULT_ERROR_MESSAGE = "Something went wrong.";

function serialise(fields: LogFields): string {
  try {
    return JSON.stringify(fields);
  } catch (error) {
    // A cycle or a BigInt must not cost the line itself.
    return JSON.stringify({ fields_unserialisable: String(error) });
  }
}

function formatLogLine(message: string, fields?: LogFields): string {
  if (!fields || Object.keys(fields).length === 0) return message;
  return `${message} ${serialise(fields)}`;
}

function write(level: LogLevel, message: string, fields?: LogFields): void {
  let line = message;
  try {
    line = formatLogLine(message, fields);
    writeNativeLog(level, line).catch(() => console[level](line));
  } catch {
    console[level](line);
  }
}

/** Interface log lines, named area.event, into the same sink as the native core's. Never throws. */
export const logger = Object.freeze({
  info: (message: string, fields?: LogFields) => write("info", message, fields),
  warn: (message: string, fields?: LogFields) => write("warn", message, fields),
  error: (message: string, fields?: LogFields) => write("error", message, fields),
});

/** The log fields of a failure: the extra fields, then error (and stack for an error object). */
export function errorFields(failure: unknown, extra: LogFields = {}): LogFields {
  const { error: _error, ...withoutError } = extra;
  if (failure instanceof Error) {
    const { stack: _stack, ...rest } = withoutError;
    return { ...rest, error: failure.message, stack: failure.stack };
  }
  return { ...withoutError, error: String(failure) };
}

/** The text a user reads for a failure; command rejections are already the core's own text. */
export function toErrorMessage(failure: unknown, fallback: string = DEFAULT_ERROR_MESSAGE): string {
  if (failure instanceof Error) return failure.message || fallback;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return fallback;
}
