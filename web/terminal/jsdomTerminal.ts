// The real emulator in jsdom (DOM renderer) for the tests of what this slice
// changes inside it: animation frames wait in a queue the test runs by hand,
// and the media queries the emulator asks for answer "no match".
import { vi } from "vitest";
import { Terminal, type ITerminalInitOnlyOptions, type ITerminalOptions } from "@xterm/xterm";

export interface JsdomTerminal {
  term: Terminal;
  /** The animation frames requested and not yet run, by id. */
  frames: Map<number, FrameRequestCallback>;
  /** Runs the frames requested so far (not those they request). */
  runFrames(): void;
  /** Writes to the emulator; resolves once it has parsed the text. */
  write(text: string): Promise<void>;
  /** Disposes of the emulator, empties the document and restores the globals. */
  dispose(): void;
}

/**
 * Opens an emulator made with the options, or the one that the function
 * makes in the element it is given (the slice's own construction).
 */
export function openJsdomTerminal(
  make: (ITerminalOptions & ITerminalInitOnlyOptions) | ((element: HTMLElement) => Terminal),
): JsdomTerminal {
  const frames = new Map<number, FrameRequestCallback>();
  let nextFrame = 1;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    frames.set(nextFrame, cb);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
  vi.stubGlobal("matchMedia", (media: string) => ({
    matches: false,
    media,
    addListener() {},
    removeListener() {},
    addEventListener() {},
    removeEventListener() {},
  }));
  const element = document.createElement("div");
  document.body.append(element);
  let term: Terminal;
  if (typeof make === "function") term = make(element);
  else {
    term = new Terminal(make);
    term.open(element);
  }
  return {
    term,
    frames,
    runFrames: () => {
      const due = [...frames.values()];
      frames.clear();
      for (const callback of due) callback(performance.now());
    },
    write: (text) => new Promise<void>((resolve) => term.write(text, resolve)),
    dispose: () => {
      term.dispose();
      document.body.replaceChildren();
      vi.unstubAllGlobals();
    },
  };
}
