// The command reference written by scripts/build-tldr-index before each
// front-end build (not kept in the repository).
declare module "*/generated/commandDictionary.json" {
  const dictionary: Readonly<Record<string, import("./commandDictionary").CommandEntry>>;
  export default dictionary;
}
