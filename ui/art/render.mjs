// Renders the logo and the application icons from their SVG sources with the
// system's Chromium. The PNGs are committed, so this runs only when the art changes:
//   node art/render.mjs
import { chromium } from "playwright-core";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");

const jobs = [
  { svg: "korvo_logo.svg", width: 920, height: 299, out: "ui/src/assets/korvo_logo.png" },
  ...[32, 128, 256].map((size) => ({
    svg: "korvo37-icon.svg",
    width: size,
    height: size,
    out: `assets/icons/korvo37-ip-scanner-${size}.png`,
  })),
];

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
});
try {
  for (const job of jobs) {
    const svg = await readFile(path.join(here, job.svg), "utf8");
    const page = await browser.newPage({ viewport: { width: job.width, height: job.height } });
    const sized = svg.replace(/width="\d+" height="\d+"/, `width="${job.width}" height="${job.height}"`);
    await page.setContent(`<html><body style="margin:0;background:transparent">${sized}</body></html>`);
    const png = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: job.width, height: job.height } });
    await writeFile(path.join(root, job.out), png);
    await page.close();
    console.log(`${job.out} ${job.width}x${job.height}`);
  }
} finally {
  await browser.close();
}
