// Serves the built page on loopback and drives Debian's Chromium against it with
// the fake shell injected. Shared by the browser tests and the benchmark.
import { chromium } from "playwright-core";
import { createServer } from "node:http";
import { readFile, mkdtemp, rm, access } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiRoot = path.resolve(here, "..");
export const distRoot = path.join(uiRoot, "dist");
export const screenshotRoot = path.resolve(uiRoot, "..", "build", "ui-screenshots");

// The shell's policy, minus its IPC endpoint, which the fake shell does not need.
const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'";
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

export const WAIT_MS = 10_000;

async function serveDist(root) {
  await access(path.join(root, "index.html")).catch(() => {
    throw new Error("ui/dist is missing: run `npm run build` first");
  });
  const server = createServer(async (req, res) => {
    const name = new URL(req.url, "http://x").pathname;
    // The browser asks for a favicon on its own; the page has none.
    if (name === "/favicon.ico") return res.writeHead(204).end();
    const file = path.join(root, path.normalize(name === "/" ? "/index.html" : name));
    if (!file.startsWith(root)) return res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        "content-type": TYPES[path.extname(file)] ?? "application/octet-stream",
        "content-security-policy": CSP,
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

/**
 * Starts the server and the browser; close() ends both. `root` serves another
 * build of the page, to measure one against the other.
 */
export async function startHarness(root = distRoot) {
  const fakeSource = await readFile(path.join(here, "fake-korvo.js"), "utf8");
  const server = await serveDist(root);
  const profile = await mkdtemp(path.join(tmpdir(), "korvo-ui-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    timeout: 60_000,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      // Containers often give /dev/shm only 64 MB, too little for a renderer with long lists.
      "--disable-dev-shm-usage",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  context.setDefaultTimeout(WAIT_MS);
  const base = `http://127.0.0.1:${server.address().port}`;

  return {
    /** Opens the page with the fake shell configured by `config`; collects page errors. */
    async open(config, viewport = { width: 560, height: 760 }) {
      const page = await context.newPage();
      page.errors = [];
      page.on("pageerror", (error) => page.errors.push(String(error)));
      page.on("console", (message) => {
        if (message.type() === "error") page.errors.push(message.text());
      });
      await page.setViewportSize(viewport);
      await page.addInitScript({ content: `window.__fakeConfig = ${JSON.stringify(config)};\n${fakeSource}` });
      await page.goto(`${base}/index.html`);
      return page;
    },
    /** The browser's profile folder, which names every process of this browser on its command line. */
    profile,
    async close() {
      await context.close();
      await new Promise((resolve) => server.close(resolve));
      await rm(profile, { recursive: true, force: true });
    },
  };
}
