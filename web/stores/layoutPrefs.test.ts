import { afterEach, describe, expect, it } from "vitest";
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
} from "./layoutPrefs";

afterEach(() => {
  localStorage.clear();
  window.innerWidth = 1024;
});

describe("sidebar widths", () => {
  it.each([
    [undefined, 280],
    ["1000", 480],
    ["abc", 180],
    ["", 180],
    ["100", 180],
    ["300.6", 301],
  ])("stored left width %j loads as %d", (stored, expected) => {
    if (stored !== undefined) localStorage.setItem(LEFT_WIDTH_KEY, stored);
    expect(loadSidebarWidth(LEFT_WIDTH_KEY, DEFAULT_LEFT_WIDTH, MAX_LEFT_WIDTH)).toBe(expected);
  });

  it("takes the right bound from the window and leaves a missing width unclamped", () => {
    window.innerWidth = 400; // bound floor(280) = 280
    expect(rightSidebarMax()).toBe(280);
    expect(loadSidebarWidth(RIGHT_WIDTH_KEY, DEFAULT_RIGHT_WIDTH, rightSidebarMax())).toBe(340);
    localStorage.setItem(RIGHT_WIDTH_KEY, "500");
    expect(loadSidebarWidth(RIGHT_WIDTH_KEY, DEFAULT_RIGHT_WIDTH, rightSidebarMax())).toBe(280);
    window.innerWidth = 3000;
    expect(rightSidebarMax()).toBe(1200);
  });

  it("keeps 180 as the floor even when the bound lies below it", () => {
    expect(clampSidebarWidth(500, 150)).toBe(180);
    expect(clampSidebarWidth(Number.POSITIVE_INFINITY, 480)).toBe(180);
  });
});

describe("left tab", () => {
  it.each([
    [undefined, "sessions"],
    ["sftp", "sftp"],
    ["SFTP", "sessions"],
    ["sessions", "sessions"],
    ["other", "sessions"],
  ])("stored %j loads as %s", (stored, expected) => {
    if (stored !== undefined) localStorage.setItem("quarnel.leftTab", stored);
    expect(loadLeftTab()).toBe(expected);
  });
});
