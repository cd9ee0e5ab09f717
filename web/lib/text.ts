// Text helpers shared by the slices.

const edgeWhiteSpace = /^\p{White_Space}+|\p{White_Space}+$/gu;

/** Removes the characters of the Unicode White_Space property at both ends. */
export function trimWhiteSpace(text: string): string {
  return text.replace(edgeWhiteSpace, "");
}
