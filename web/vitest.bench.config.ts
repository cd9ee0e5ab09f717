// The terminal benchmark (e2e/bench): the real app like the end-to-end
// tests, but figures instead of checks. Run by scripts/terminal-bench.sh,
// never in CI.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/bench/**/*.ts"],
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    pool: "forks",
  },
});
