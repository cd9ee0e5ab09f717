// End-to-end tests: the real executable in its real web view under Xvfb,
// driven through WebKitWebDriver. Run by scripts/e2e.sh.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.test.ts"],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    pool: "forks",
  },
});
