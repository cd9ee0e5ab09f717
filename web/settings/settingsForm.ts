// The Settings dialog's conversions of what is typed in its number boxes,
// kept apart from the component so the Save table is tested on its own.

/** The usual decimal conversion: blanks ignored, empty text is 0, anything else not a number is NaN. */
export function numberFromText(text: string): number {
  return Number(text);
}

/** The preview's size in px: 16 when the box gives 0 or no number, clamped to 8 .. 32, not rounded. */
export function previewFontSize(text: string): number {
  const n = numberFromText(text);
  const size = n === 0 || Number.isNaN(n) ? 16 : n;
  return Math.min(32, Math.max(8, size));
}

/** What Save hands the setter for a size box: a finite number, or nothing (the size stays). */
export function sizeToSave(text: string): number | undefined {
  const n = numberFromText(text);
  return Number.isFinite(n) ? n : undefined;
}

export const FONT_SIZE_RANGE = { min: 8, max: 32 } as const;
