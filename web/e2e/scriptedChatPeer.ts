// A chat-completions peer on 127.0.0.1 that breaks the rules on purpose: it
// reads each request whole and then does what the test queued for it: say
// nothing, send the head and stop, trickle a byte at a time, cut the head
// short, answer an error page, send more than any client keeps, or hold the
// body until the test releases it. Sockets it holds are destroyed at stop.
import { createServer, type Server, type Socket } from "node:net";

export type PeerAct =
  | { kind: "reply"; content: string }
  | { kind: "silent" }
  | { kind: "headOnly" }
  | { kind: "trickle"; everyMs: number }
  | { kind: "cutHead" }
  | { kind: "status"; status: number; reason: string; body: string }
  | { kind: "huge"; bytes: number }
  | { kind: "held"; content: string };

export interface ScriptedChatPeer {
  baseUrl: string;
  /** The acts for the next requests, in order; a request with none queued gets a reply. */
  next(...acts: PeerAct[]): void;
  /** The bodies of the requests read so far. */
  bodies: string[];
  /** Sends the bodies of every held request; resolves once the client closed each. */
  release(): Promise<void>;
  stop(): Promise<void>;
}

const HEAD = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

export const answerJson = (content: string) =>
  JSON.stringify({ choices: [{ message: { role: "assistant", content } }] });

const fullReply = (content: string) => {
  const body = Buffer.from(answerJson(content));
  return Buffer.concat([
    Buffer.from(`${HEAD}Content-Length: ${body.length}\r\nConnection: close\r\n\r\n`),
    body,
  ]);
};

/** The length of a whole request in `data` (head and declared body), or 0. */
function requestLength(data: Buffer): number {
  const end = data.indexOf("\r\n\r\n");
  if (end < 0) return 0;
  const length = /content-length: *(\d+)/i.exec(data.subarray(0, end).toString("latin1"));
  const total = end + 4 + Number(length?.[1] ?? 0);
  return data.length >= total ? total : 0;
}

export async function startScriptedChatPeer(): Promise<ScriptedChatPeer> {
  const acts: PeerAct[] = [];
  const bodies: string[] = [];
  const sockets = new Set<Socket>();
  const timers = new Set<NodeJS.Timeout>();
  const held: (() => Promise<void>)[] = [];

  const perform = (socket: Socket, act: PeerAct) => {
    switch (act.kind) {
      case "reply":
        socket.end(fullReply(act.content));
        return;
      case "silent":
        return;
      case "headOnly":
        socket.write(`${HEAD}Content-Length: 1000\r\n\r\n`);
        return;
      case "trickle": {
        socket.write(`${HEAD}Content-Length: 100000\r\n\r\n`);
        const timer = setInterval(() => socket.write(" "), act.everyMs);
        timers.add(timer);
        socket.on("close", () => clearInterval(timer));
        return;
      }
      case "cutHead":
        socket.end(HEAD);
        return;
      case "status": {
        const body = Buffer.from(act.body);
        socket.write(
          `HTTP/1.1 ${act.status} ${act.reason}\r\nContent-Type: text/html\r\n` +
            `Content-Length: ${body.length}\r\nConnection: close\r\n\r\n`,
        );
        socket.end(body);
        return;
      }
      case "huge": {
        socket.write(`${HEAD}Content-Length: ${act.bytes}\r\nConnection: close\r\n\r\n`);
        const piece = Buffer.alloc(65536, " ");
        let left = act.bytes;
        const pump = () => {
          while (left > 0 && !socket.destroyed) {
            const n = Math.min(left, piece.length);
            left -= n;
            if (!socket.write(piece.subarray(0, n))) return void socket.once("drain", pump);
          }
          socket.end();
        };
        pump();
        return;
      }
      case "held": {
        const body = Buffer.from(answerJson(act.content));
        socket.write(`${HEAD}Content-Length: ${body.length}\r\nConnection: close\r\n\r\n`);
        const closed = new Promise<void>((resolve) => socket.once("close", () => resolve()));
        held.push(() => {
          socket.end(body);
          return closed;
        });
        return;
      }
    }
  };

  const server: Server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
    let data = Buffer.alloc(0);
    let done = false;
    socket.on("data", (chunk: Buffer) => {
      if (done) return;
      data = Buffer.concat([data, chunk]);
      const length = requestLength(data);
      if (length === 0) return;
      done = true;
      const text = data.subarray(0, length).toString("utf8");
      bodies.push(text.slice(text.indexOf("\r\n\r\n") + 4));
      perform(socket, acts.shift() ?? { kind: "reply", content: "No act was queued." });
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    next: (...more) => void acts.push(...more),
    bodies,
    release: async () => void (await Promise.all(held.splice(0).map((send) => send()))),
    stop: () =>
      new Promise((resolve) => {
        for (const timer of timers) clearInterval(timer);
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
