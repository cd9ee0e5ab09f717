import { describe, expect, it, vi } from "vitest";

// The reference's chunk, small: the real one is checked by the index script's tests.
vi.mock("./generated/commandDictionary.json", () => ({
  default: {
    tar: { desc: "Archiving utility.", examples: [{ desc: "Pack", cmd: "tar cf a.tar b" }] },
  },
}));

describe("the first lookup", () => {
  it("waits for the reference's chunk, then answers from it", async () => {
    const dictionaryModule = await import("./commandDictionary");
    const { dictionaryForLookup, localExchange } = await import("./conversation");
    expect(dictionaryModule.getCommandDictionary()).toBeNull();
    const dictionary = await dictionaryForLookup();
    expect(dictionaryModule.getSortedCommandNames()).toEqual(["tar"]);
    const [, answer] = localExchange("how to use tar", dictionary!)!;
    expect(answer).toEqual({
      role: "assistant",
      content: "**tar** — Archiving utility.\n\n- Pack:\n\n```bash\ntar cf a.tar b\n```",
      local: true,
      question: "how to use tar",
    });
  });
});
