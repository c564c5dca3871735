// The browser half of scripts/bench-web-frames.sh: opens the page a registry serves in headless
// Chromium (software GL) at WIDTH x HEIGHT pixels (pixel ratio 1), taps 开始战斗, waits for the
// battle, then measures SECONDS of frames and prints them as "browser_NAME VALUE" lines:
// frame_interval_median_ms / _p95_ms (display frame to display frame, what a player sees) and
// frame_work_median_ms / _p95_ms (the program's own run per frame, as the native client counts).
//
//   node browser_frames.mjs URL WIDTH HEIGHT SECONDS OUT_DIR    (NODE_PATH: puppeteer-core)
import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const puppeteer = require("puppeteer-core");
const { PNG } = await import("../../tests/web/png.mjs");

const [url, width, height, seconds, outDir] = process.argv.slice(2);
const W = Number(width), H = Number(height), S = Number(seconds);
if (!url || !(W > 0) || !(H > 0) || !(S > 0) || !outDir) {
  console.error("usage: node browser_frames.mjs URL WIDTH HEIGHT SECONDS OUT_DIR");
  process.exit(2);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const args = ["--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--mute-audio",
  "--no-first-run", "--no-default-browser-check", "--disable-background-networking"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args,
  defaultViewport: { width: W, height: H, deviceScaleFactor: 1 }, timeout: 60000,
});
const lines = [];
async function waitForLog(pattern, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) {
    const line = lines.find((l) => pattern.test(l));
    if (line) return line;
  }
  throw new Error(`the page never logged ${pattern}:\n${lines.slice(-20).join("\n")}`);
}
let code = 1;
try {
  const page = await browser.newPage();
  page.on("console", (m) => lines.push(m.text()));
  await page.goto(url, { waitUntil: "load", timeout: 30000 });
  await waitForLog(/main view drawn/, 30000);
  await sleep(300);
  const shot = path.join(outDir, "browser-main.png");
  await page.screenshot({ path: shot });
  const battle = PNG.read(fs.readFileSync(shot)).findColour((r, g, b) => r > 220 && g > 110 && g < 190 && b < 90);
  if (battle.count < 500) throw new Error("no battle button on the main view");
  await page.mouse.click(battle.cx, battle.cy);
  await waitForLog(/battle_view/, 20000);
  // A fresh browser shows the first-match card; the native client has it seen: a press takes it away.
  await sleep(500);
  await page.mouse.click(W / 2, H / 4);
  await sleep(2500);  // warm-up, as the native client's
  await page.evaluate(() => Module._skiprock_frame_ms_clear());
  const interval = await page.evaluate(async (ms) => {
    const times = [];
    let last = performance.now();
    for (const end = last + ms; last < end;) {
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      times.push(now - last);
      last = now;
    }
    times.sort((a, b) => a - b);
    const at = (p) => times[Math.max(0, Math.ceil(p * times.length) - 1)];
    return { frames: times.length, median: at(0.5), p95: at(0.95) };
  }, S * 1000);
  const work = await page.evaluate(() => [Module._skiprock_frame_ms(50), Module._skiprock_frame_ms(95)]);
  await page.screenshot({ path: path.join(outDir, "browser-battle.png") });
  console.log(`browser_frames ${interval.frames}`);
  console.log(`browser_frame_interval_median_ms ${interval.median.toFixed(2)}`);
  console.log(`browser_frame_interval_p95_ms ${interval.p95.toFixed(2)}`);
  console.log(`browser_frame_work_median_ms ${work[0].toFixed(2)}`);
  console.log(`browser_frame_work_p95_ms ${work[1].toFixed(2)}`);
  code = 0;
} catch (e) {
  console.error("browser_frames: " + (e.stack || e));
} finally {
  fs.writeFileSync(path.join(outDir, "browser-console.log"), lines.join("\n") + "\n");
  await browser.close();
}
process.exit(code);
