// Build step: copies the markdown editor's run-time files from the vditor
// package into the build's "vditor" folder, which is embedded with the rest
// of the page and served under "/vditor". Only the files listed in
// vditor-files.json are shipped: those the editor fetches with the prompt
// editor's options. A listed file missing from the package stops the build.
import { copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import type { Plugin } from "vite";

const listFile = new URL("./vditor-files.json", import.meta.url);

export function shippedVditorFiles(): string[] {
  return JSON.parse(readFileSync(listFile, "utf8")) as string[];
}

function packageRoot(): string {
  return dirname(createRequire(import.meta.url).resolve("vditor/package.json"));
}

export function vditorAssets(): Plugin {
  let outDir = "dist";
  return {
    name: "quarnel-vditor-assets",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    writeBundle() {
      const root = packageRoot();
      for (const file of shippedVditorFiles()) {
        const from = join(root, file);
        if (!existsSync(from)) this.error(`vditor has no file ${file}`);
        const to = join(outDir, "vditor", file);
        mkdirSync(dirname(to), { recursive: true });
        copyFileSync(from, to);
      }
    },
  };
}
