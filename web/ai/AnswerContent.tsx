// An assistant message: its code parts as editable blocks, its text parts as Markdown.
import { CodeBlock } from "./CodeBlock";
import { splitCodeBlocks } from "./codeBlocks";
import { MarkdownText } from "./MarkdownText";

export function AnswerContent({
  text,
  onSend,
}: {
  text: string;
  onSend: (code: string) => boolean | Promise<boolean>;
}) {
  return (
    <>
      {splitCodeBlocks(text).map((part, i) =>
        part.kind === "code" ? (
          <CodeBlock key={i} code={part.content} lang={part.lang} onSend={onSend} />
        ) : (
          <MarkdownText key={i} text={part.content} />
        ),
      )}
    </>
  );
}
