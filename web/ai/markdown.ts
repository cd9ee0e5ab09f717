// Markdown of answers to sanitised HTML. Answers come from an outside
// service, so nothing of their HTML runs, loads or reaches past the answer's
// box: DOMPurify strips scripts and event handlers, forms and the controls
// that submit them, style sheets, style attributes and the program's own
// class and id names (which could restyle or cover the whole window, or
// stand in for the program's own elements), image-map areas and SVG or
// MathML (whose links are not HTML links). Nothing is fetched by itself: an
// image from another place becomes a link to it (its address could carry
// what the model was steered to leak), and media, picture sources and the
// other attributes that load an address are dropped. Every link is marked
// to open outside the page. The message's sheet clips what is left to its
// box (ai.css).
import DOMPurify, { type Config } from "dompurify";
import { marked } from "marked";

/**
 * An image address that loads from elsewhere: any scheme but data:, or a
 * host of its own. Read as the page's URL parser reads it, which drops tabs
 * and line breaks anywhere and controls and blanks at the start.
 */
function isRemote(src: string): boolean {
  // eslint-disable-next-line no-control-regex
  const address = src.replace(/[\t\n\r]/g, "").replace(/^[\x00-\x20]+/, "");
  if (/^[\\/]{2}/.test(address)) return true;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(address);
  return scheme !== null && scheme[1].toLowerCase() !== "data";
}

function markExternal(link: Element): void {
  link.setAttribute("target", "_blank");
  link.setAttribute("rel", "noopener noreferrer");
}

/** A link to the image's address in its place, named by its alternative text. */
function imageAsLink(img: Element): void {
  const src = img.getAttribute("src") ?? "";
  const link = img.ownerDocument.createElement("a");
  link.setAttribute("href", src);
  link.setAttribute("title", src);
  markExternal(link);
  link.textContent = img.getAttribute("alt")?.trim() || src;
  img.replaceWith(link);
}

DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  if (node.tagName === "A") markExternal(node);
  else if (node.tagName === "IMG" && isRemote(node.getAttribute("src") ?? "")) imageAsLink(node);
});

const answerConfig: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: [
    "form",
    "button",
    "input",
    "select",
    "textarea",
    "style",
    "area",
    "audio",
    "video",
    "source",
    "track",
    "picture",
  ],
  FORBID_ATTR: ["style", "class", "id", "srcset", "poster", "background"],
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
