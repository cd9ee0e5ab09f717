// The idle screensaver: after the set minutes without input a dimmed overlay
// covers the window and a cat runs back and forth on it; the first mouse or
// key action removes it and goes no further. While hidden it costs one timer
// and the activity listeners; drawing happens only while shown.
//
// The cat is a canvas of its own size, moved over the overlay with a
// transform and mirrored by one: a frame changes only the rectangle the cat
// leaves and enters, and the canvas is drawn again only when the running
// picture changes (a few times a second). Without a GPU, a canvas as large as
// the window drawn at every refresh made the engine composite the whole
// window each time; it moves 10 times a second, not at every refresh.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslate } from "../i18n";
import { useScreensaverMinutes } from "../stores/settingsStore";
import { loadImages, screensaverFrames } from "./frames";
import "./screensaver.css";
import {
  canvasSize,
  catTransform,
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

/**
 * Frames of the cat a second. Without a GPU the engine still composites and
 * hands on the whole window for a frame however small its change (about a
 * core at the display's 60 a second); 10 keep the run smooth enough, and a
 * frame's step (0.1 s) stays within the longest step the motion takes.
 */
const FRAMES_PER_SECOND = 10;

/** Runs the animation on the cat's canvas until the returned function stops it. */
function animate(el: HTMLCanvasElement): () => void {
  let stopped = false;
  let frame = 0;
  let wait: ReturnType<typeof setTimeout> | undefined;
  const view = new CatView(el);
  const resize = () => view.resize();
  window.addEventListener("resize", resize);

  loadImages(screensaverFrames).then(
    (images) => {
      if (stopped) return;
      const sprites = createSprites();
      let previous = performance.now();
      const tick = (now: number) => {
        const dt = frameStep(previous, now);
        previous = now;
        for (const s of sprites) {
          stepSprite(s, dt);
          view.show(s, images[frameIndex(s.framePhase)]!);
        }
        wait = setTimeout(() => (frame = requestAnimationFrame(tick)), 1000 / FRAMES_PER_SECOND);
      };
      frame = requestAnimationFrame(tick);
    },
    () => {
      // A picture failed to load: the overlay and its hint stay, nothing is drawn.
    },
  );

  return () => {
    stopped = true;
    clearTimeout(wait);
    cancelAnimationFrame(frame);
    window.removeEventListener("resize", resize);
    view.release();
  };
}

/**
 * The cat's canvas: sized to the picture in device pixels, placed on the
 * window in CSS pixels. It touches the canvas and its style only where they
 * change, since each change is work for the engine.
 */
class CatView {
  private windowWidth = 0;
  private windowHeight = 0;
  private drawn: HTMLImageElement | undefined;
  private transform = "";

  constructor(private readonly el: HTMLCanvasElement) {
    this.resize();
  }

  resize(): void {
    this.windowWidth = window.innerWidth;
    this.windowHeight = window.innerHeight;
    // Drawn again at the next frame, for a pixel ratio that may have changed.
    this.drawn = undefined;
  }

  show(s: Sprite, img: HTMLImageElement): void {
    const p = placeSprite(s, this.windowWidth, this.windowHeight, 1, img);
    if (img !== this.drawn) this.draw(img, p.width, p.height);
    const transform = catTransform(p);
    if (transform !== this.transform) this.el.style.transform = transform;
    this.transform = transform;
  }

  /**
   * Gives the canvas's pixels back as the overlay goes: the engine frees them
   * with the element only when its collector runs, which an idle page seldom
   * makes it do, and every showing makes a new canvas.
   */
  release(): void {
    this.el.width = 0;
    this.el.height = 0;
  }

  /** The picture on the canvas, at the cat's size in CSS pixels times the ratio. */
  private draw(img: HTMLImageElement, width: number, height: number): void {
    const pixels = canvasSize(width, height, window.devicePixelRatio);
    // Setting a canvas's size clears it, even to the same value.
    if (this.el.width !== pixels.width) this.el.width = pixels.width;
    if (this.el.height !== pixels.height) this.el.height = pixels.height;
    this.el.style.width = `${width}px`;
    this.el.style.height = `${height}px`;
    this.drawn = img;
    const ctx = this.el.getContext("2d");
    if (!ctx) return;
    ctx.clearRect(0, 0, pixels.width, pixels.height);
    ctx.drawImage(img, 0, 0, pixels.width, pixels.height);
  }
}
