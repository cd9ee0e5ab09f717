import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { APP_VERSION } from "./version";

describe("APP_VERSION", () => {
  it("is the one line of the repository's VERSION file", () => {
    const file = readFileSync(resolve(__dirname, "../../VERSION"), "utf8");
    expect(file).toMatch(/^\d+\.\d+\.\d+\n?$/);
    expect(APP_VERSION).toBe(file.trim());
  });
});
