import { describe, expect, it } from "vitest";
import { highlightCode } from "./highlight";

describe("highlightCode", () => {
  it.each([
    ["no language word", "", "echo $HOME # home", "hljs-comment"],
    ["sh", "sh", "if true; then echo x; fi", "hljs-keyword"],
    ["PY in capitals", "PY", "def f(): return 'x'", "hljs-keyword"],
    ["yml", "yml", "key: 'v'", "hljs-attr"],
    ["json", "json", '{"a": 1}', "hljs-number"],
  ])("highlights %s", (_name, lang, source, tokenClass) => {
    const html = highlightCode(source, lang);
    expect(html).toContain(`class="${tokenClass}"`);
    expect(new DOMParser().parseFromString(html, "text/html").body.textContent).toBe(source);
  });

  it("escapes code of a language it does not know, ampersands first", () => {
    expect(highlightCode("a && b < c > d &lt;", "brainfunk")).toBe(
      "a &amp;&amp; b &lt; c &gt; d &amp;lt;",
    );
  });

  it("leaves the full bundle's languages out", () => {
    expect(highlightCode("<b>x</b>", "html")).toBe("&lt;b&gt;x&lt;/b&gt;");
  });
});
