// The registry (serving the site) and one match server for the phone test, on 127.0.0.1, each
// started as `skiprock` child processes and waited for; stop() ends both. `serverArgs` go to the
// server (its speed, fill bots); a registry with no server of its own is `startRegistry`.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";

function waitForLine(child, pattern, ms, what) {
  return new Promise((resolve, reject) => {
    let buffered = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start within ${ms} ms`)), ms);
    const onData = (chunk) => {
      buffered += chunk.toString();
      const match = buffered.match(pattern);
      if (match) {
        clearTimeout(timer);
        child.stdout.off("data", onData);
        child.stdout.resume();  // its pipe must never fill
        resolve(match);
      }
    };
    child.stdout.on("data", onData);
    child.once("exit", (code) => { clearTimeout(timer); reject(new Error(`${what} exited (${code})`)); });
  });
}

/// A TCP port that is free now (the server's WebSocket door takes the same number as its UDP one).
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function start(exe, args, logPath) {
  // Both streams append (O_APPEND): the lines read from stdout are added while stderr writes.
  fs.writeFileSync(logPath, "");
  const log = fs.openSync(logPath, "a");
  const child = spawn(exe, args, { stdio: ["ignore", "pipe", log] });
  child.stdout.on("data", (d) => fs.appendFileSync(logPath, d));
  return child;
}

/// A registry serving the site, logging to OUT_DIR/NAME.log; its base address (no slash at the end).
export async function startRegistry(exe, site, outDir, name, children) {
  const registry = start(exe, ["registry", "--bind", "127.0.0.1", "--port", "0", "--web", site],
    path.join(outDir, name + ".log"));
  children.push(registry);
  // Generous: a sanitizer build on a loaded machine has been seen to take 20 s to its first line.
  const [, port] = await waitForLine(registry, /READY registry port=(\d+)/, 60000, "the registry");
  return `http://127.0.0.1:${port}`;
}

export async function startServices(exe, site, outDir, serverArgs = []) {
  const children = [];
  const stop = () => { for (const c of children) if (c.exitCode === null) c.kill("SIGINT"); };
  try {
    const url = await startRegistry(exe, site, outDir, "registry", children);
    // Another program may take the free port before the server binds it: try again.
    for (let attempt = 0; ; ++attempt) {
      const serverPort = await freePort();
      const server = start(exe,
        ["server", "--bind", "127.0.0.1", "--port", String(serverPort), "--registry", url, ...serverArgs],
        path.join(outDir, "server.log"));
      children.push(server);
      try {
        await waitForLine(server, /STATUS clock=/, 60000, "the server");
        const serverLog = path.join(outDir, "server.log");
        const waitForServerLine = async (pattern, ms) => {
          for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
            const line = fs.readFileSync(serverLog, "utf8").split("\n").find((l) => pattern.test(l));
            if (line) return line;
          }
          return null;
        };
        const stopServer = () => server.kill("SIGINT");
        const registry = (name) => startRegistry(exe, site, outDir, name, children);
        return { url: url + "/", serverPort, stop, stopServer, waitForServerLine, registry, freePort };
      } catch (e) {
        if (attempt >= 2) throw e;
      }
    }
  } catch (e) {
    stop();
    throw e;
  }
}
