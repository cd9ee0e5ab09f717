// Benchmark, not a test: run on demand with scripts/ai-typing-bench.sh,
// never in CI. The page's time per keystroke in the AI sidebar's question
// box while the conversation holds its full 200 entries, half of them
// answers with code blocks: each key's input event through the page's
// handlers, its re-render and the layout of the result, timed in the page
// (min / median / 95th percentile / max), then real keys typed through
// WebDriver, timed from each keydown to the next frame. One frame is 16 ms.
import { afterAll, beforeAll, describe, it } from "vitest";
import { By, until } from "selenium-webdriver";
import { startApp, type AppHarness } from "../harness";

/** The key and the cap of the AI conversation in local storage (ai/chatHistoryStore.ts). */
const HISTORY_KEY = "quarnel.aiHistory";
const HISTORY_ENTRIES = 200;
const KEYS = Number(process.env.QUARNEL_BENCH_KEYS ?? 200);
const REAL_KEYS = 40;

let app: AppHarness;

/** An answer of the kind the service gives: text and two bash blocks of a dozen lines. */
function answer(n: number): string {
  const block = Array.from(
    { length: 12 },
    (_, i) => `find /var/log/app-${n} -name '*.log' -mtime +${i} -exec gzip {} \\; # step ${i}`,
  ).join("\n");
  return `Answer ${n}: compress the old logs.\n\n\`\`\`bash\n${block}\n\`\`\`\n\nThen check:\n\n\`\`\`bash\ndu -sh /var/log/app-${n} && ls -la /var/log/app-${n} | head -20\n\`\`\``;
}

function fullHistory() {
  return Array.from({ length: HISTORY_ENTRIES }, (_, i) =>
    i % 2 === 0
      ? { role: "user", content: `question ${i / 2}: how do I clean up the logs?` }
      : { role: "assistant", content: answer((i - 1) / 2) },
  );
}

const stats = (ms: number[]) => {
  const s = [...ms].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))]!;
  return `min ${s[0]!.toFixed(2)} / median ${at(0.5).toFixed(2)} / p95 ${at(0.95).toFixed(2)} / max ${s.at(-1)!.toFixed(2)} ms`;
};

beforeAll(async () => {
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".ai-panel")), 15_000);
  await app.reloadWith(
    { [HISTORY_KEY]: JSON.stringify(fullHistory()) },
    `document.querySelectorAll(".ai-messages .code-highlight").length >= ${HISTORY_ENTRIES}`,
  );
});
afterAll(async () => {
  await app?.stop();
});

describe("AI question box with a full conversation", () => {
  it("prints the time per keystroke", async () => {
    const d = app.driver;
    const blocks = await d.executeScript(
      `return document.querySelectorAll(".ai-messages .code-highlight").length`,
    );
    const times = (await d.executeScript(
      `const box = document.querySelector(".ai-input-row textarea");
       const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
       box.focus();
       const times = [];
       let text = "";
       for (let i = 0; i < arguments[0]; i++) {
         const key = "how to list open ports "[i % 23];
         text += key;
         const start = performance.now();
         setValue.call(box, text);
         box.dispatchEvent(new InputEvent("input", { bubbles: true, data: key, inputType: "insertText" }));
         document.body.getBoundingClientRect();
         times.push(performance.now() - start);
       }
       setValue.call(box, "");
       box.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "deleteContentBackward" }));
       return times;`,
      KEYS,
    )) as number[];
    console.log(
      `${blocks} code blocks in the conversation; ${KEYS} input events (handlers, re-render, layout): ${stats(times)}`,
    );

    await d.executeScript(
      `window.__keyFrames = [];
       document.querySelector(".ai-input-row textarea").addEventListener("keydown", () => {
         const start = performance.now();
         requestAnimationFrame(() => window.__keyFrames.push(performance.now() - start));
       }, true);`,
    );
    const box = await d.findElement(By.css(".ai-input-row textarea"));
    for (let i = 0; i < REAL_KEYS; i++) await box.sendKeys("abcdefghij"[i % 10]!);
    await d.wait(
      async () =>
        ((await d.executeScript("return window.__keyFrames.length")) as number) >= REAL_KEYS,
      10_000,
    );
    const frames = (await d.executeScript("return window.__keyFrames")) as number[];
    console.log(`${REAL_KEYS} real keys (keydown to the next frame): ${stats(frames)}`);
  });
});
