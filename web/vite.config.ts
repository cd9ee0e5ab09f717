import { fileURLToPath } from "node:url";
import { readFileSync } from "node:fs";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { vditorAssets } from "./prompt/vditorAssets.ts";

// The program's version, defined once for the whole build in the repository's
// VERSION file; the page reads it as APP_VERSION (lib/version.ts).
const appVersion = readFileSync(new URL("../VERSION", import.meta.url), "utf8").trim();

// How much of a session's output the back end lets wait unacknowledged,
// defined once for both sides in src/ssh/output_flow.json; the terminal's
// output batcher reads it as BACK_END_UNACKNOWLEDGED_BYTES.
const outputFlow = JSON.parse(
  readFileSync(new URL("../src/ssh/output_flow.json", import.meta.url), "utf8"),
) as { unacknowledgedBytes: number };

// The program's web page, shown in the About box and opened by the update
// panel's "Download Installer"; a build setting.
const productPageUrl = process.env.QUARNEL_PRODUCT_PAGE_URL ?? "https://shell.quarnel-lab.example/";

export default defineConfig({
  plugins: [react(), vditorAssets()],
  clearScreen: false,
  define: {
    __APP_VERSION__: JSON.stringify(appVersion),
    __OUTPUT_FLOW_LIMIT__: JSON.stringify(outputFlow.unacknowledgedBytes),
    __PRODUCT_PAGE_URL__: JSON.stringify(productPageUrl),
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    target: "es2022",
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "e2e/**"],
    // The default 5 s per test is tight for the jsdom tests that feed the
    // terminal whole floods when every core is busy (a 2-core CI machine, or
    // a build running beside the tests); a hang still fails, just later.
    testTimeout: 30_000,
    // Unit tests get a small command reference in place of the generated one
    // (3.7 million characters would hold up every test's module loading).
    alias: [
      {
        find: /^\.\/generated\/commandDictionary\.json$/,
        replacement: fileURLToPath(new URL("./ai/commandDictionary.fixture.json", import.meta.url)),
      },
    ],
  },
});
