export * from "./bridge";
export * from "./clipboard";
export * from "./dialogs";
export * from "./window";
