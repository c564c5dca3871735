// The phone test: a landscape phone (844 x 390 CSS pixels at pixel ratio 3, touch) in headless
// Chromium opens the page a registry serves, sees the main view drawn, taps 开始战斗, is matched
// onto the local server through the registry, sees the battle HUD and plays with two fingers at
// once: one drags the move stick while the other drags and releases the fire stick, and the
// page's console shows the launch as the desktop client logs it. The server runs fast, so the
// whole match (600 game seconds) is played to the end dialog with the wasm heap watched all along.
// Then the bad paths: a reload remembers the kept settings, a server that goes away mid-match, a
// server that offers no WebSocket door, and a door that refuses the connection.
//
//   node phone_test.mjs SKIPROCK SITE_DIR OUT_DIR      (CHROMIUM: the browser, default /usr/bin/chromium)
//
// Prints its figures as "figure NAME VALUE" lines and ends with "N passed, N failed".
import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const puppeteer = require("puppeteer-core");
const { PNG } = await import("./png.mjs");
const { startServices } = await import("./services.mjs");

const [exe, site, outDir] = process.argv.slice(2);
if (!exe || !site || !outDir) {
  console.error("usage: node phone_test.mjs SKIPROCK SITE_DIR OUT_DIR");
  process.exit(2);
}
if (!fs.existsSync(path.join(site, "index.html"))) {
  console.error(`no site at ${site}: make web builds it`);
  process.exit(1);
}
fs.mkdirSync(outDir, { recursive: true });
// The server plays 600 game seconds in about 40 wall seconds, against fill bots, and promises a
// short resume grace, so a connection lost for good is reported within seconds.
const SPEED = 15;
const serverConfig = path.join(outDir, "server.toml");
fs.writeFileSync(serverConfig, "[server]\nresume_grace_s = 3\n");
process.env.SKIPROCK_CONFIG = serverConfig;
const services = await startServices(exe, site, outDir,
  ["--speed", String(SPEED), "--fill-bots", "2", "--restart-pause", String(2 * SPEED)]);
const url = services.url;

const WIDTH = 844, HEIGHT = 390, RATIO = 3;
const results = [];
function check(name, ok, detail = "") {
  results.push({ name, ok });
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? ": " + detail : ""}`);
}
function figure(name, value) { console.log(`figure ${name} ${value}`); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const args = ["--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--mute-audio",
  "--no-first-run", "--no-default-browser-check", "--disable-background-networking"];
// Chromium refuses to run as root inside its sandbox.
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args,
  defaultViewport: { width: WIDTH, height: HEIGHT, deviceScaleFactor: RATIO, isMobile: true, hasTouch: true, isLandscape: true },
  timeout: 60000,
});
const console_ = [];
let exitCode = 1;
try {
  const page = await browser.newPage();
  page.on("console", (m) => console_.push(m.text()));
  page.on("pageerror", (e) => console_.push("pageerror: " + e.message));
  const log = () => console_.join("\n");
  async function waitForLog(pattern, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const line = console_.find((l) => pattern.test(l));
      if (line) return line;
      await sleep(50);
    }
    return null;
  }

  // Transfer sizes as the browser received them (compressed), for the first-load figure.
  const cdp = await page.createCDPSession();
  await cdp.send("Network.enable");
  let wireBytes = 0;
  cdp.on("Network.loadingFinished", (e) => { wireBytes += e.encodedDataLength; });

  const opened = Date.now();
  await page.goto(url, { waitUntil: "load", timeout: 30000 });
  const drawn = await waitForLog(/main view drawn/, 30000);
  check("the page loads and draws its first frame", !!drawn, drawn || log().slice(-2000));
  const drawnMs = await page.evaluate(() => window.skiprockFirstFrameMs);
  figure("page_to_main_view_ms", Math.round(drawnMs ?? (Date.now() - opened)));
  await sleep(500);
  figure("first_load_bytes_on_the_wire", wireBytes);

  const canvas = await page.evaluate(() => {
    const c = document.getElementById("canvas");
    return { w: c.width, h: c.height, cssW: c.clientWidth, cssH: c.clientHeight };
  });
  check("the canvas fills the screen at the device pixel ratio",
    canvas.w === WIDTH * RATIO && canvas.h === HEIGHT * RATIO && canvas.cssW === WIDTH && canvas.cssH === HEIGHT,
    JSON.stringify(canvas));
  const touchAction = await page.evaluate(() => getComputedStyle(document.getElementById("canvas")).touchAction);
  check("the canvas takes every gesture itself (touch-action: none)", touchAction === "none", touchAction);

  const mainShot = path.join(outDir, "phone-main.png");
  await page.screenshot({ path: mainShot });
  const main = PNG.read(fs.readFileSync(mainShot));
  const battle = main.findColour((r, g, b) => r > 220 && g > 110 && g < 190 && b < 90);
  check("the main view shows the orange battle button", battle.count > 2000, JSON.stringify(battle));
  check("the main view is not one colour", main.distinctColours(4000) > 50);

  // A tap on 开始战斗, where the picture shows it.
  const tapAt = { x: battle.cx / RATIO, y: battle.cy / RATIO };
  await page.touchscreen.tap(tapAt.x, tapAt.y);
  const joined = await waitForLog(/connect to address:/, 15000);
  check("开始战斗 finds the local server through the registry", !!joined, joined || log().slice(-2000));
  const inBattle = await waitForLog(/open view battle_view|battle_view/, 15000);
  check("the battle HUD shows", !!inBattle, inBattle || log().slice(-2000));
  await sleep(1500);
  await page.screenshot({ path: path.join(outDir, "phone-battle.png") });

  // Two fingers at once: id 1 drags in the left half (the move stick), id 2 drags from the fire
  // stick in the lower-right corner and lets go.
  const move = { x: WIDTH * 0.2, y: HEIGHT * 0.7 };
  const fire = { x: WIDTH - 90, y: HEIGHT - 90 };
  const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", {
    type, touchPoints: points.map(([id, x, y]) => ({ id, x, y, radiusX: 4, radiusY: 4, force: 1 })),
  });
  await touch("touchStart", [[1, move.x, move.y]]);
  await sleep(50);
  await touch("touchStart", [[1, move.x, move.y], [2, fire.x, fire.y]]);
  for (let i = 1; i <= 12; ++i) {
    await touch("touchMove", [[1, move.x + 4 * i, move.y - 2 * i], [2, fire.x - 6 * i, fire.y - 4 * i]]);
    await sleep(33);
  }
  // Both sticks held at once: the picture the README shows.
  await page.screenshot({ path: path.join(outDir, "phone.png") });
  // Chromium lifts the points a touchEnd lists: the fire finger goes up, the move finger stays.
  await touch("touchEnd", [[2, fire.x - 72, fire.y - 48]]);
  const launched = await waitForLog(/launch ball dir:/, 5000);
  check("the second finger's release launches a ball, logged as on the desktop", !!launched, launched || log().slice(-2000));
  const serverSaw = await services.waitForServerLine(/STATUS .*balls=[1-9]/, 5000);
  check("the server has the ball in play", !!serverSaw, serverSaw || "no STATUS line with balls");
  await touch("touchEnd", []);
  await sleep(1000);

  const frame = await page.evaluate(async () => {
    const times = [];
    let last = performance.now();
    for (let i = 0; i < 120; ++i) {
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      times.push(now - last);
      last = now;
    }
    times.sort((a, b) => a - b);
    return { median: times[60], p95: times[114] };
  });
  figure("battle_frame_interval_median_ms", frame.median.toFixed(2));
  figure("battle_frame_interval_p95_ms", frame.p95.toFixed(2));
  const work = await page.evaluate(() => [Module._skiprock_frame_ms(50), Module._skiprock_frame_ms(95)]);
  figure("battle_frame_work_median_ms", work[0].toFixed(2));
  figure("battle_frame_work_p95_ms", work[1].toFixed(2));
  // The wasm heap, sampled every second until the match ends.
  const heapOf = () => page.evaluate(() => (typeof HEAP8 !== "undefined" ? HEAP8.length : -1)).catch(() => -1);
  let heapPeak = await heapOf();
  const heapSampler = setInterval(async () => { heapPeak = Math.max(heapPeak, await heapOf()); }, 1000);

  await page.screenshot({ path: path.join(outDir, "phone-after-launch.png") });

  // A hidden tab draws nothing but keeps its connection past the silence timeout (5 s).
  const hiddenFrom = console_.length;
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { value: h, configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await setHidden(true);
  await sleep(7000);
  await setHidden(false);
  await sleep(500);
  const dropped = console_.slice(hiddenFrom).find((l) => /netcode: (stopped|disconnect)|could not connect/.test(l));
  check("a hidden tab keeps its connection", !dropped, dropped || "");

  // A lost graphics context comes back with every picture.
  await page.evaluate(() => {
    const c = document.getElementById("canvas");
    const gl = c.getContext("webgl2") || c.getContext("webgl");
    const lose = gl.getExtension("WEBGL_lose_context");
    lose.loseContext();
    setTimeout(() => lose.restoreContext(), 500);
  });
  const restored = await waitForLog(/graphics restored/, 10000);
  await sleep(1000);
  const afterShot = path.join(outDir, "phone-restored.png");
  await page.screenshot({ path: afterShot });
  const after = PNG.read(fs.readFileSync(afterShot));
  check("a lost graphics context is restored and the battle drawn again", !!restored && after.distinctColours(4000) > 50,
    restored || log().slice(-1500));
  // The whole match: the server's clock runs to 600 and the page shows the end dialog.
  const ended = await waitForLog(/ui: dialog dialog_game_end/, 240000);
  clearInterval(heapSampler);
  heapPeak = Math.max(heapPeak, await heapOf());
  check("the match is played to its end dialog", !!ended, ended || log().slice(-2000));
  await sleep(1000);
  await page.screenshot({ path: path.join(outDir, "phone-end.png") });
  figure("wasm_heap_peak_bytes", heapPeak);
  check("the wasm heap stays within 128 MB during the whole match", heapPeak > 0 && heapPeak <= 128 * 1024 * 1024,
    String(heapPeak));
  const kept = await waitForLog(/settings kept in the browser/, 5000);
  check("the first-match card's tap is kept in the browser's storage",
    !!kept && console_.some((l) => /first-match card is kept as seen/.test(l)), kept || log().slice(-1500));

  // Lines the page logs from now on, and the next one matching `pattern` among them.
  let from = 0;
  const mark = () => { from = console_.length; };
  async function waitForNew(pattern, ms) {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) {
      const line = console_.slice(from).find((l) => pattern.test(l));
      if (line) return line;
    }
    return null;
  }
  // Opens `address` (or reloads), waits for the main view and taps 开始战斗 where it was before.
  async function openAndTapBattle(address) {
    mark();
    if (address) await page.goto(address, { waitUntil: "load", timeout: 30000 });
    else await page.reload({ waitUntil: "load", timeout: 30000 });
    const shown = await waitForNew(/main view drawn/, 30000);
    if (shown) {
      await sleep(300);
      await page.touchscreen.tap(tapAt.x, tapAt.y);
    }
    return shown;
  }

  // A reload remembers the kept settings: the card is not shown again.
  const reloaded = await openAndTapBattle(null);
  const remembered = await waitForNew(/first-match card was seen before/, 1000);
  check("a reload remembers the kept settings", !!reloaded && !!remembered, console_.slice(from).join("\n").slice(-1500));

  // The server goes away mid-match: the page hears the WebSocket close and shows what a desktop
  // client shows (reconnecting, then the failure once the resume grace is over).
  const rejoined = await waitForNew(/battle_view/, 40000);
  check("the reloaded page joins the next match", !!rejoined, console_.slice(from).join("\n").slice(-1500));
  await sleep(1000);
  mark();
  services.stopServer();
  const reconnecting = await waitForNew(/connection overlay 连接中断，正在重连…/, 10000);
  await sleep(500);
  await page.screenshot({ path: path.join(outDir, "phone-reconnecting.png") });
  const failed = await waitForNew(/connection overlay 连接失败/, 15000);
  check("a closed WebSocket shows 连接中断，正在重连… and then 连接失败, as on the desktop", !!reconnecting && !!failed,
    console_.slice(from).join("\n").slice(-1500));

  // A registry whose only server offers no WebSocket door: the page asks again and the matching
  // view times out, as the desktop's does when no server is offered.
  const bare = await services.registry("registry-bare");
  const closedPort = await services.freePort();
  let offer = `ip=127.0.0.1&port=${closedPort}&playerCount=0&gameTimer=0`;
  const heartbeat = () => fetch(`${bare}/api/util/set_server?${offer}`).catch(() => {});
  await heartbeat();
  const beating = setInterval(heartbeat, 1000);
  try {
    const opened = await openAndTapBattle(bare + "/");
    const noDoor = await waitForNew(/the offered server has no WebSocket door/, 10000);
    const timedOut = await waitForNew(/ui: matching timed out/, 20000);
    await page.screenshot({ path: path.join(outDir, "phone-no-door.png") });
    check("a server with no WebSocket door leaves the matching view to time out", !!opened && !!noDoor && !!timedOut,
      console_.slice(from).join("\n").slice(-1500));

    // The same server now offers a door where nothing listens: the connection fails.
    offer += `&wsPort=${closedPort}`;
    await heartbeat();
    const again = await openAndTapBattle(null);
    const refused = await waitForNew(/connection overlay 连接失败/, 20000);
    await sleep(500);
    await page.screenshot({ path: path.join(outDir, "phone-refused.png") });
    check("a WebSocket that cannot connect ends in 连接失败", !!again && !!refused,
      console_.slice(from).join("\n").slice(-1500));
  } finally {
    clearInterval(beating);
  }

  fs.writeFileSync(path.join(outDir, "phone-console.log"), log() + "\n");
  exitCode = results.every((r) => r.ok) ? 0 : 1;
} catch (e) {
  check("the test ran to its end", false, e.stack || String(e));
} finally {
  await browser.close();
  services.stop();
}
const passed = results.filter((r) => r.ok).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(exitCode);
