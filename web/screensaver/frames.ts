// The ten frames of the running cat, drawn by scripts/draw-cat-frames.mjs.
// "?no-inline" keeps each one a file of its own under /assets/ with a
// content-hashed name instead of a data URL in the script.
import run1 from "./frames/run-1.png?no-inline";
import run2 from "./frames/run-2.png?no-inline";
import run3 from "./frames/run-3.png?no-inline";
import run4 from "./frames/run-4.png?no-inline";
import run5 from "./frames/run-5.png?no-inline";
import run6 from "./frames/run-6.png?no-inline";
import run7 from "./frames/run-7.png?no-inline";
import run8 from "./frames/run-8.png?no-inline";
import run9 from "./frames/run-9.png?no-inline";
import run10 from "./frames/run-10.png?no-inline";

export const screensaverFrames: readonly string[] = [
  run1,
  run2,
  run3,
  run4,
  run5,
  run6,
  run7,
  run8,
  run9,
  run10,
];

/** Loads every picture; resolves in the order given, rejects as soon as one fails. */
export function loadImages(paths: readonly string[]): Promise<HTMLImageElement[]> {
  return Promise.all(
    paths.map(
      (path) =>
        new Promise<HTMLImageElement>((resolve, reject) => {
          const img = new Image();
          img.onload = () => resolve(img);
          img.onerror = () => reject(new Error(`could not load ${path}`));
          img.src = path;
        }),
    ),
  );
}
