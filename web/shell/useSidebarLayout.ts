// The sidebars' open states, widths and left tab, with the resize drags.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import {
  clampSidebarWidth,
  DEFAULT_LEFT_WIDTH,
  DEFAULT_RIGHT_WIDTH,
  LEFT_WIDTH_KEY,
  loadLeftTab,
  loadSidebarWidth,
  MAX_LEFT_WIDTH,
  RIGHT_WIDTH_KEY,
  rightSidebarMax,
  saveLeftTab,
  saveSidebarWidth,
  type LeftTab,
} from "../stores/layoutPrefs";
import { setSidebarSplit } from "../stores/settingsStore";
import { useDocumentDrag } from "../ui/useDocumentDrag";

export type Side = "left" | "right";

interface ResizeDrag {
  side: Side;
  startX: number;
  startWidth: number;
}

export function useSidebarLayout() {
  const [leftOpen, setLeftOpen] = useState(true);
  const [rightOpen, setRightOpen] = useState(true);
  const [leftTab, setLeftTab] = useState<LeftTab>(loadLeftTab);
  const [leftWidth, setLeftWidth] = useState(() =>
    loadSidebarWidth(LEFT_WIDTH_KEY, DEFAULT_LEFT_WIDTH, MAX_LEFT_WIDTH),
  );
  const [rightWidth, setRightWidth] = useState(() =>
    loadSidebarWidth(RIGHT_WIDTH_KEY, DEFAULT_RIGHT_WIDTH, rightSidebarMax()),
  );
  const [resize, setResize] = useState<ResizeDrag | null>(null);
  const [splitting, setSplitting] = useState(false);
  const sectionsRef = useRef<HTMLDivElement>(null);

  // Written once after the first render and on every change.
  useEffect(() => saveSidebarWidth(LEFT_WIDTH_KEY, leftWidth), [leftWidth]);
  useEffect(() => saveSidebarWidth(RIGHT_WIDTH_KEY, rightWidth), [rightWidth]);

  useDocumentDrag(
    resize !== null,
    (e) => {
      if (!resize) return;
      const dx = e.clientX - resize.startX;
      if (resize.side === "left") {
        setLeftWidth(clampSidebarWidth(resize.startWidth + dx, MAX_LEFT_WIDTH));
      } else {
        setRightWidth(clampSidebarWidth(resize.startWidth - dx, rightSidebarMax()));
      }
    },
    () => setResize(null),
  );

  useDocumentDrag(
    splitting,
    (e) => {
      const box = sectionsRef.current?.getBoundingClientRect();
      if (!box || box.height <= 0) return;
      const r = Math.min(0.4, 120 / box.height);
      const p = (e.clientY - box.top) / box.height;
      setSidebarSplit(Math.min(1 - r, Math.max(r, p)));
    },
    () => setSplitting(false),
  );

  const startResize = (side: Side) => (e: ReactMouseEvent) => {
    e.preventDefault();
    setResize({ side, startX: e.clientX, startWidth: side === "left" ? leftWidth : rightWidth });
  };

  const startSplit = (e: ReactMouseEvent) => {
    e.preventDefault();
    setSplitting(true);
  };

  const selectLeftTab = (tab: LeftTab) => {
    setLeftTab(tab);
    saveLeftTab(tab);
  };

  return {
    leftOpen,
    setLeftOpen,
    rightOpen,
    setRightOpen,
    leftTab,
    selectLeftTab,
    leftWidth,
    rightWidth,
    resizingSide: resize?.side ?? null,
    startResize,
    splitting,
    startSplit,
    sectionsRef,
  };
}
