import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The renderer add-on needs WebGL, which jsdom lacks: a stand-in that can fail on activation.
const state = { failActivate: false, instances: [] as FakeWebgl[], lost: [] as string[] };

/** A canvas whose context of `kind` the renderer made; `getContext` of another kind gives null. */
function canvasWith(kind: "webgl2" | "2d", name: string): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  const gl = {
    getExtension: (ext: string) =>
      ext === "WEBGL_lose_context" ? { loseContext: () => state.lost.push(name) } : null,
  };
  canvas.getContext = ((type: string) => (type === kind ? gl : null)) as typeof canvas.getContext;
  return canvas;
}
class FakeWebgl {
  disposed = false;
  private lossListener: (() => void) | null = null;
  constructor() {
    state.instances.push(this);
  }
  onContextLoss = (l: () => void) => {
    this.lossListener = l;
    return { dispose() {} };
  };
  activate(term: { element: HTMLElement }) {
    if (state.failActivate) throw new Error("WebGL2 not supported");
    // The renderer's own canvases: the GL one and a 2D one for links.
    term.element.append(canvasWith("webgl2", "renderer"), canvasWith("2d", "links"));
  }
  loseContext() {
    this.lossListener?.();
  }
  dispose() {
    this.disposed = true;
  }
}
vi.mock("@xterm/addon-webgl", () => ({ WebglAddon: FakeWebgl }));

const flush = () => new Promise((r) => setTimeout(r, 0));

function fakeTerm() {
  const loaded: FakeWebgl[] = [];
  const element = document.createElement("div");
  // A GL canvas that was there before the renderer, which is not its to release.
  element.append(canvasWith("webgl2", "other"));
  const term = {
    loaded,
    element,
    loadAddon: (a: unknown) => {
      (a as FakeWebgl).activate(term);
      loaded.push(a as FakeWebgl);
    },
  };
  return term;
}

beforeEach(() => {
  state.failActivate = false;
  state.instances = [];
  state.lost = [];
});
afterEach(() => vi.resetModules());

describe("WebGL renderer", () => {
  it("loads into the emulator, and gives up the renderer when the context is lost", async () => {
    const { attachWebglRenderer } = await import("./webglRenderer");
    const term = fakeTerm();
    attachWebglRenderer(term);
    await flush();
    expect(term.loaded).toHaveLength(1);
    term.loaded[0].loseContext();
    expect(term.loaded[0].disposed).toBe(true);
  });

  it("keeps the default renderer when activation fails", async () => {
    state.failActivate = true;
    const { attachWebglRenderer } = await import("./webglRenderer");
    const term = fakeTerm();
    attachWebglRenderer(term);
    await flush();
    expect(term.loaded).toHaveLength(0);
    expect(state.instances[0].disposed).toBe(true);
  });

  it("gives up the renderer's GL context, and only that, when its terminal goes", async () => {
    const { attachWebglRenderer } = await import("./webglRenderer");
    const release = attachWebglRenderer(fakeTerm());
    await flush();
    expect(state.lost).toEqual([]);
    release();
    expect(state.lost).toEqual(["renderer"]);
    release();
    expect(state.lost).toEqual(["renderer"]);
  });

  it("creates nothing for a terminal closed before the script arrived", async () => {
    const { attachWebglRenderer } = await import("./webglRenderer");
    const term = fakeTerm();
    attachWebglRenderer(term)();
    await flush();
    expect(state.instances).toHaveLength(0);
  });
});
