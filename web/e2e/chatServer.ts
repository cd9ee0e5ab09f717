// A chat-completions service on 127.0.0.1 for end-to-end tests: it records
// every request it receives and answers each with the next reply the test
// queued (or a fixed one).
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
  stop(): Promise<void>;
}

export async function startChatServer(): Promise<ChatServer> {
  const requests: RecordedRequest[] = [];
  const replies: string[] = [];
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      requests.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers, body });
      const content = replies.shift() ?? "No reply was queued.";
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ choices: [{ message: { role: "assistant", content } }] }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    requests,
    reply: (...contents) => void replies.push(...contents),
    stop: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
