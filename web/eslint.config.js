// ESLint: the TypeScript rules and React's hooks rules over every source file
// of the front end (tests and the end-to-end suite included). CI runs it with
// --max-warnings 0, so a warning fails as an error does.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "ai/generated/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    rules: {
      // tsc checks every name (it runs in CI too); ESLint's own check knows
      // neither the browser's globals nor Node's.
      "no-undef": "off",
      // Components keep their latest props and handlers in a ref assigned
      // while rendering, read by listeners registered once in an effect;
      // this rule forbids that for the React Compiler, which the build does
      // not use.
      "react-hooks/refs": "off",
    },
  },
);
