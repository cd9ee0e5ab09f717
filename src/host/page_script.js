// Injected into the page before its own scripts run. It is the page's side
// of the host: window.__QUARNEL_HOST__ with invoke, listen, listenBytes and
// ack; the URL opener's click takeover; window.alert and window.confirm on
// native message boxes; and the drag region that moves the frameless window.
(() => {
  if (window.__QUARNEL_HOST__) return;
  const channel = window.webkit.messageHandlers.quarnel;

  function invoke(cmd, args) {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      message = { cmd, bytes: true };
    } else {
      message = { cmd, args: args === undefined ? {} : args };
    }
    return channel.postMessage(JSON.stringify(message)).then((envelope) => {
      const body = envelope.slice(1);
      if (envelope[0] === "1") return JSON.parse(body);
      throw body;
    });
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

  // Some bytes of a byte event, as the stream gave them.
  function viewChunk(view) {
    return {
      length: view.length,
      copyTo(target, from) {
        const n = Math.max(0, Math.min(target.length, view.length - from));
        target.set(view.subarray(from, from + n));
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

  // The host's events arrive as frames of one byte stream, the body of the
  // response to quarnel://app/__events: a kind byte ("J" a JSON payload, "B"
  // raw bytes), the name's and the payload's lengths (4 bytes each, little
  // endian), the name, the payload. Bytes listeners take a byte event's
  // bytes piece by piece as they come; every other listener gets the whole
  // payload, as JSON or as an array of numbers, in order.
  const HEADER = 9;
  const textDecoder = new TextDecoder();
  const header = new Uint8Array(HEADER);
  let headerFill = 0;
  let frame = null; // the frame being read, once its header is whole

  function startFrame() {
    const view = new DataView(header.buffer);
    const nameLength = view.getUint32(1, true);
    const length = view.getUint32(5, true);
    frame = {
      kind: header[0],
      nameLength,
      length,
      nameBytes: new Uint8Array(nameLength),
      nameFill: 0,
      name: nameLength === 0 ? "" : null,
      whole: null,
      fill: 0,
    };
    headerFill = 0;
  }

  // Takes the payload bytes in `view` (all of this frame's); gives true once
  // the frame is complete.
  function payloadPiece(view) {
    const named = handlers.get(frame.name);
    if (frame.kind === 0x42 /* B */) {
      if (named && view.length > 0) {
        for (const [, entry] of Array.from(named)) {
          if (entry.bytes) call(entry.handler, viewChunk(view));
        }
      }
      // Other listeners need the whole payload: keep it only for them.
      const arrays = named && Array.from(named.values()).some((e) => !e.bytes);
      if (arrays || frame.whole !== null) {
        frame.whole ??= new Uint8Array(frame.length);
        frame.whole.set(view, frame.fill);
      }
    } else {
      frame.whole ??= new Uint8Array(frame.length);
      frame.whole.set(view, frame.fill);
    }
    frame.fill += view.length;
    return frame.fill === frame.length;
  }

  function endFrame() {
    const { kind, name, whole } = frame;
    frame = null;
    const named = handlers.get(name);
    if (!named) return;
    if (kind === 0x42 /* B */) {
      if (whole === null) return;
      const payload = Array.from(whole);
      for (const [id, entry] of Array.from(named)) {
        if (!entry.bytes) call(entry.handler, { event: name, id, payload });
      }
      return;
    }
    let payload;
    try {
      payload = JSON.parse(textDecoder.decode(whole ?? new Uint8Array(0)));
    } catch (e) {
      console.error(e);
      return;
    }
    deliver(name, payload);
  }

  function readFrames(chunk) {
    let at = 0;
    while (at < chunk.length) {
      if (frame === null) {
        const n = Math.min(HEADER - headerFill, chunk.length - at);
        header.set(chunk.subarray(at, at + n), headerFill);
        headerFill += n;
        at += n;
        if (headerFill < HEADER) return;
        startFrame();
      }
      if (frame.name === null) {
        const n = Math.min(frame.nameLength - frame.nameFill, chunk.length - at);
        frame.nameBytes.set(chunk.subarray(at, at + n), frame.nameFill);
        frame.nameFill += n;
        at += n;
        if (frame.nameFill < frame.nameLength) return;
        frame.name = textDecoder.decode(frame.nameBytes);
      }
      const n = Math.min(frame.length - frame.fill, chunk.length - at);
      if (payloadPiece(chunk.subarray(at, at + n))) endFrame();
      at += n;
    }
  }

  async function readEvents() {
    try {
      const response = await fetch("quarnel://app/__events", { cache: "no-store" });
      const reader = response.body.getReader();
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        readFrames(value);
      }
    } catch (e) {
      console.error("the host's event stream failed", e);
    }
  }
  readEvents();

  function ack(event, bytes) {
    invoke("flow.ack", { event, bytes }).catch(() => {});
  }

  Object.defineProperty(window, "__QUARNEL_HOST__", {
    value: Object.freeze({
      invoke,
      listen,
      listenBytes,
      ack,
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
  // moves the window, a double press toggles maximisation; clickable
  // elements inside it keep their clicks.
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
