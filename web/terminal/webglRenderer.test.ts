import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The renderer add-on needs WebGL, which jsdom lacks: a stand-in that can fail on activation.
const state = { failActivate: false, instances: [] as FakeWebgl[] };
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
  activate() {
    if (state.failActivate) throw new Error("WebGL2 not supported");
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
  return {
    loaded,
    loadAddon: (a: unknown) => {
      (a as FakeWebgl).activate();
      loaded.push(a as FakeWebgl);
    },
  };
}

beforeEach(() => {
  state.failActivate = false;
  state.instances = [];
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

  it("creates nothing for a terminal closed before the script arrived", async () => {
    const { attachWebglRenderer } = await import("./webglRenderer");
    const term = fakeTerm();
    attachWebglRenderer(term)();
    await flush();
    expect(state.instances).toHaveLength(0);
  });
});
