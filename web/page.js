// Loads the game into the page: downloads its files with a progress bar, hands them to the
// program, and connects the page's events (touch, visibility, graphics context) to it.
"use strict";
(function () {
  const script = document.currentScript;
  const files = { game: script.dataset.game, wasm: script.dataset.wasm, data: script.dataset.data };
  const totalBytes = Number(script.dataset.bytes) || 1;
  const canvas = document.getElementById("canvas");
  const fill = document.getElementById("loading-fill");
  const loadingText = document.getElementById("loading-text");
  const message = document.getElementById("message");
  const messageText = document.getElementById("message-text");
  const received = {};
  const startedAt = performance.now();

  function showMessage(text) {
    messageText.textContent = text;
    message.classList.toggle("hidden", !text);
  }

  function progress(name, bytes) {
    received[name] = bytes;
    const sum = Object.values(received).reduce((a, b) => a + b, 0);
    fill.style.width = Math.min(100, (100 * sum) / totalBytes).toFixed(1) + "%";
  }

  async function download(name) {
    const reply = await fetch(name);
    if (!reply.ok) throw new Error(name + ": HTTP " + reply.status);
    const reader = reply.body.getReader();
    const parts = [];
    let bytes = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      bytes += value.length;
      progress(name, bytes);
    }
    const all = new Uint8Array(bytes);
    let at = 0;
    for (const p of parts) { all.set(p, at); at += p.length; }
    return all.buffer;
  }

  // No scrolling, zooming or the browser's own gestures over the game.
  for (const type of ["touchmove", "gesturestart", "gesturechange", "contextmenu"]) {
    document.addEventListener(type, (e) => e.preventDefault(), { passive: false });
  }

  // The first touch asks for the whole screen, held in landscape, where the browser allows it.
  let askedFullscreen = false;
  function goFullscreen() {
    if (askedFullscreen) return;
    askedFullscreen = true;
    const root = document.documentElement;
    if (!root.requestFullscreen || document.fullscreenElement) return;
    root.requestFullscreen({ navigationUI: "hide" })
      .then(() => screen.orientation && screen.orientation.lock ? screen.orientation.lock("landscape") : null)
      .catch(() => {});
  }
  document.addEventListener("touchend", goFullscreen, { once: true });

  canvas.addEventListener("webglcontextlost", (e) => {
    e.preventDefault();  // tells the browser the page will restore it
    console.log("skiprock: graphics lost");
    showMessage("画面恢复中…");
  });
  canvas.addEventListener("webglcontextrestored", () => {
    Module._skiprock_graphics_restored();
  });
  document.addEventListener("visibilitychange", () => {
    if (Module.calledRun) Module._skiprock_visibility_changed(document.hidden ? 1 : 0);
  });

  // The player's kept settings: the folder the program keeps its settings file in lives in the
  // browser's storage (IndexedDB), read in before the program starts and written back after every
  // change to a file in it, whatever the file and whoever writes it.
  const SETTINGS_DIR = "/home/web_user/.config/skiprock";
  function keepSettings() {
    FS.mkdirTree(SETTINGS_DIR);
    FS.mount(IDBFS, {}, SETTINGS_DIR);
    addRunDependency("kept-settings");
    FS.syncfs(true, (err) => {
      if (err) console.warn("skiprock: kept settings not read: " + err);
      watchSettings();  // only now: reading them in writes the files too
      removeRunDependency("kept-settings");
    });
  }

  function watchSettings() {
    let writing = false, again = false;
    function writeBack() {
      if (writing) { again = true; return; }
      writing = true;
      FS.syncfs(false, (err) => {
        writing = false;
        if (err) console.warn("skiprock: settings not kept: " + err);
        else console.log("skiprock: settings kept in the browser");
        if (again) { again = false; writeBack(); }
      });
    }
    const inside = (p) => typeof p === "string" && p.startsWith(SETTINGS_DIR + "/");
    const { close, rename, unlink } = FS;
    const O_ACCMODE = 3;  // a stream opened for writing has O_WRONLY or O_RDWR in these bits
    FS.close = (stream) => {
      const wrote = inside(stream && stream.path) && (stream.flags & O_ACCMODE) !== 0;
      close(stream);
      if (wrote) writeBack();
    };
    FS.rename = (from, to) => {
      rename(from, to);
      if (inside(from) || inside(to)) writeBack();
    };
    FS.unlink = (path) => {
      unlink(path);
      if (inside(path)) writeBack();
    };
  }

  const Module = (window.Module = {
    canvas: canvas,
    preRun: [keepSettings],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    locateFile: (path) => (path.endsWith(".wasm") ? files.wasm : path.endsWith(".data") ? files.data : path),
    onGameEvent: (what, detail) => {
      if (what === "first-frame") {
        document.getElementById("loading").classList.add("hidden");
        window.skiprockFirstFrameMs = performance.now() - startedAt;
        console.log("skiprock: main view drawn " + Math.round(window.skiprockFirstFrameMs) + " ms after the page opened");
      } else if (what === "graphics-restored") {
        showMessage("");
        console.log("skiprock: graphics restored");
      } else if (what === "failed") {
        showMessage("无法启动游戏：" + detail);
      }
    },
  });

  Promise.all([download(files.wasm), download(files.data)])
    .then(([wasm, data]) => {
      Module.wasmBinary = wasm;
      Module.getPreloadedPackage = () => data;
      loadingText.textContent = "正在启动…";
      const game = document.createElement("script");
      game.src = files.game;
      game.onerror = () => showMessage("无法加载游戏");
      document.body.appendChild(game);
    })
    .catch((e) => {
      console.warn("skiprock: " + e.message);
      loadingText.textContent = "加载失败，请刷新页面重试";
    });
})();
