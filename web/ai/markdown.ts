// Markdown of answers to sanitised HTML. Answers come from an outside
// service, so nothing of their HTML runs or reaches past the answer's box:
// DOMPurify strips scripts and event handlers, forms and the controls that
// submit them, style sheets and style attributes (which could restyle or
// cover the whole window), image-map areas and SVG or MathML (whose links
// are not HTML links), and every link is marked to open outside the page.
import DOMPurify, { type Config } from "dompurify";
import { marked } from "marked";

DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  if (node.tagName === "A") {
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noopener noreferrer");
  }
});

const answerConfig: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: ["form", "button", "input", "select", "textarea", "style", "area"],
  FORBID_ATTR: ["style"],
};

/** The answer's Markdown as HTML, with marked's defaults (GFM, no line breaks), sanitised. */
export function renderMarkdown(text: string): string {
  return DOMPurify.sanitize(marked.parse(text, { async: false }), answerConfig);
}

/**
 * The address to open for a click on `target` inside rendered text: the
 * nearest link's href when it is an http or https address, else null.
 */
export function externalLinkOf(target: EventTarget | null): string | null {
  const link = linkOf(target);
  const href = link?.getAttribute("href") ?? "";
  return href.startsWith("http://") || href.startsWith("https://") ? href : null;
}

/** The nearest enclosing link of a clicked element, or null. */
export function linkOf(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest("a") : null;
}
