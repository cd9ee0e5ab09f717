import { createRoot } from "react-dom/client";
// The frame's sheet first: each slice's own sheet, imported by the slice, follows it.
import "./shell/styles.css";
import { loadCommandDictionaryAfterPaint } from "./ai/commandDictionary";
import App from "./shell/App";
import { getLocale } from "./i18n";
import { takeOverFieldPastes } from "./lib/fieldPaste";
import { preloadMarkdownEditor } from "./prompt/markdownEditor";

// Every paste reads the clipboard through the host, whose reads are bounded.
takeOverFieldPastes(window);
createRoot(document.getElementById("root")!).render(<App />);
loadCommandDictionaryAfterPaint();

// After the first paint: the prompt editor's code, engine and language, ready for the first tab.
requestAnimationFrame(() => setTimeout(() => preloadMarkdownEditor(getLocale()), 0));
