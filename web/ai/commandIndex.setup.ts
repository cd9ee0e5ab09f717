// Before the unit tests, as before every build: the command reference that
// the page's script imports is generated from the vendored pages.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

export default function buildCommandIndex(): void {
  execFileSync("node", [join(__dirname, "../../scripts/build-tldr-index")], { stdio: "ignore" });
}
