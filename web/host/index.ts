export * from "./bridge";
export * from "./dialogs";
export * from "./window";
