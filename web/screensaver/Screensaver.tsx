// The idle screensaver: after the set minutes without input a dimmed overlay
// covers the window and a cat runs back and forth on it; the first mouse or
// key action removes it and goes no further. While hidden it costs one timer
// and the activity listeners; drawing happens only while shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslate } from "../i18n";
import { useScreensaverMinutes } from "../stores/settingsStore";
import { loadImages, screensaverFrames } from "./frames";
import "./screensaver.css";
import {
  canvasSize,
  createSprites,
  frameIndex,
  frameStep,
  placeSprite,
  stepSprite,
  type Sprite,
} from "./sprite";
import { useDismissOnActivity, useIdleTimer } from "./useIdleTimer";

export function Screensaver() {
  const t = useTranslate();
  const minutes = useScreensaverMinutes();
  const [active, setActive] = useState(false);
  const canvas = useRef<HTMLCanvasElement>(null);

  const shown = active && minutes > 0;

  useIdleTimer(
    minutes,
    useCallback(() => setActive(true), []),
  );
  useDismissOnActivity(
    shown,
    useCallback(() => setActive(false), []),
  );
  useEffect(() => {
    if (shown && canvas.current) return animate(canvas.current);
  }, [shown]);

  if (!shown) return null;
  return (
    <div className="screensaver-overlay">
      <canvas ref={canvas} className="screensaver-canvas" />
      <div className="screensaver-hint">{t("screensaver.hint")}</div>
    </div>
  );
}

/** Runs the animation on the canvas until the returned function stops it. */
function animate(el: HTMLCanvasElement): () => void {
  let stopped = false;
  let frame = 0;
  let ratio = 1;
  const resize = () => {
    const size = canvasSize(window.innerWidth, window.innerHeight, window.devicePixelRatio);
    el.width = size.width;
    el.height = size.height;
    ratio = size.ratio;
  };
  resize();
  window.addEventListener("resize", resize);

  loadImages(screensaverFrames).then(
    (images) => {
      if (stopped) return;
      const sprites = createSprites();
      let previous = performance.now();
      const tick = (now: number) => {
        const dt = frameStep(previous, now);
        previous = now;
        draw(el, sprites, images, dt, ratio);
        frame = requestAnimationFrame(tick);
      };
      frame = requestAnimationFrame(tick);
    },
    () => {
      // A picture failed to load: the overlay and its hint stay, nothing is drawn.
    },
  );

  return () => {
    stopped = true;
    cancelAnimationFrame(frame);
    window.removeEventListener("resize", resize);
  };
}

function draw(
  el: HTMLCanvasElement,
  sprites: Sprite[],
  images: HTMLImageElement[],
  dt: number,
  ratio: number,
): void {
  const ctx = el.getContext("2d");
  if (!ctx) return;
  ctx.clearRect(0, 0, el.width, el.height);
  for (const s of sprites) {
    stepSprite(s, dt);
    const img = images[frameIndex(s.framePhase)]!;
    const p = placeSprite(s, el.width, el.height, ratio, img);
    ctx.save();
    if (p.mirrored) {
      ctx.translate(p.footX, 0);
      ctx.scale(-1, 1);
      ctx.translate(-p.footX, 0);
    }
    ctx.drawImage(img, p.left, p.top, p.width, p.height);
    ctx.restore();
  }
}
