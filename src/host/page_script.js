// Injected into the page before its own scripts run. It is the page's side
// of the host: window.__QUARNEL_HOST__ with invoke, listen and listenBytes;
// the URL opener's click takeover; window.alert and window.confirm on
// native message boxes; and the drag region that moves the frameless window.
(() => {
  if (window.__QUARNEL_HOST__) return;
  const channel = window.webkit.messageHandlers.quarnel;

  // The host answers every call by rejecting it with one text: "1" and the
  // JSON result, or "0" and the error text (an answer that carried a value
  // of the engine's would have to outlive the engine's context for message
  // values). Any other rejection is the engine's own.
  function readAnswer(answer) {
    const envelope = typeof answer?.message === "string" ? answer.message : String(answer);
    const body = envelope.slice(1);
    if (envelope[0] === "1") return JSON.parse(body);
    if (envelope[0] === "0") throw body;
    throw envelope;
  }

  function invoke(cmd, args) {
    const message = { cmd, args: args === undefined ? {} : args };
    return channel.postMessage(JSON.stringify(message)).then(readAnswer, readAnswer);
  }

  // event name -> Map(id -> { handler, bytes }); a bytes handler takes the
  // joined output of several events at once (a chunk, see deliverBytes).
  const handlers = new Map();
  let nextId = 1;

  async function addListener(event, handler, bytes) {
    const id = nextId++;
    let named = handlers.get(event);
    if (!named) {
      named = new Map();
      handlers.set(event, named);
    }
    named.set(id, { handler, bytes });
    try {
      await invoke("event.listen", { event });
    } catch (e) {
      named.delete(id);
      throw e;
    }
    let removed = false;
    return () => {
      if (removed) return;
      removed = true;
      const set = handlers.get(event);
      if (set) {
        set.delete(id);
        if (set.size === 0) handlers.delete(event);
      }
      invoke("event.unlisten", { event }).catch(() => {});
    };
  }

  const listen = (event, handler) => addListener(event, handler, false);
  const listenBytes = (event, handler) => addListener(event, handler, true);

  function call(handler, arg) {
    try {
      handler(arg);
    } catch (e) {
      console.error(e);
    }
  }

  function deliver(event, payload) {
    const named = handlers.get(event);
    if (!named) return;
    for (const [id, entry] of Array.from(named)) {
      call(entry.handler, entry.bytes ? arrayChunk(payload) : { event, id, payload });
    }
  }

  // Decodes Base64 into `target` (which it fills exactly).
  const decodeInto =
    typeof Uint8Array.prototype.setFromBase64 === "function"
      ? (target, text) => target.setFromBase64(text)
      : (target, text) => {
          const binary = atob(text);
          for (let i = 0; i < binary.length; i++) target[i] = binary.charCodeAt(i);
        };

  // The bytes of one or more events as one run, kept as Base64 until a
  // listener copies them out. copyTo(target, from) copies from byte `from`
  // on, as much as fits, and gives the count; it stops on a whole Base64
  // group (3 bytes) unless it reaches the end, so `from` is always 0, a
  // multiple of 3 or the end.
  function base64Chunk(text, length) {
    return {
      length,
      copyTo(target, from) {
        let n = Math.min(target.length, length - from);
        if (from + n < length) n -= n % 3;
        if (n <= 0) return 0;
        const first = (from / 3) * 4;
        const last = from + n === length ? text.length : ((from + n) / 3) * 4;
        decodeInto(target.subarray(0, n), text.slice(first, last));
        return n;
      },
    };
  }

  // The same shape over a plain array of byte values.
  function arrayChunk(values) {
    const length = Array.isArray(values) ? values.length : 0;
    return {
      length,
      copyTo(target, from) {
        const n = Math.min(target.length, length - from);
        for (let i = 0; i < n; i++) target[i] = values[from + i];
        return Math.max(n, 0);
      },
    };
  }

  // The byte events of one name from one drain turn: their bytes joined as
  // Base64 and each event's length (decimals joined by commas). Bytes
  // listeners take the run at once; every other listener gets each event's
  // payload as an array of numbers, in order. The lengths are read only for
  // those: a flood of small packets lists thousands of them per delivery.
  function deliverBytes(event, text, lengthsText) {
    const named = handlers.get(event);
    if (!named) return;
    // Padded Base64: 3 bytes per 4 characters, less one per "=".
    const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
    const total = (text.length / 4) * 3 - padding;
    let decoded = null;
    let lengths = null;
    const entries = Array.from(named);
    for (const [, entry] of entries) {
      if (entry.bytes) call(entry.handler, base64Chunk(text, total));
    }
    for (const [id, entry] of entries) {
      if (entry.bytes) continue;
      if (decoded === null) {
        decoded = new Uint8Array(total);
        base64Chunk(text, total).copyTo(decoded, 0);
        lengths = lengthsText.split(",").map(Number);
      }
      let at = 0;
      for (const n of lengths) {
        call(entry.handler, {
          event,
          id,
          payload: Array.from(decoded.subarray(at, at + n)),
        });
        at += n;
      }
    }
  }

  Object.defineProperty(window, "__QUARNEL_HOST__", {
    value: Object.freeze({
      invoke,
      listen,
      listenBytes,
      __deliver: deliver,
      __deliverBytes: deliverBytes,
    }),
    writable: false,
    configurable: false,
  });

  // URL opener: links meant for another window (target "_blank", or clicked
  // with Ctrl or Shift) open in the system's default handler.
  const openable = /^(https?|mailto|tel):/i;
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const anchor = e
      .composedPath()
      .find((el) => el instanceof HTMLAnchorElement && el.hasAttribute("href"));
    if (!anchor) return;
    if (!(anchor.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    const url = anchor.href;
    if (!openable.test(url)) return;
    e.preventDefault();
    invoke("opener.open_url", { url }).catch((err) => console.error(err));
  });

  // Native message boxes: alert does not wait; confirm answers a promise.
  window.alert = (message) => {
    invoke("dialog.message", { message: String(message ?? "") }).catch(() => {});
  };
  window.confirm = (message) =>
    invoke("dialog.message", {
      message: String(message ?? ""),
      okLabel: "OK",
      cancelLabel: "Cancel",
    }).then(
      (label) => label === "OK",
      () => false,
    );

  // Drag region: a press inside an element marked data-host-drag-region
  // moves the window (the host begins the move once the pointer leaves the
  // press with the button held), a double press toggles maximisation;
  // clickable elements inside it keep their clicks.
  const clickableRoles = new Set([
    "button",
    "link",
    "menuitem",
    "tab",
    "checkbox",
    "radio",
    "switch",
    "option",
  ]);
  const clickableTags = new Set(["BUTTON", "A", "INPUT", "SELECT", "TEXTAREA", "LABEL", "SUMMARY"]);
  function isClickable(el) {
    if (clickableTags.has(el.tagName)) return true;
    if (el.isContentEditable) return true;
    const tabIndex = el.getAttribute("tabindex");
    if (tabIndex !== null && tabIndex !== "-1") return true;
    const role = el.getAttribute("role");
    return role !== null && clickableRoles.has(role);
  }
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    for (const el of e.composedPath()) {
      if (!(el instanceof Element)) break;
      if (el.hasAttribute("data-host-drag-region")) {
        e.preventDefault();
        invoke(e.detail === 2 ? "window.internal_toggle_maximize" : "window.start_dragging").catch(
          () => {},
        );
        return;
      }
      if (isClickable(el)) return;
    }
  });
})();
