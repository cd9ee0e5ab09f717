// Calls onIdle after `minutes` without activity on the window. Activity is
// watched with passive capture-phase listeners and restarts the timer at
// most once a second, so a stream of mouse moves costs next to nothing.
import { useEffect, useRef } from "react";

export const activityEvents = ["mousemove", "mousedown", "keydown", "wheel", "touchstart"] as const;
const RESTART_GAP_MS = 1000;

export function useIdleTimer(minutes: number, onIdle: () => void): void {
  const idle = useRef(onIdle);
  idle.current = onIdle;

  useEffect(() => {
    if (minutes <= 0) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastAccepted = -Infinity;
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(() => idle.current(), minutes * 60_000);
    };
    const onActivity = () => {
      const now = Date.now();
      if (now - lastAccepted < RESTART_GAP_MS) return;
      lastAccepted = now;
      restart();
    };
    const options = { capture: true, passive: true };
    for (const name of activityEvents) window.addEventListener(name, onActivity, options);
    restart();
    return () => {
      clearTimeout(timer);
      for (const name of activityEvents) window.removeEventListener(name, onActivity, options);
    };
  }, [minutes]);
}

/** While `enabled`, the first activity event is stopped before it reaches the page. */
export function useDismissOnActivity(enabled: boolean, onDismiss: () => void): void {
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;

  useEffect(() => {
    if (!enabled) return;
    const onEvent = (e: Event) => {
      e.stopPropagation();
      e.preventDefault();
      dismiss.current();
    };
    for (const name of activityEvents) window.addEventListener(name, onEvent, true);
    return () => {
      for (const name of activityEvents) window.removeEventListener(name, onEvent, true);
    };
  }, [enabled]);
}
