// What every browser test needs: the built program started in a fresh
// folder of its own on a free port, and headless Chromium.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM = "/usr/bin/chromium";
export const HOSTILE = "<img src=x onerror=window.__x=1>";

const program = process.env.VANTOREL_PROGRAM;
const testdata = process.env.VANTOREL_TESTDATA;
// Fresh folders live below the build folder: a release build refuses to
// run from inside the system's temporary folder.
const scratch = process.env.VANTOREL_BROWSER_TMP || path.join(os.tmpdir(), "vantorel-browser");

// How long a wait may take. Generous: the tests must hold on a machine
// loaded to three times its cores, where a page or the program can stall
// for seconds. VANTOREL_TEST_TIMEOUT_SCALE (a number above 1) stretches it
// for a slower machine still, as it does the C++ tests' patience.
const scale = Number(process.env.VANTOREL_TEST_TIMEOUT_SCALE);
export const PATIENCE = 60000 * (scale > 1 && scale < 1000 ? scale : 1);

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

// startVantorel starts the program in a fresh folder holding the fixture
// log (as eq2log_Kaelis.txt) and a settings file, and resolves once the
// dashboard listens. opts: args, log (a file of testdata), config (extra
// settings), dirs (folders to make), env (extra variables), port (else a
// free one). The port asked for may be taken by the time the program
// binds it (by another test running beside this one): the program then
// takes one of the next, and url and port are the ones it reports.
export async function startVantorel(opts = {}) {
  if (!program || !fs.existsSync(program)) throw new Error(`VANTOREL_PROGRAM not built: ${program}`);
  fs.mkdirSync(scratch, { recursive: true });
  const dir = fs.mkdtempSync(path.join(scratch, "run-"));
  fs.copyFileSync(program, path.join(dir, "vantorel"));
  fs.chmodSync(path.join(dir, "vantorel"), 0o755);
  for (const d of opts.dirs || []) fs.mkdirSync(path.join(dir, d), { recursive: true });
  if (opts.log) fs.copyFileSync(path.join(testdata, opts.log), path.join(dir, "eq2log_Kaelis.txt"));
  fs.writeFileSync(path.join(dir, "config.json"), JSON.stringify({ web_enabled: true, ...(opts.config || {}) }));
  // A runtime folder of its own keeps the single-instance claim apart.
  const runtime = path.join(dir, "run");
  fs.mkdirSync(runtime, { mode: 0o700 });
  const port = opts.port || (await freePort());
  const proc = spawn(path.join(dir, "vantorel"), [...(opts.args || []), "-port", String(port)], {
    cwd: dir,
    env: { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: dir, VANTOREL_UI: "headless", ...(opts.env || {}) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  let err = "";
  proc.stdout.on("data", (d) => (out += d));
  proc.stderr.on("data", (d) => (err += d));
  const v = {
    dir,
    port,
    url: "",
    proc,
    output: () => out,
    errors: () => err,
    async stop() {
      if (proc.exitCode === null) {
        const ended = new Promise((r) => proc.once("exit", r));
        proc.kill("SIGINT");
        await ended;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  const deadline = Date.now() + PATIENCE;
  let running;
  while (!(running = /Live Web Dashboard running at: http:\/\/localhost:(\d+)\n/.exec(out))) {
    if (proc.exitCode !== null || Date.now() > deadline) {
      await v.stop();
      throw new Error(`the dashboard did not start:\n${out}\n${err}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  v.port = Number(running[1]);
  v.url = `http://127.0.0.1:${v.port}`;
  return v;
}

// launchBrowser starts headless Chromium; a missing Chromium fails the
// test (scripts/setup installs it). Its pages wait as long as until does.
// The program simulating the hostile log, with the guide fixture loaded into
// its guides folder.
export async function startHostileWithGuides() {
  const v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt"],
  });
  fs.cpSync(path.join(process.env.VANTOREL_TESTDATA, "web/guides"), path.join(v.dir, "timelines"), { recursive: true });
  const res = await fetch(`${v.url}/triggers/guides/reload`, { method: "POST" });
  if (res.status !== 200) throw new Error(`reloading the guides answered ${res.status}`);
  return v;
}

export async function launchBrowser() {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: run scripts/setup`);
  const browser = await chromium.launch({
    timeout: PATIENCE,
    executablePath: CHROMIUM,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-quic",
      "--no-first-run",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  for (const make of ["newPage", "newContext"]) {
    const original = browser[make].bind(browser);
    browser[make] = async (...args) => {
      const made = await original(...args);
      made.setDefaultTimeout(PATIENCE);
      return made;
    };
  }
  return browser;
}

// watchSocket collects every message the page's dashboard socket receives.
export function watchSocket(page) {
  const messages = [];
  page.on("websocket", (ws) => {
    ws.on("framereceived", (f) => {
      for (const line of String(f.payload).split("\n")) {
        try {
          messages.push(JSON.parse(line));
        } catch {
          // not a message
        }
      }
    });
  });
  return messages;
}

// startSampleAndHostile starts the program on the sample night and on the
// hostile fixture, each reading it as Kaelis's log once; sampleConfig adds
// settings to the sample's program.
export function startSampleAndHostile(sampleConfig = {}) {
  const args = ["-live=false", "-file", "eq2log_Kaelis.txt"];
  return Promise.all([
    startVantorel({ log: "app/sample.txt", args, config: sampleConfig }),
    startVantorel({ log: "web/hostile.txt", args }),
  ]);
}

// parsedSampleAndHostile starts both programs, waits for their six and two
// fights, and gives each one's session id beside it.
export async function parsedSampleAndHostile(sampleConfig = {}) {
  const [v, hostile] = await startSampleAndHostile(sampleConfig);
  await parsedFights([[v, 6], [hostile, 2]]);
  const sessionOf = async (p) => (await (await fetch(`${p.url}/encounters/data`)).json()).session;
  return { v, hostile, session: await sessionOf(v), hostileSession: await sessionOf(hostile) };
}

// parsedFights waits until each program has parsed at least its count of
// fights and its fight list holds them: a fight is saved after the parse
// counts it.
export async function parsedFights(pairs) {
  const count = async (p) => (await (await fetch(`${p.url}/api/status`)).json()).totalEncounters;
  const listed = async (p) => {
    const tree = await (await fetch(`${p.url}/encounters/data`)).json();
    return Object.values(tree.groups ?? {}).reduce((sum, g) => sum + (g.fights ?? 0), 0);
  };
  await until(async () => {
    for (const [p, n] of pairs) if ((await count(p)) < n || (await listed(p)) < n) return false;
    return true;
  }, "the parsed fights");
}

// openSeeded opens a page whose local storage holds the given items (as
// JSON) before its scripts first run; a reload keeps what the page saved.
export async function openSeeded(browser, url, storage = {}, viewport = { width: 1280, height: 800 }) {
  const page = await browser.newPage({ viewport });
  await page.addInitScript((items) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    for (const [k, val] of Object.entries(items)) localStorage.setItem(k, JSON.stringify(val));
  }, storage);
  await page.goto(url);
  return page;
}

// until polls a condition (every 50 ms, PATIENCE at most).
export async function until(cond, what) {
  const deadline = Date.now() + PATIENCE;
  while (!(await cond())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// settled waits until htmx has finished with the content it swapped in:
// it wires the hx- attributes of new content only as the swap settles, a
// moment after the content shows (longer on a loaded machine), and a click
// before that sends nothing.
// gameFolder makes a scratch folder laid out as the game keeps its logs,
// EQ2/logs/<server>/eq2log_<player>.txt, holding a copy of a fixture of
// testdata; it gives the folder.
export function gameFolder(fixture, player = "Aldar", server = "Halls") {
  fs.mkdirSync(scratch, { recursive: true });
  const dir = fs.mkdtempSync(path.join(scratch, "game-"));
  const logs = path.join(dir, "EQ2", "logs", server);
  fs.mkdirSync(logs, { recursive: true });
  fs.copyFileSync(path.join(process.env.VANTOREL_TESTDATA, fixture), path.join(logs, `eq2log_${player}.txt`));
  return dir;
}

export async function settled(page) {
  await until(
    () => page.evaluate(() => !document.querySelector(".htmx-added, .htmx-settling, .htmx-swapping")),
    "the swapped content to settle",
  );
}

// recordTexts keeps, from the call on, the text of each element matching
// the selector every time one shows or changes, however briefly it stays:
// an alert's flash and a notice go after a few seconds, sooner than a
// loaded machine may come to look. It resolves to a function that gives
// the texts in order.
export async function recordTexts(page, selector) {
  const key = `__texts ${selector}`;
  await page.evaluate(([sel, k]) => {
    window[k] = [];
    const look = (keep) => {
      for (const el of document.querySelectorAll(sel)) {
        if (el.closest("[hidden]")) continue;
        if (el.__vlRecorded !== el.textContent && keep) window[k].push(el.textContent);
        el.__vlRecorded = el.textContent;
      }
    };
    look(false);
    new MutationObserver(() => look(true)).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  }, [selector, key]);
  return () => page.evaluate((k) => window[k], key);
}

// writeSavedSession writes the index of a session on disk (no lines
// files): each record is a fight of Kaelis's, 60 s long, with the given
// fields over the common ones.
export function writeSavedSession(dir, session, records) {
  const folder = path.join(dir, "data", "sessions", session);
  fs.mkdirSync(folder, { recursive: true });
  const full = records.map((r) => ({
    sessionId: session,
    player: "Kaelis",
    durationSec: 60,
    timeoutSec: 6,
    damage: 6000,
    heal: 300,
    kills: 1,
    deaths: 0,
    allies: ["Kaelis"],
    lines: 2,
    file: `enc_${String(r.id).padStart(3, "0")}.log.gz`,
    ...r,
  }));
  fs.writeFileSync(path.join(folder, "index.json"), JSON.stringify(full, null, 2) + "\n");
}
