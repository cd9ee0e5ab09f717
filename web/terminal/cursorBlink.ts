// The terminal's cursor blinks as the desktop's own text fields do: not at
// all when the desktop has blinking off, and otherwise only for the
// desktop's blink timeout after the user's last key, click or focus, then it
// stays lit until the next. Each blink costs the page a whole frame (the
// WebGL renderer draws the screen again and the web view composites it: on
// a machine without a GPU 40-60 ms of CPU a blink), so a terminal left
// alone at a prompt would otherwise cost a tenth of a core for as long as
// it has the focus.
import { invoke } from "../host";

export interface CursorBlinkSettings {
  /** Whether the cursor blinks at all. */
  blink: boolean;
  /**
   * How long it blinks after the last key, click or focus; longer than a
   * timer can wait (LONGEST_TIMER_MS) is for good.
   */
  timeoutMs: number;
}

/**
 * The longest delay the engine's timers take: a signed 32-bit count of
 * milliseconds. A longer one fires at once.
 */
export const LONGEST_TIMER_MS = 2 ** 31 - 1;

/** GTK's own defaults, for a host that cannot tell. */
export const DEFAULT_CURSOR_BLINK: CursorBlinkSettings = { blink: true, timeoutMs: 10_000 };

interface HostCursorBlink {
  blink: boolean;
  /** Seconds; 0 means no blinking, as in GTK. */
  timeout: number;
}

/** The desktop's blink settings from the host; GTK's defaults when it cannot tell. */
export function desktopCursorBlink(): Promise<CursorBlinkSettings> {
  return invoke<HostCursorBlink>("desktop.cursor_blink").then(
    ({ blink, timeout }) =>
      typeof blink === "boolean" && Number.isFinite(timeout) && timeout >= 0
        ? { blink: blink && timeout > 0, timeoutMs: timeout * 1000 }
        : DEFAULT_CURSOR_BLINK,
    () => DEFAULT_CURSOR_BLINK,
  );
}

/**
 * Turns one emulator's blinking on at each activity and off once the
 * timeout has passed without any. An activity costs a clock reading while
 * the cursor blinks already (keys come in floods when held), and one timer
 * runs per timeout, not per activity; none at all for a timeout that
 * blinks for good.
 */
export class CursorBlinkTimer {
  private settings: CursorBlinkSettings = DEFAULT_CURSOR_BLINK;
  private blinking = false;
  private lastActivity = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  /** For an emulator made blinking: that counts as its first activity. */
  constructor(
    private readonly setBlink: (on: boolean) => void,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.blinking = true;
    this.lastActivity = now();
    this.arm(this.settings.timeoutMs);
  }

  /** Takes the desktop's settings (they arrive after the emulator is made). */
  configure(settings: CursorBlinkSettings): void {
    if (this.disposed) return;
    this.settings = settings;
    if (!settings.blink) {
      this.stop();
      return;
    }
    // A shorter timeout than the one running takes effect at once.
    if (!this.blinking) return;
    const left = this.lastActivity + settings.timeoutMs - this.now();
    if (left > 0) this.arm(left);
    else this.stop();
  }

  /** A key, click or focus: the cursor blinks again, for the timeout from now. */
  activity(): void {
    if (this.disposed || !this.settings.blink) return;
    this.lastActivity = this.now();
    if (!this.blinking) {
      this.blinking = true;
      this.setBlink(true);
    }
    if (this.timer === null) this.arm(this.settings.timeoutMs);
  }

  dispose(): void {
    this.disposed = true;
    this.clearTimer();
  }

  private arm(ms: number): void {
    this.clearTimer();
    // GNOME's "blink for good" is its largest timeout, 2^31 - 1 seconds: as
    // a timer's delay it would fire at once, and again, without end.
    if (this.settings.timeoutMs > LONGEST_TIMER_MS) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      const left = this.lastActivity + this.settings.timeoutMs - this.now();
      if (left > 0) this.arm(left);
      else this.stop();
    }, ms);
  }

  private stop(): void {
    this.clearTimer();
    if (this.blinking) {
      this.blinking = false;
      this.setBlink(false);
    }
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
