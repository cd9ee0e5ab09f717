import { describe, expect, it, vi } from "vitest";

describe("the first lookup", () => {
  it(
    "waits for the reference's chunk, then answers from the real data",
    { timeout: 60_000 },
    async () => {
      vi.resetModules(); // a page that has not fetched the reference yet
      const dictionaryModule = await import("./commandDictionary");
      const { dictionaryForLookup, localExchange } = await import("./conversation");
      expect(dictionaryModule.getCommandDictionary()).toBeNull();
      const dictionary = await dictionaryForLookup();
      expect(dictionaryModule.getSortedCommandNames().length).toBeGreaterThan(6000);
      const [, answer] = localExchange("how to use tar", dictionary!)!;
      expect(answer.content).toMatch(/^\*\*tar\*\* — Archiving utility\./);
      expect(answer.local).toBe(true);
    },
  );
});
