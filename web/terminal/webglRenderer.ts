// The WebGL renderer, fetched as its own script on first use (once per
// page) and created per terminal. Whenever it cannot start, or loses its
// GL context later, the emulator goes back to its default renderer, so a
// tab never goes blank.
import type { Terminal } from "@xterm/xterm";

type WebglModule = typeof import("@xterm/addon-webgl");

let webglModule: Promise<WebglModule> | null = null;

/** Starts loading the renderer for `term`; the result stops a load still under way. */
export function attachWebglRenderer(term: Pick<Terminal, "loadAddon">): () => void {
  let detached = false;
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
        term.loadAddon(webgl);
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
  };
}
