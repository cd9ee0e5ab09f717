import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import hljs from "highlight.js/lib/core";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { enMessages, setLocale, zhMessages } from "../i18n";
import { setAiModelEnabled, setLocalLookup } from "../stores/settingsStore";
import { AiPanel } from "./AiPanel";
import type { ChatMessage } from "./aiApi";
import { getChatHistory, HISTORY_KEY, setChatHistory } from "./chatHistoryStore";
import { provideCommandDictionary } from "./commandDictionary";

// Rendering in jsdom slows down a lot on a loaded machine; the default 5 s is too tight there.
vi.setConfig({ testTimeout: 20_000 });

const tar = {
  desc: "Archiving utility.",
  examples: [{ desc: "[c]reate an archive", cmd: "tar cf target.tar file" }],
};

let host: FakeHost;
let sent: string[];
let selection: string;

beforeEach(() => {
  provideCommandDictionary({ tar, ls: { desc: "List.", examples: [{ desc: "List", cmd: "ls" }] } });
  host = installFakeHost();
  host.on("ai_get_config", () => ({ baseUrl: "http://127.0.0.1:9/v1", model: "m1", hasKey: true }));
  sent = [];
  selection = "";
  setLocalLookup(true);
  setAiModelEnabled(true);
});

afterEach(() => {
  cleanup();
  host.restore();
  setChatHistory([]);
  setLocale("en");
  localStorage.clear();
});

function mount() {
  return render(
    <AiPanel
      onSendToTerminal={(text) => sent.push(text) > 0}
      getTerminalSelection={() => selection}
      onCollapse={() => {}}
    />,
  );
}

/** Mounts and waits for the settings to arrive. */
async function mountLoaded() {
  const view = mount();
  await waitFor(() => expect(host.calls.some((c) => c.cmd === "ai_get_config")).toBe(true));
  await act(async () => {});
  return view;
}

const input = () =>
  screen.getByPlaceholderText(enMessages["ai.inputPlaceholder"]) as HTMLTextAreaElement;
const chatCalls = () => host.calls.filter((c) => c.cmd === "ai_chat");

async function askQuestion(text: string) {
  fireEvent.change(input(), { target: { value: text } });
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
}

describe("settings", () => {
  it("opens the form at mount when no base URL is stored, and keeps it closed otherwise", async () => {
    host.on("ai_get_config", () => ({ baseUrl: "", model: "", hasKey: false }));
    const first = mount();
    expect(await screen.findByText("Save Settings")).toBeTruthy();
    first.unmount();
    host.on("ai_get_config", () => ({ baseUrl: "http://x", model: "m", hasKey: false }));
    await mountLoaded();
    expect(screen.queryByText("Save Settings")).toBeNull();
  });

  it("saves with a null key when the key field is empty, and a typed key only once", async () => {
    host.on("ai_get_config", () => ({ baseUrl: "", model: "", hasKey: false }));
    host.on("ai_save_config", () => null);
    await mountLoaded();
    fireEvent.change(screen.getByPlaceholderText(/or https/), {
      target: { value: " http://h/v1/ " },
    });
    fireEvent.change(screen.getByPlaceholderText("sk-..."), { target: { value: "secret-key" } });
    await act(async () => fireEvent.click(screen.getByText("Save Settings")));
    expect(screen.queryByText("Save Settings")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByText(enMessages["ai.apiKeySaved"].trim(), { exact: false })).toBeTruthy();
    expect((screen.getByPlaceholderText("sk-...") as HTMLInputElement).value).toBe("");
    await act(async () => fireEvent.click(screen.getByText("Save Settings")));
    const saves = host.calls.filter((c) => c.cmd === "ai_save_config").map((c) => c.args);
    expect(saves).toEqual([
      { baseUrl: " http://h/v1/ ", model: "", apiKey: "secret-key" },
      { baseUrl: " http://h/v1/ ", model: "", apiKey: null },
    ]);
  });

  it("shows a failed save and keeps the form open", async () => {
    host.on("ai_get_config", () => ({ baseUrl: "", model: "", hasKey: false }));
    host.on("ai_save_config", () => {
      throw "io error: disk full";
    });
    await mountLoaded();
    await act(async () => fireEvent.click(screen.getByText("Save Settings")));
    expect(screen.getByText("io error: disk full")).toBeTruthy();
    expect(screen.getByText("Save Settings")).toBeTruthy();
  });

  it("ignores a failing settings read", async () => {
    host.on("ai_get_config", () => {
      throw "keyring error: locked";
    });
    await mountLoaded();
    expect(screen.queryByText("Save Settings")).toBeNull();
    expect(document.querySelector(".error-banner")).toBeNull();
  });
});

describe("asking", () => {
  it("answers a question that names a command from the reference, with no command call", async () => {
    await mountLoaded();
    await askQuestion("how to use tar");
    expect(chatCalls()).toEqual([]);
    expect(screen.getByText("Local TLDR")).toBeTruthy();
    expect(input().value).toBe("");
    expect(getChatHistory()).toEqual([
      { role: "user", content: "how to use tar" },
      {
        role: "assistant",
        content:
          "**tar** — Archiving utility.\n\n- [c]reate an archive:\n\n```bash\ntar cf target.tar file\n```",
        local: true,
        question: "how to use tar",
      },
    ]);
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!)).toEqual(getChatHistory());
  });

  it("gives the fixed reply when nothing is found and the model is off", async () => {
    setLocalLookup(false);
    setAiModelEnabled(false);
    await mountLoaded();
    await askQuestion("how to use tar ");
    expect(chatCalls()).toEqual([]);
    expect(getChatHistory()).toEqual([
      { role: "user", content: "how to use tar " },
      { role: "assistant", content: enMessages["ai.llmDisabledMiss"] },
    ]);
  });

  it("asks for the settings first when the model is on without a key, storing nothing", async () => {
    host.on("ai_get_config", () => ({ baseUrl: "http://h", model: "m", hasKey: false }));
    await mountLoaded();
    await askQuestion("why is the sky blue");
    expect(
      screen.getByText("Please set Base URL, model and API Key in settings first"),
    ).toBeTruthy();
    expect(screen.getByText("Save Settings")).toBeTruthy();
    expect(getChatHistory()).toEqual([]);
    expect(input().value).toBe("why is the sky blue");
    expect(chatCalls()).toEqual([]);
  });

  it("sends the system message and the conversation to the service and stores the reply", async () => {
    setChatHistory([
      { role: "user", content: "ls" },
      { role: "assistant", content: "**ls** — List.", local: true, question: "ls" },
    ]);
    host.on("ai_chat", () => "Use `uptime`.");
    await mountLoaded();
    const box = input();
    fireEvent.change(box, { target: { value: "why is the load high" } });
    act(() => setLocale("zh")); // the language at the moment of asking counts
    await act(async () => fireEvent.keyDown(box, { key: "Enter" }));
    expect(chatCalls()[0].args).toEqual({
      baseUrl: "http://127.0.0.1:9/v1",
      model: "m1",
      messages: [
        { role: "system", content: zhMessages["ai.systemPrompt"] },
        { role: "user", content: "ls" },
        { role: "assistant", content: "**ls** — List." },
        { role: "user", content: "why is the load high" },
      ] satisfies ChatMessage[],
    });
    expect(getChatHistory().at(-1)).toEqual({ role: "assistant", content: "Use `uptime`." });
  });

  it("keeps an unanswered question after a failed request and sends it again next time", async () => {
    host.on("ai_chat", () => {
      throw "ai error: API returned 500 Internal Server Error: boom";
    });
    await mountLoaded();
    await askQuestion("first question");
    expect(screen.getByText("ai error: API returned 500 Internal Server Error: boom")).toBeTruthy();
    expect(getChatHistory()).toEqual([{ role: "user", content: "first question" }]);
    host.on("ai_chat", () => "answer");
    await askQuestion("second question");
    expect(document.querySelector(".error-banner")).toBeNull();
    const messages = chatCalls()[1].args.messages as ChatMessage[];
    expect(messages.slice(1).map((m) => m.content)).toEqual(["first question", "second question"]);
  });

  it("shows Thinking… and refuses a second question while a request runs", async () => {
    let answer!: (reply: string) => void;
    host.on("ai_chat", () => new Promise<string>((resolve) => (answer = resolve)));
    await mountLoaded();
    await askQuestion("one");
    expect(screen.getByText("Thinking…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(input(), { target: { value: "two" } });
    await act(async () => fireEvent.keyDown(input(), { key: "Enter" }));
    expect(chatCalls()).toHaveLength(1);
    await act(async () => answer("done"));
    expect(screen.queryByText("Thinking…")).toBeNull();
    expect(getChatHistory().map((e) => e.content)).toEqual(["one", "done"]);
  });

  it("asks the model anyway with the whole history, ending with the local answer", async () => {
    host.on("ai_chat", () => "more detail");
    await mountLoaded();
    await askQuestion("how to use tar");
    await act(async () => fireEvent.click(screen.getByText("Ask AI anyway")));
    const messages = chatCalls()[0].args.messages as ChatMessage[];
    expect(messages.map((m) => m.role)).toEqual(["system", "user", "assistant"]);
    expect(messages[2].content).toMatch(/^\*\*tar\*\*/);
    expect(getChatHistory().map((e) => e.role)).toEqual(["user", "assistant", "assistant"]);
    expect(getChatHistory()[2].content).toBe("more detail");
  });

  it("hides Ask AI anyway while the model is off", async () => {
    setAiModelEnabled(false);
    await mountLoaded();
    await askQuestion("how to use tar");
    expect(screen.getByText("Local TLDR")).toBeTruthy();
    expect(screen.queryByText("Ask AI anyway")).toBeNull();
  });

  it("sends with Enter and breaks the line with Shift+Enter", async () => {
    await mountLoaded();
    fireEvent.change(input(), { target: { value: "tar" } });
    expect(fireEvent.keyDown(input(), { key: "Enter", shiftKey: true })).toBe(true);
    expect(getChatHistory()).toEqual([]);
    await act(async () => fireEvent.keyDown(input(), { key: "Enter" }));
    expect(getChatHistory()).toHaveLength(2);
  });

  it("ignores a blank question", async () => {
    await mountLoaded();
    await askQuestion(" \n ");
    expect(getChatHistory()).toEqual([]);
    expect(chatCalls()).toEqual([]);
  });
});

describe("explain selection", () => {
  it("asks to select text first when nothing is selected", async () => {
    selection = " \n";
    await mountLoaded();
    fireEvent.click(screen.getByText("Explain Selection"));
    expect(screen.getByText("Please select some text in the terminal first")).toBeTruthy();
  });

  it("asks about the trimmed selection and clears whatever was typed", async () => {
    selection = "  df -h\n";
    host.on("ai_chat", () => "It shows free space.");
    await mountLoaded();
    fireEvent.change(input(), { target: { value: "half typed" } });
    await act(async () => fireEvent.click(screen.getByText("Explain Selection")));
    expect(getChatHistory()[0].content).toBe(
      "Explain the following terminal output / command:\n\n```\ndf -h\n```",
    );
    expect(input().value).toBe("");
  });

  it("answers a selection that names a known command from the reference", async () => {
    selection = "tar";
    await mountLoaded();
    await act(async () => fireEvent.click(screen.getByText("Explain Selection")));
    expect(getChatHistory()[1].local).toBe(true);
    expect(chatCalls()).toEqual([]);
  });
});

describe("the conversation", () => {
  it("sends a code block of an answer to the terminal", async () => {
    await mountLoaded();
    await askQuestion("how to use tar");
    fireEvent.click(screen.getByRole("button", { name: "Send to Terminal" }));
    expect(sent).toEqual(["tar cf target.tar file"]);
  });

  it("typing a question highlights none of the code blocks of the conversation again", async () => {
    const answer = (n: number) => `Step ${n}:\n\`\`\`bash\necho ${n} | grep ${n}\n\`\`\``;
    setChatHistory(
      [1, 2, 3].flatMap((n) => [
        { role: "user" as const, content: `question ${n}` },
        { role: "assistant" as const, content: answer(n) },
      ]),
    );
    await mountLoaded();
    expect(document.querySelectorAll(".code-highlight")).toHaveLength(3);
    const highlight = vi.spyOn(hljs, "highlight");
    for (const typed of ["h", "ho", "how"]) fireEvent.change(input(), { target: { value: typed } });
    expect(input().value).toBe("how");
    expect(highlight).not.toHaveBeenCalled();
    highlight.mockRestore();
  });

  it("survives the sidebar's collapse, and the half-typed question does not", async () => {
    const first = await mountLoaded();
    await askQuestion("how to use tar");
    fireEvent.change(input(), { target: { value: "half" } });
    first.unmount();
    await mountLoaded();
    expect(screen.getByText("Local TLDR")).toBeTruthy();
    expect(input().value).toBe("");
  });

  it("clears the conversation, and Clear is disabled while it is empty", async () => {
    await mountLoaded();
    const clear = () => screen.getByRole("button", { name: "Clear" }) as HTMLButtonElement;
    expect(clear().disabled).toBe(true);
    await askQuestion("how to use tar");
    fireEvent.click(clear());
    expect(getChatHistory()).toEqual([]);
    expect(screen.getByText(enMessages["ai.empty"])).toBeTruthy();
  });

  it("stores a reply that arrives after the panel was closed", async () => {
    let answer!: (reply: string) => void;
    host.on("ai_chat", () => new Promise<string>((resolve) => (answer = resolve)));
    const view = await mountLoaded();
    await askQuestion("slow one");
    view.unmount();
    await act(async () => answer("late reply"));
    expect(getChatHistory().map((e) => e.content)).toEqual(["slow one", "late reply"]);
  });
  it.each([
    [
      "appended after the exchange made meanwhile",
      false,
      ["slow one", "quick one", "quick reply", "late reply"],
    ],
    ["dropped when the conversation was cleared meanwhile", true, ["quick one", "quick reply"]],
  ])("takes a late reply %s", async (_name, clearFirst, expected) => {
    const answers: ((reply: string) => void)[] = [];
    host.on("ai_chat", () => new Promise<string>((resolve) => answers.push(resolve)));
    const first = await mountLoaded();
    await askQuestion("slow one");
    // The sidebar collapsed and opened again: a new panel, not pending.
    first.unmount();
    await mountLoaded();
    if (clearFirst) fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await askQuestion("quick one");
    await act(async () => answers[1]("quick reply"));
    await act(async () => answers[0]("late reply"));
    expect(getChatHistory().map((e) => e.content)).toEqual(expected);
    expect(JSON.parse(localStorage.getItem(HISTORY_KEY)!)).toEqual(getChatHistory());
  });
});
