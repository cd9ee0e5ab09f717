// Injected into the page before its own scripts run. It is the page's side
// of the host: window.__QUARNEL_HOST__ with invoke, listen and ack; the URL
// opener's click takeover; window.alert and window.confirm on native message
// boxes; and the drag region that moves the frameless window.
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

  const handlers = new Map(); // event name -> Map(id -> handler)
  let nextId = 1;

  async function listen(event, handler) {
    const id = nextId++;
    let named = handlers.get(event);
    if (!named) {
      named = new Map();
      handlers.set(event, named);
    }
    named.set(id, handler);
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

  function deliver(event, payload) {
    const named = handlers.get(event);
    if (!named) return;
    for (const [id, handler] of Array.from(named)) {
      try {
        handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // A byte array sent as a string of those bytes as characters (shorter and
  // quicker to parse than an array literal): listeners get the array itself.
  function deliverBytes(event, text) {
    const payload = [];
    for (let i = 0; i < text.length; i++) payload.push(text.charCodeAt(i));
    deliver(event, payload);
  }

  function ack(event, bytes) {
    invoke("flow.ack", { event, bytes }).catch(() => {});
  }

  Object.defineProperty(window, "__QUARNEL_HOST__", {
    value: Object.freeze({
      invoke,
      listen,
      ack,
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
