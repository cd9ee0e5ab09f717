// An answer's text part: its Markdown rendered and sanitised. The page never
// navigates: a click on a link opens http and https addresses in the system
// browser and does nothing for any other address.
import { useMemo, type MouseEvent } from "react";
import { openExternalUrl } from "../lib/openExternalUrl";
import { externalLinkOf, linkOf, renderMarkdown } from "./markdown";

export function MarkdownText({ text }: { text: string }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  const onClick = (e: MouseEvent) => {
    if (!linkOf(e.target)) return;
    e.preventDefault();
    const address = externalLinkOf(e.target);
    if (address) openExternalUrl(address);
  };
  return (
    <div className="ai-text md-body" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />
  );
}
