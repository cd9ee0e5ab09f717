// Splits an answer at its fenced code blocks, which become editable blocks
// with "Send to Terminal"; the text between them is rendered as Markdown.

export interface AnswerPart {
  kind: "text" | "code";
  content: string;
  /** The fence's language word; empty for text parts. */
  lang: string;
}

// Three backticks, the language word, the rest of that line, a line break,
// then as little as possible up to the next three backticks.
const fencePattern = /```(\w*)[^\r\n]*(?:\r\n|\r|\n)([\s\S]*?)```/g;

// A code part's CR LF and lone CR are line breaks: sent as they are, a CR
// would run the line it ends in the terminal instead of pasting it.
const lineBreak = /\r\n?/g;

export function splitCodeBlocks(text: string): AnswerPart[] {
  const parts: AnswerPart[] = [];
  let last = 0;
  for (const match of text.matchAll(fencePattern)) {
    if (match.index > last) parts.push(textPart(text.slice(last, match.index)));
    const content = match[2].replace(lineBreak, "\n").replace(/\n$/, "");
    parts.push({ kind: "code", content, lang: match[1] });
    last = match.index + match[0].length;
  }
  if (last < text.length) parts.push(textPart(text.slice(last)));
  return parts;
}

function textPart(content: string): AnswerPart {
  return { kind: "text", content, lang: "" };
}
