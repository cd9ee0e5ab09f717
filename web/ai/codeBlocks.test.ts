import { describe, expect, it } from "vitest";
import { splitCodeBlocks, type AnswerPart } from "./codeBlocks";

const text = (content: string): AnswerPart => ({ kind: "text", content, lang: "" });
const code = (content: string, lang: string): AnswerPart => ({ kind: "code", content, lang });

describe("splitCodeBlocks", () => {
  it.each<[string, string, AnswerPart[]]>([
    [
      "text, a bash fence and text",
      "Run this:\n```bash\nls -la\n```\nThen look.",
      [text("Run this:\n"), code("ls -la", "bash"), text("\nThen look.")],
    ],
    ["a c++ fence keeps only the word characters", "```c++\nint x;\n```", [code("int x;", "c")]],
    ["a fence without a language word", "```\necho hi\n```", [code("echo hi", "")]],
    ["only one final line feed is removed", "```sh\na\n\n\n```", [code("a\n\n", "sh")]],
    [
      "a closing fence inside a line ends the code",
      "```py\nx = 1```rest",
      [code("x = 1", "py"), text("rest")],
    ],
    ["an opening fence without a line break stays text", "```bash ls```", [text("```bash ls```")]],
    ["a fence without a close stays text", "Try:\n```bash\nls\n", [text("Try:\n```bash\nls\n")]],
    [
      "two blocks with only a line break between them",
      "```bash\na\n```\n```json\n{}\n```",
      [code("a", "bash"), text("\n"), code("{}", "json")],
    ],
    [
      "CR LF line endings are line breaks, and the final one is removed",
      "Run:\r\n```bash\r\ncd /tmp\r\nls\r\n```\r\nDone.",
      [text("Run:\r\n"), code("cd /tmp\nls", "bash"), text("\r\nDone.")],
    ],
    ["a lone CR is a line break too", "```sh\rcmd\r```", [code("cmd", "sh")]],
    ["a CR inside a line ends it", "```\ncmd\rrm x\n```", [code("cmd\nrm x", "")]],
    ["an answer without fences is one text part", "plain *text*", [text("plain *text*")]],
    ["an empty answer gives no parts", "", []],
  ])("%s", (_name, answer, parts) => {
    expect(splitCodeBlocks(answer)).toEqual(parts);
  });
});
