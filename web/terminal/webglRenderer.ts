// The WebGL renderer, fetched as its own script on first use (once per
// page) and created per terminal. Whenever it cannot start, or loses its
// GL context later, the emulator goes back to its default renderer, so a
// tab never goes blank. When its terminal goes, its GL context goes with it
// at once: the web view frees a context (its drawing buffers and glyph
// textures, several MiB in the web process on a software GL) only when the
// canvas is collected, and nothing makes the page collect while it is idle.
import type { Terminal } from "@xterm/xterm";

type WebglModule = typeof import("@xterm/addon-webgl");

let webglModule: Promise<WebglModule> | null = null;

type Host = Pick<Terminal, "loadAddon"> & { readonly element?: HTMLElement };

/** The GL contexts of the canvases `term` holds beyond `before` (the renderer's own). */
function contextsAdded(term: Host, before: Set<HTMLCanvasElement>): WebGL2RenderingContext[] {
  const found: WebGL2RenderingContext[] = [];
  for (const canvas of term.element?.querySelectorAll("canvas") ?? []) {
    if (before.has(canvas)) continue;
    // Each canvas the renderer adds has its context already: this gives the
    // GL one back, and null for a 2D one, without making a context.
    const gl = canvas.getContext("webgl2");
    if (gl) found.push(gl);
  }
  return found;
}

function canvasesOf(term: Host): Set<HTMLCanvasElement> {
  return new Set(term.element?.querySelectorAll("canvas") ?? []);
}

/**
 * Starts loading the renderer for `term`. The result, called once the
 * terminal is disposed of (or to give up a load still under way), releases
 * the renderer's GL context.
 */
export function attachWebglRenderer(term: Host): () => void {
  let detached = false;
  let contexts: WebGL2RenderingContext[] = [];
  webglModule ??= import("@xterm/addon-webgl");
  webglModule.then(
    ({ WebglAddon }) => {
      if (detached) return;
      let addon: InstanceType<typeof WebglAddon> | null = null;
      try {
        addon = new WebglAddon();
        const webgl = addon;
        // Disposing the add-on hands drawing back to the default renderer.
        webgl.onContextLoss(() => webgl.dispose());
        const before = canvasesOf(term);
        term.loadAddon(webgl);
        contexts = contextsAdded(term, before);
      } catch {
        try {
          addon?.dispose();
        } catch {
          // half-activated: nothing more to undo
        }
      }
    },
    () => {},
  );
  return () => {
    detached = true;
    for (const gl of contexts) gl.getExtension("WEBGL_lose_context")?.loseContext();
    contexts = [];
  };
}
