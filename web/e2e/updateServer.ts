// The update server on loopback for end-to-end tests: HTTPS on "localhost"
// with a certificate from a CA made here, on the port the app was built
// with, the CA written to the file the app was built to trust. It serves one
// manifest with an entity tag (304 to a request that carries it), accepts
// usage pings, records every request, and can hold manifest answers until
// the test releases them.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:https";
import type { IncomingHttpHeaders, ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildSetting } from "./harness";

export const MANIFEST_PATH = "/tools/quarnel-shell/manifest.json";
export const PING_PATH = "/tools/quarnel-shell/telemetry";

export interface UpdateRequest {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
  status: number;
}

export interface UpdateServer {
  requests: UpdateRequest[];
  /** Manifest requests from now on wait for `release`. */
  hold(): void;
  /** Answers the held requests and stops holding. */
  release(): void;
  heldCount(): number;
  stop(): Promise<void>;
}

interface BuildSettings {
  host: string;
  port: number;
  caFile: string;
}

/**
 * The update server the app was built against: QUARNEL_UPDATE_PORT and
 * QUARNEL_UPDATE_CA_FILE from the environment, else from the app's build.
 */
export function buildUpdateSettings(): BuildSettings {
  const settings = {
    host: buildSetting("QUARNEL_UPDATE_HOST") ?? "",
    port: Number(process.env.QUARNEL_UPDATE_PORT ?? buildSetting("QUARNEL_UPDATE_PORT")),
    caFile: process.env.QUARNEL_UPDATE_CA_FILE ?? buildSetting("QUARNEL_UPDATE_CA_FILE") ?? "",
  };
  if (settings.host !== "localhost" || !settings.port || !settings.caFile) {
    throw new Error(
      `the app must be built with -DQUARNEL_UPDATE_HOST=localhost -DQUARNEL_UPDATE_PORT=<port> ` +
        `-DQUARNEL_UPDATE_CA_FILE=<pem> (as scripts/test.sh does); its build has ` +
        JSON.stringify(settings),
    );
  }
  return settings;
}

/** A CA and a certificate for "localhost" signed by it, made with openssl in `dir`. */
function makeCertificates(dir: string): { caPem: string; cert: string; key: string } {
  // Every argument is one word: the command line splits at blanks.
  const run = (line: string) =>
    execFileSync("openssl", line.split(" "), { cwd: dir, stdio: "pipe" });
  writeFileSync(
    join(dir, "ca.cnf"),
    [
      "[req]",
      "distinguished_name = dn",
      "prompt = no",
      "x509_extensions = ca",
      "[dn]",
      "CN = Quarnel e2e update CA",
      "[ca]",
      "basicConstraints = critical, CA:TRUE",
      "keyUsage = critical, keyCertSign, cRLSign",
      "subjectKeyIdentifier = hash",
    ].join("\n"),
  );
  writeFileSync(
    join(dir, "server.ext"),
    [
      "subjectAltName = DNS:localhost",
      "basicConstraints = CA:FALSE",
      "keyUsage = critical, digitalSignature",
      "extendedKeyUsage = serverAuth",
      "subjectKeyIdentifier = hash",
      "authorityKeyIdentifier = keyid",
    ].join("\n"),
  );
  const newKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run(`req -x509 -config ca.cnf ${newKey} -keyout ca.key -out ca.pem`);
  run(`req -new -subj /CN=localhost ${newKey} -keyout server.key -out server.csr`);
  run(
    "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2" +
      " -extfile server.ext -out server.pem",
  );
  const read = (name: string) => readFileSync(join(dir, name), "utf8");
  return { caPem: read("ca.pem"), cert: read("server.pem"), key: read("server.key") };
}

export async function startUpdateServer(manifest: string, etag: string): Promise<UpdateServer> {
  const { port, caFile } = buildUpdateSettings();
  const dir = mkdtempSync(join(tmpdir(), "quarnel-e2e-update-"));
  const { caPem, cert, key } = makeCertificates(dir);
  rmSync(dir, { recursive: true, force: true });
  writeFileSync(caFile, caPem);

  const requests: UpdateRequest[] = [];
  let holding = false;
  let held: (() => void)[] = [];
  const answer = (res: ServerResponse, record: UpdateRequest) => {
    if (record.url === MANIFEST_PATH && record.headers["if-none-match"] === etag) {
      record.status = 304;
      res.writeHead(304, { etag }).end();
    } else if (record.url === MANIFEST_PATH) {
      record.status = 200;
      res.writeHead(200, { "content-type": "application/json", etag }).end(manifest);
    } else if (record.url === PING_PATH && record.method === "POST") {
      record.status = 204;
      res.writeHead(204).end();
    } else {
      record.status = 404;
      res.writeHead(404).end();
    }
  };
  const server: Server = createServer({ cert, key }, (req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const record: UpdateRequest = {
        method: req.method ?? "",
        url: req.url ?? "",
        headers: req.headers,
        body: Buffer.concat(chunks).toString("utf8"),
        status: 0,
      };
      requests.push(record);
      if (holding && record.url === MANIFEST_PATH) held.push(() => answer(res, record));
      else answer(res, record);
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", (error: NodeJS.ErrnoException) =>
      reject(
        new Error(
          `the update server cannot listen on 127.0.0.1:${port}, the port the app was built ` +
            `with (${error.code ?? error.message}); reconfigure the e2e build with a free ` +
            `QUARNEL_UPDATE_PORT (scripts/test.sh picks one)`,
        ),
      ),
    );
    server.listen(port, "127.0.0.1", resolve);
  });

  const release = () => {
    holding = false;
    const waiting = held;
    held = [];
    for (const send of waiting) send();
  };
  return {
    requests,
    hold: () => void (holding = true),
    release,
    heldCount: () => held.length,
    stop: () =>
      new Promise((resolve) => {
        release();
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
