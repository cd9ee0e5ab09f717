// A chat-completions service on 127.0.0.1 for end-to-end tests: it records
// every request it receives and answers each with the next reply the test
// queued (or a fixed one), or, started to hold, keeps every request until the
// test answers it.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";

export interface RecordedRequest {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface ChatServer {
  baseUrl: string;
  requests: RecordedRequest[];
  /** The content of the next answers, in order. */
  reply(...contents: string[]): void;
  /** How many held requests have a body that `match` takes (all of them without it). */
  heldCount(match?: (body: string) => boolean): number;
  /**
   * Answers the held requests whose body `match` takes with the content
   * `answer(body)` gives, or drops the connection for null; gives how many.
   */
  answerHeld(match: (body: string) => boolean, answer: (body: string) => string | null): number;
  stop(): Promise<void>;
}

export interface ChatServerOptions {
  /** Keep every request until answerHeld answers it. */
  hold?: boolean;
}

export async function startChatServer(options: ChatServerOptions = {}): Promise<ChatServer> {
  const requests: RecordedRequest[] = [];
  const replies: string[] = [];
  const held: { body: string; answer: (content: string | null) => void }[] = [];
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      requests.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers, body });
      const answer = (content: string | null) => {
        if (content === null) return void res.destroy();
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ choices: [{ message: { role: "assistant", content } }] }));
      };
      if (options.hold) held.push({ body, answer });
      else answer(replies.shift() ?? "No reply was queued.");
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    requests,
    reply: (...contents) => void replies.push(...contents),
    heldCount: (match = () => true) => held.filter((h) => match(h.body)).length,
    answerHeld(match, answer) {
      const now = held.filter((h) => match(h.body));
      for (const h of now) {
        held.splice(held.indexOf(h), 1);
        h.answer(answer(h.body));
      }
      return now.length;
    },
    stop: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
