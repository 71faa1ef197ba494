// The page side of the desktop bridge, injected at document start into the top
// frame of the main view. The native side replaces the load-secret placeholder
// before injecting; every message carries it.
(() => {
  "use strict";
  const SECRET = "@VORLANE_LOAD_SECRET@";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorlane;
  if (!channel) return;

  // Bytes come as the one URL that serves them, never inside the message: a
  // list of byte values there would be built as a script value of one number
  // per byte. "list" asks for a typed array where the command answers a list.
  // A long reply comes in parts, [url, offset] each, each written into one
  // buffer once it has all arrived: read piece by piece, every 8 KB piece was
  // a turn of the page's script as well (about a third more of the web
  // process's main thread). Only a few parts are read at once: every piece is
  // a turn of both main loops, and a message sent meanwhile waits behind the
  // pieces already on their way, so that backlog stays short.
  const PARTS_AT_ONCE = 2;
  const fetchParts = async (parts, size) => {
    const target = new Uint8Array(size);
    let next = 0;
    const fetchPart = async ([url, offset]) => {
      const response = await fetch(url);
      if (!response.ok) throw "The reply could not be read.";
      target.set(new Uint8Array(await response.arrayBuffer()), offset);
    };
    const lane = async () => {
      while (next < parts.length) await fetchPart(parts[next++]);
    };
    await Promise.all(Array.from({ length: Math.min(PARTS_AT_ONCE, parts.length) }, lane));
    return target.buffer;
  };

  // A message's answer arrives as the envelope's JSON text; an upload's answer
  // as the parsed envelope.
  const openEnvelope = async (reply) => {
    const envelope = typeof reply === "string" ? JSON.parse(reply) : reply;
    if (envelope && Object.prototype.hasOwnProperty.call(envelope, "ok")) return envelope.ok;
    if (envelope && (typeof envelope.bytes === "string" || Array.isArray(envelope.parts))) {
      let buffer;
      if (Array.isArray(envelope.parts)) {
        buffer = await fetchParts(envelope.parts, envelope.size);
      } else {
        const response = await fetch(envelope.bytes);
        if (!response.ok) throw "The reply could not be read.";
        buffer = await response.arrayBuffer();
      }
      return envelope.list === true ? new Uint8Array(buffer) : buffer;
    }
    throw envelope && typeof envelope.error === "string" ? envelope.error : "Invalid reply from the native core.";
  };

  // The native side answers every message through the reply's error message
  // (a plain string), marked so WebKit's own rejections stay what they are.
  const ENVELOPE_MARK = "vorlane-envelope:";
  const answerOf = (message) =>
    channel.postMessage(message).then(openEnvelope, (error) => {
      const text = error && typeof error.message === "string" ? error.message : null;
      if (text === null || !text.startsWith(ENVELOPE_MARK)) throw error;
      return openEnvelope(text.slice(ENVELOPE_MARK.length));
    });

  const post = (cmd, args) => answerOf({ secret: SECRET, cmd, args: args === undefined ? {} : args });

  // A payload text this long crosses as the body of one POST rather than
  // inside the message, which would copy it several times on the way. Raw
  // bytes always do (the message cannot carry them); the native side makes the
  // argument's base64 text from them as they arrive.
  const UPLOAD_THRESHOLD = 1024 * 1024;
  const UPLOAD_ARGUMENT = "dataBase64";

  const isRawPayload = (value) => ArrayBuffer.isView(value) || value instanceof ArrayBuffer || value instanceof Blob;

  const isUpload = (args) => {
    if (args === null || typeof args !== "object") return false;
    const payload = args[UPLOAD_ARGUMENT];
    return isRawPayload(payload) || (typeof payload === "string" && payload.length > UPLOAD_THRESHOLD);
  };

  // Raw bytes go in parts of this many bytes (a multiple of three, so each
  // part's text stands alone): neither process then holds a second copy of the
  // whole payload on the way.
  const UPLOAD_PART_BYTES = 3 * 4 * 1024 * 1024;

  const asBytes = async (payload) => {
    if (payload instanceof Blob) return new Uint8Array(await payload.arrayBuffer());
    if (payload instanceof ArrayBuffer) return new Uint8Array(payload);
    return new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
  };

  const sendPart = async (url, body, headers) => {
    const response = await fetch(url, { method: "POST", body, headers: { ...headers, "X-Vorlane-Secret": SECRET } });
    if (!response.ok) throw "The upload could not be sent.";
    return response.json();
  };

  // The message names the command without its payload and is answered with the
  // one URL that takes the payload for that invocation; every part but the
  // last is answered with the URL for the next, the last with the command's
  // answer.
  const postWithUpload = async (cmd, args) => {
    const { [UPLOAD_ARGUMENT]: payload, ...rest } = args;
    let url = await answerOf({ secret: SECRET, cmd, args: rest, upload: UPLOAD_ARGUMENT });
    if (typeof payload === "string") {
      return openEnvelope(await sendPart(url, payload, { "Content-Type": "text/plain" }));
    }
    const bytes = await asBytes(payload);
    const headers = { "Content-Type": "application/octet-stream", "X-Vorlane-Payload-Length": String(bytes.byteLength) };
    for (let at = 0; ; at += UPLOAD_PART_BYTES) {
      const last = at + UPLOAD_PART_BYTES >= bytes.byteLength;
      const part = bytes.subarray(at, Math.min(bytes.byteLength, at + UPLOAD_PART_BYTES));
      const answer = await sendPart(url, part, last ? headers : { ...headers, "X-Vorlane-More-Parts": "1" });
      if (last || !answer || typeof answer.next !== "string") return openEnvelope(answer);
      url = answer.next;
    }
  };

  const handlers = new Map();
  // The native event id of each established subscription, to its handler id:
  // unlisten drops the handler, so a late delivery finds nothing to run and
  // the handler's closure can be collected.
  const handlerOfEvent = new Map();
  let nextHandler = 1;

  const bridge = {
    invoke(cmd, args) {
      if (typeof cmd !== "string") return Promise.reject("The command name must be a text.");
      return isUpload(args) ? postWithUpload(cmd, args) : post(cmd, args);
    },
    listen(event, handler) {
      const id = nextHandler++;
      handlers.set(id, handler);
      return post("plugin:event|listen", { event, target: { kind: "Any" }, handler: id }).then(
        (eventId) => {
          handlerOfEvent.set(eventId, id);
          return eventId;
        },
        (error) => {
          handlers.delete(id);
          throw error;
        },
      );
    },
    unlisten(event, eventId) {
      const handlerId = handlerOfEvent.get(eventId);
      handlerOfEvent.delete(eventId);
      if (handlerId !== undefined) handlers.delete(handlerId);
      return post("plugin:event|unlisten", { event, eventId }).then(() => undefined);
    },
    convertFileSrc(path, protocol = "asset") {
      return `${protocol}://localhost/${encodeURIComponent(path)}`;
    },
    // Called by the native side with one event for one listener.
    __deliver(handlerId, message) {
      const handler = handlers.get(handlerId);
      if (!handler) return;
      try {
        handler(JSON.parse(message));
      } catch (error) {
        console.error(error);
      }
    },
    __forget(handlerId) {
      handlers.delete(handlerId);
    },
  };
  Object.defineProperty(window, "__VORLANE_BRIDGE__", { value: Object.freeze(bridge), configurable: false, writable: false });

  // Drag regions: a direct primary press on a marked element moves the window,
  // a double click there toggles maximize. Interactive children never drag.
  const DRAG_ATTRIBUTE = "data-vorlane-drag-region";
  const INTERACTIVE =
    "a,button,input,textarea,select,label,summary,[contenteditable]:not([contenteditable='false']),[tabindex]," +
    "[role=button],[role=link],[role=menuitem],[role=tab],[role=checkbox],[role=radio],[role=switch],[role=option]";
  document.addEventListener("mousedown", (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute(DRAG_ATTRIBUTE)) return;
    if (target.closest(INTERACTIVE)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.detail === 2) post("plugin:window|internal_toggle_maximize", {}).catch(() => {});
    else if (event.detail === 1) post("plugin:window|start_dragging", {}).catch(() => {});
  });

  // Links that would open a new window go to the system instead.
  const OPENABLE = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((el) => el instanceof Element && el.tagName === "A");
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!OPENABLE.has(url.protocol)) return;
    event.preventDefault();
    post("plugin:opener|open_url", { url: url.href }).catch((error) => console.warn(error));
  });
})();
