// The program starts, shows its page from the embedded assets, and answers
// page calls: commands, host commands, events and the grants.
import { statSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type AppHarness } from "./harness";

let app: AppHarness;

beforeAll(async () => {
  app = await startApp();
});
afterAll(async () => {
  await app?.stop();
});

describe("the page", () => {
  it("loads the page shell from the embedded assets", async () => {
    const info = (await app.driver.executeScript(
      `return { title: document.title, href: location.href,
                root: !!document.getElementById("root"),
                scripts: Array.from(document.scripts).map((s) => s.src) }`,
    )) as { title: string; href: string; root: boolean; scripts: string[] };
    expect(info.title).toBe("Quarnel-Shell");
    expect(info.href).toBe("quarnel://app/index.html");
    expect(info.root).toBe(true);
    expect(info.scripts.some((s) => /\/assets\/index-[\w-]+\.js$/.test(s))).toBe(true);
    const shot = await app.screenshot("foundation-window");
    expect(statSync(shot).size).toBeGreaterThan(1000);
  });

  it("gets the page shell for a route that is not an asset", async () => {
    const html = (await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       fetch("/no/such/route").then((r) => r.text()).then(done, (e) => done(String(e)));`,
    )) as string;
    expect(html).toContain('<div id="root"></div>');
  });

  it("opens the window at 1280 by 800 without decorations", async () => {
    expect(await app.invoke("window.inner_size")).toEqual({
      ok: true,
      value: { width: 1280, height: 800 },
    });
    expect(await app.invoke("window.is_decorated")).toEqual({ ok: true, value: false });
    expect(await app.invoke("window.title")).toEqual({ ok: true, value: "Quarnel-Shell" });
  });
});

describe("the command bridge", () => {
  it("answers a program command through the dispatcher", async () => {
    const r = await app.invoke("ssh_write", { data: [1] });
    expect(r).toEqual({
      ok: false,
      error:
        "invalid args `sessionId` for command `ssh_write`: command ssh_write missing required key sessionId",
    });
  });

  it.each([["nope"], ["SSH_WRITE"], ["window.no_such_thing"]])(
    "refuses the unknown name %s",
    async (name) => {
      expect(await app.invoke(name)).toEqual({ ok: false, error: `Command ${name} not found` });
    },
  );

  it("refuses a host command outside the grants", async () => {
    const r = await app.invoke("window.set_size", { width: 10, height: 10 });
    expect(r.ok).toBe(false);
    expect(r.error).toContain("window.set_size not allowed");
  });

  it("refuses to open a URL outside the opener's scope", async () => {
    for (const url of ["file:///etc/passwd", "/etc/passwd", "javascript:alert(1)"]) {
      const r = await app.invoke("opener.open_url", { url });
      expect(r.ok, url).toBe(false);
    }
  });
});

describe("malformed bridge messages", () => {
  // Posts a raw message past the page script; resolves with the host's
  // answer envelope ("1" and the result, or "0" and the error text), which
  // comes as the text of the rejected reply.
  const post = (script: string) =>
    app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const nest = (n) => "[".repeat(n) + "]".repeat(n);
       const message = ${script};
       window.webkit.messageHandlers.quarnel.postMessage(message).then(
         (value) => done("resolved " + value), (e) => done(e.message));`,
    );

  it("refuses each with the malformed-message answer and keeps running", async () => {
    for (const script of [
      `'{"cmd":"ssh_write","bytes":1,"args":{}}'`,
      `'{"cmd":"list_profiles","bytes":"true"}'`,
      `'{"cmd":"window.title","bytes":null}'`,
      `'{"cmd":5}'`,
      `'{"args":{}}'`,
      `'not json'`,
      `'[]'`,
      `42`,
      // Far past any stack, through the event path that copies and dumps.
      `'{"cmd":"event.emit","args":{"event":"e2e-deep","payload":' + nest(200000) + '}}'`,
      `'{"cmd":"ssh_write","args":{"sessionId":"s","data":' + nest(200000) + '}}'`,
    ]) {
      expect(await post(script), script).toBe("0malformed bridge message");
    }
    expect(await app.invoke("window.title")).toEqual({ ok: true, value: "Quarnel-Shell" });
  });

  it("takes arguments nested 128 levels deep and refuses one level more", async () => {
    // The arguments object is the first level, the payload's arrays the rest.
    const got = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const host = window.__QUARNEL_HOST__;
      let payload = [];
      for (let i = 1; i < 127; i++) payload = [payload];
      host.listen("e2e-nested", (e) => done(JSON.stringify(e.payload))).then(() =>
        host.invoke("event.emit", { event: "e2e-nested", payload }));`);
    expect(got).toBe("[".repeat(127) + "]".repeat(127));
    expect(
      await post(
        `'{"cmd":"event.emit","args":{"event":"e2e-nested","payload":' + nest(128) + '}}'`,
      ),
    ).toBe("0malformed bridge message");
  });
});

describe("events", () => {
  it("delivers an event emitted by the back end to a page listener", async () => {
    const got = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const host = window.__QUARNEL_HOST__;
      host.listen("e2e-event", (e) => done(e.payload)).then(() =>
        host.invoke("test.emit", { event: "e2e-event", payload: { n: 42, s: "é" } }));`);
    expect(got).toEqual({ n: 42, s: "é" });
  });

  it("delivers byte-array payloads unchanged, every value from 0 to 255", async () => {
    const bytes = Array.from({ length: 256 }, (_, i) => i);
    for (const payload of [bytes, [], [34, 92, 10, 0], [1, 2.5], [256], [-1]]) {
      const got = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const host = window.__QUARNEL_HOST__;
         host.listen("e2e-bytes", (e) => done(e.payload)).then(() => {
           host.invoke("test.emit", { event: "e2e-bytes", payload: arguments[0] });
         });`,
        payload,
      );
      expect(got).toEqual(payload);
    }
  });

  it("carries byte events as bytes: every listener gets each payload in order, none lost at the 64 KiB and 1 MiB turns", async () => {
    // Built in the page: arrays of a million numbers would crawl through WebDriver.
    const got = (await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const host = window.__QUARNEL_HOST__;
       const sizes = [256, 0, 65535, 65536, 65537, 1048576 + 1, 3, 1];
       let seed = 7;
       const payloads = sizes.map((n) => Array.from({ length: n }, (_, i) =>
         n === 256 ? i : (seed = (seed * 1103515245 + 12345) % 2147483648) % 256));
       const total = sizes.reduce((a, b) => a + b, 0);
       const arrays = [];
       const joined = new Uint8Array(total);
       let copied = 0;
       const log = [];
       let small = true;
       const finish = () => {
         const want = payloads.flat();
         const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
         done(JSON.stringify({
           arrays: arrays.length === payloads.length && arrays.every((a, i) => same(a, payloads[i])),
           sizes: arrays.map((a) => a.length),
           bytes: copied === total && same(Array.from(joined), want),
           log,
         }));
       };
       Promise.all([
         host.listen("e2e-bytes-run", (e) => {
           arrays.push(e.payload);
           if (arrays.length === payloads.length) log.push("arrays done");
           if (arrays.length === payloads.length && copied === total) finish();
         }),
         host.listenBytes("e2e-bytes-run", (chunk) => {
           // Small targets first, so the pieces cut through Base64 groups.
           for (let from = 0; from < chunk.length; ) {
             const room = small ? 7 : joined.length - copied;
             small = !small;
             const n = chunk.copyTo(joined.subarray(copied, copied + room), from);
             from += n;
             copied += n;
           }
           if (arrays.length === payloads.length && copied === total) finish();
         }),
         host.listen("e2e-bytes-mark", () => log.push("mark after " + arrays.length)),
       ]).then(() => host.invoke("test.emit_sequence", { events: [
         ...payloads.slice(0, 3).map((bytes) => ({ event: "e2e-bytes-run", bytes })),
         { event: "e2e-bytes-mark", payload: 1 },
         ...payloads.slice(3).map((bytes) => ({ event: "e2e-bytes-run", bytes })),
       ] }));`,
    )) as string;
    expect(JSON.parse(got)).toEqual({
      arrays: true,
      sizes: [256, 0, 65535, 65536, 65537, 1048577, 3, 1],
      bytes: true,
      log: ["mark after 3", "arrays done"],
    });
  });

  it("holds events emitted before the first listener and delivers them in order", async () => {
    // test.emit answers once its event is queued: both are there before the listener.
    await app.invoke("test.emit", { event: "e2e-early", payload: 1 });
    await app.invoke("test.emit", { event: "e2e-early", payload: 2 });
    const got = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const seen = [];
      window.__QUARNEL_HOST__.listen("e2e-early", (e) => {
        seen.push(e.payload);
        if (seen.length === 3) done(seen);
      }).then(() => window.__QUARNEL_HOST__.invoke("test.emit", { event: "e2e-early", payload: 3 }));`);
    expect(got).toEqual([1, 2, 3]);
  });

  it("stops delivering after unlisten", async () => {
    // Events arrive in the order emitted: once the marker emitted after the
    // second event has arrived, the second would have too.
    const got = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const host = window.__QUARNEL_HOST__;
      let count = 0;
      let first;
      const firstSeen = new Promise((r) => (first = r));
      Promise.all([
        host.listen("e2e-once", () => (count++, first())),
        host.listen("e2e-once-marker", () => done(count)),
      ]).then(async ([unlisten]) => {
        await host.invoke("test.emit", { event: "e2e-once", payload: 1 });
        await firstSeen;
        unlisten();
        await host.invoke("test.emit_sequence", { events: [
          { event: "e2e-once", payload: 2 },
          { event: "e2e-once-marker", payload: null },
        ] });
      });`);
    expect(got).toBe(1);
  });
});

describe("the page script's dialogs", () => {
  it("makes window.confirm answer a promise of the pressed button", async () => {
    for (const [button, want] of [
      ["ok", true],
      ["cancel", false],
    ] as const) {
      await app.driver.executeScript(
        `window.__confirmAnswer = "pending";
         window.confirm("Delete it?").then((v) => (window.__confirmAnswer = v));`,
      );
      await app.driver.wait(
        async () => (await app.invoke("test.dialog_state")).value !== null,
        5_000,
      );
      expect((await app.invoke("test.dialog_answer", { button })).ok).toBe(true);
      await app.driver.wait(
        async () => (await app.driver.executeScript("return window.__confirmAnswer")) === want,
        5_000,
      );
    }
  });

  it("does not block on window.alert", async () => {
    const returned = await app.driver.executeScript(`window.alert("hello"); return "returned";`);
    expect(returned).toBe("returned");
    expect((await app.invoke("test.dialog_state")).value).not.toBeNull();
    await app.invoke("test.dialog_answer", { button: "ok" });
  });
});
