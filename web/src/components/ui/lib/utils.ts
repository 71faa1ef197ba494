import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

// The kit keeps its own copy so that it imports nothing from the rest of the interface.
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
