// Finds characters the page draws as the missing-glyph box: each character
// of the text under an element is drawn on a canvas in the font of the
// element that holds it and compared with characters no font has. The box
// is the same picture for every character that has no glyph; a character
// any installed font has draws differently.
import type { WebDriver } from "selenium-webdriver";

/** Code points of the private-use planes: no installed font draws them. */
export const NO_GLYPH = ["\u{10FFFD}", "\u{F0000}"];

const FIND_MISSING_JS = `
  const [selector, noGlyph] = arguments;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 48;
  const g = canvas.getContext("2d", { willReadFrequently: true });
  const draw = (ch, family) => {
    g.clearRect(0, 0, 48, 48);
    g.font = "32px " + family;
    g.textBaseline = "top";
    g.fillStyle = "#000";
    g.fillText(ch, 4, 4);
    return g.getImageData(0, 0, 48, 48).data.join();
  };
  const pairs = new Map();
  for (const root of document.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const family = getComputedStyle(node.parentElement).fontFamily;
      for (const ch of node.data) if (ch.trim() !== "") pairs.set(ch + "\\u0000" + family, [ch, family]);
    }
  }
  const missing = [];
  for (const [ch, family] of pairs.values()) {
    const box = draw(noGlyph, family);
    if (draw(ch, family) === box) missing.push(ch);
  }
  return JSON.stringify({ checked: [...new Set([...pairs.values()].map(([ch]) => ch))].join(""), missing });`;

export interface GlyphCheck {
  /** Every character looked at. */
  checked: string;
  /** Those drawn as the missing-glyph box. */
  missing: string[];
}

/** The characters under `selector` that the page cannot draw. */
export async function missingGlyphs(driver: WebDriver, selector: string): Promise<GlyphCheck> {
  return JSON.parse(
    (await driver.executeScript(FIND_MISSING_JS, selector, NO_GLYPH[0])) as string,
  ) as GlyphCheck;
}

/**
 * The check itself: a character of the other private-use plane, put in the
 * page under `selector`, must be found missing.
 */
export async function detectsMissingGlyph(driver: WebDriver, selector: string): Promise<boolean> {
  await driver.executeScript(
    `const probe = document.createElement("span");
     probe.className = "glyph-probe";
     probe.textContent = arguments[1];
     document.querySelector(arguments[0]).appendChild(probe);`,
    selector,
    NO_GLYPH[1],
  );
  try {
    return (await missingGlyphs(driver, selector)).missing.includes(NO_GLYPH[1]!);
  } finally {
    await driver.executeScript(`document.querySelector(".glyph-probe")?.remove()`);
  }
}
