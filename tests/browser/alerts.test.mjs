// Alerts reach the player through the real program: the tab that speaks,
// the repeat filter, the "Spoken alerts" form, and timers and info-bar
// messages fired by guides, on every page and on the Live page's panels.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, recordTexts, startVantorel, until } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Speech and audio that record what the page asks of them; audio stays
// suspended, and the page counts as never clicked, until the test clicks.
function recorders() {
  window.__said = [];
  Object.defineProperty(window, "speechSynthesis", {
    value: {
      speak: (u) => window.__said.push(u.text),
      cancel: () => window.__said.push("(cancel)"),
      resume: () => {},
      getVoices: () => [],
      addEventListener: () => {},
    },
  });
  class SilentAudio {
    constructor() {
      this.state = "suspended";
      this.currentTime = 0;
      this.destination = {};
    }
    resume() {
      this.state = "running";
      return Promise.resolve();
    }
    createOscillator() {
      const param = { setValueAtTime() {}, linearRampToValueAtTime() {} };
      return { frequency: param, connect() {}, stop() {}, start() { window.__said.push(`(tone ${this.type})`); } };
    }
    createGain() {
      return { gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {} };
    }
  }
  window.AudioContext = SilentAudio;
  Object.defineProperty(navigator, "userActivation", { value: { hasBeenActive: false } });
}

// openTab opens a dashboard page with the recorders and waits for its
// socket.
async function openTab(v, path = "/live") {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(recorders);
  await page.goto(`${v.url}${path}`);
  await until(() => page.evaluate(() => document.getElementById("statusConn").classList.contains("connected")), "the socket");
  return page;
}

const said = (page) => page.evaluate(() => window.__said);
// A sound server address where none listens, whatever the machine runs.
const NO_SOUND_SERVER = { PULSE_SERVER: "unix:/nonexistent/vantorel-test/native" };
const speak = (page, text) =>
  page.evaluate(async (t) => (await fetch("/settings/alerts/test", { method: "POST", body: new URLSearchParams({ text: t }) })).status, text);

test("call-outs: the sound chip, the speaker tab alone, and the repeat filter", async () => {
  const v = await startVantorel({ log: "web/hostile.txt", args: ["-live=false", "-file", "eq2log_Kaelis.txt"], env: NO_SOUND_SERVER });
  const older = await openTab(v);
  let newer;
  try {
    // One tab speaks; until the page is clicked, the chip asks for it.
    await until(() => older.isVisible("#statusSound"), "the sound chip");
    assert.equal(await older.textContent("#statusSound"), "Click to turn on alert sound");
    await older.click("#statusSound");
    assert.equal(await older.isHidden("#statusSound"), true);
    await older.evaluate(() => (window.__said.length = 0));

    newer = await openTab(v);
    await until(async () => (await newer.textContent("#statusSpeaker")) === "Alerts play here", "the newer tab speaking");
    await newer.click("main");
    await until(() => newer.isHidden("#statusSound"), "the newer tab's sound");
    // Turning sound on drops whatever was waiting; count from here.
    await newer.evaluate(() => (window.__said.length = 0));

    // Asked from the older tab, the newer one speaks; four lines are
    // pending, so the fifth first drops what is still being said; the same
    // line again while it is pending is not said.
    for (const line of ["One", "Two", "Three", "Four", "Five", "Five", "Six"]) assert.equal(await speak(older, line), 204);
    await until(async () => (await said(newer)).includes("Six"), "the last line");
    assert.deepEqual(await said(newer), ["One", "Two", "Three", "Four", "(cancel)", "Five", "Six"]);
    assert.deepEqual(await said(older), []);

    // The form: with no sound server the app can't play alerts itself,
    // and its "Test voice" speaks the default line where alerts play.
    await older.evaluate(() => window.htmx.ajax("POST", "/settings/alerts", { target: "#page", values: { play: "browser" } }));
    await until(() => older.isVisible("#alertsSettings"), "the form");
    assert.match(await older.textContent("#alertsSettings"), /only when a sound server \(PulseAudio or PipeWire\) answers; none did here\./);
    assert.equal(await older.isDisabled('input[name="play"][value="app"]'), true);
    assert.equal(await older.isVisible("#alertsSettings .badge-ok"), true);
    await older.click("text=Test voice");
    await until(async () => (await said(newer)).includes("Alerts are working"), "the test line");
    assert.deepEqual(await said(older), []);
  } finally {
    await older.close();
    await newer?.close();
    await v.stop();
  }
});

test("the Spoken alerts form with no sound server, open while the hostile log replays", async () => {
  const v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "5", "-file", "eq2log_Kaelis.txt"],
    env: NO_SOUND_SERVER,
  });
  const page = await openTab(v, "/settings");
  try {
    await until(() => page.isVisible("#alertsSettings"), "the form");
    // The log's zone reaches the status bar as text while the form is open.
    await until(async () => (await page.locator("#statusZone").textContent()).includes(HOSTILE), "the zone");
    const form = await page.textContent("#alertsSettings");
    assert.match(form, /In the app, with its own voice/);
    assert.match(form, /The app plays alerts itself only when a sound server \(PulseAudio or PipeWire\) answers; none did here\./);
    assert.equal(await page.isDisabled('input[name="play"][value="app"]'), true);
    assert.equal(await page.isChecked('input[name="play"][value="browser"]'), true);
    // The missing server was said once on the console.
    assert.equal(v.errors().split("[Sound] no sound server: ").length - 1, 1);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.equal(await page.locator("#page img").count(), 0);
  } finally {
    await page.close();
    await v.stop();
  }
});

// logLine is a log line of the game at the given Unix time.
function logLine(unix, message) {
  const d = new Date(unix * 1000);
  const days = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const two = (n) => String(n).padStart(2, "0");
  const date = `${days[d.getUTCDay()]} ${months[d.getUTCMonth()]} ${two(d.getUTCDate())} ${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())} ${d.getUTCFullYear()}`;
  return `(${unix})[${date}] ${message}\n`;
}

// A guide's section that starts at once, with one entry and what fires at
// it.
const guide = (section, entry, at, fires = "") =>
  `# Guide\n\n## ${section}\n\n\`\`\`timeline\nstart always\n${at} "${entry}"\n${fires}\`\`\`\n`;

test("guides fire in the log: countdown cards, the flash, the Live page's panels, as text", async () => {
  const v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-live", "-file", "eq2log_Kaelis.txt"],
    dirs: ["timelines"],
    config: {
      live_panels: [
        { kind: "hud", mode: "timers", out_of_combat: true, show_empty: true },
        { kind: "infobar", show_empty: true },
      ],
    },
  });
  const live = await openTab(v, "/live");
  const other = await openTab(v, "/encounters");
  try {
    const notices = await recordTexts(live, ".share-notice-text");
    // Two guides with a section of one name keep their countdowns apart;
    // a third names everything with markup.
    const dir = path.join(v.dir, "timelines");
    fs.writeFileSync(path.join(dir, "a.md"), guide("Trash", "Adds", "0:50"));
    fs.writeFileSync(path.join(dir, "b.md"), guide("Trash", "Adds", "0:55"));
    fs.writeFileSync(
      path.join(dir, "c.md"),
      guide(HOSTILE, HOSTILE, "0:20", `alert before "${HOSTILE}" 18 tts "${HOSTILE}"\nalert before "${HOSTILE}" 18 bar "${HOSTILE}" 30s color red\n`),
    );
    // The folder watch loads them; the last written is named last.
    await until(async () => (await notices()).some((t) => t.includes("c.md")), "the guides loaded");
    // A line of the log starts every clock. The alert flashes 2 s later,
    // for 3 s: the page's flashes are kept from now on.
    const flashes = await recordTexts(other, "#alertFlash");
    fs.appendFileSync(path.join(v.dir, "eq2log_Kaelis.txt"), logLine(Math.floor(Date.now() / 1000), "Kaelis says, \"ready\""));

    // Every page shows the countdowns as cards; the Live page shows them
    // in its timers panel instead.
    const cards = (page) => page.$$eval(".timer-card .timer-name", (els) => els.map((e) => e.textContent).sort());
    await until(async () => (await cards(other)).length === 3, "three cards");
    assert.deepEqual(await cards(other), ["Adds", "Adds", HOSTILE].sort());
    const rows = () => live.textContent(".lpanel-mode-timers");
    await until(async () => (await rows()).includes(HOSTILE), "the timers panel");
    assert.equal((await rows()).split("Adds").length - 1, 2);

    // The alert flashes its text on the page that won't speak it, and its
    // bar fills the info-bar panel.
    await until(async () => (await flashes()).length > 0, "the flash");
    assert.deepEqual(await flashes(), [HOSTILE]);
    await until(async () => (await live.textContent(".lpanel-infobar")).includes(HOSTILE), "the info-bar panel");

    // A countdown can be dismissed; the other guide's keeps running.
    const before = await other.$$eval(".timer-card", (els) => els.length);
    await other.click('.timer-card:has(.timer-name:text-is("Adds")) .timer-dismiss');
    await until(async () => (await cards(other)).filter((n) => n === "Adds").length === 1, "one Adds left");
    assert.equal(await other.$$eval(".timer-card", (els) => els.length), before - 1);

    for (const page of [live, other]) {
      assert.equal(await page.evaluate(() => window.__x), undefined);
      assert.equal(await page.locator("#page img, #alertLayer img").count(), 0);
    }
  } finally {
    await live.close();
    await other.close();
    await v.stop();
  }
});

test("the builder's ▶ Test speaks in the speaking tab; its ability box suggests the fights' abilities as text", async () => {
  const v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt"],
    env: NO_SOUND_SERVER,
  });
  fs.cpSync(path.join(process.env.VANTOREL_TESTDATA, "web/guides"), path.join(v.dir, "timelines"), { recursive: true });
  assert.equal((await fetch(`${v.url}/triggers/guides/reload`, { method: "POST" })).status, 200);
  // The replay has fought by the time the builder asks.
  await until(async () => (await (await fetch(`${v.url}/triggers/abilities`)).text()).includes("Cleave"), "the fights");
  const page = await openTab(v, "/triggers?new=1&file=general%2Falerts.md&section=0&ability=Strike&name=Roar");
  try {
    await page.locator("#triggerForm").waitFor();
    await until(async () => (await page.locator("#triggerAbilities option").count()) === 2, "the suggestions");
    // Kaelis's own ability first, every name as it came.
    const values = await page.$$eval("#triggerAbilities option", (os) => os.map((o) => o.value));
    assert.equal(values[0], `${HOSTILE} "Strike" & Co`);
    assert.equal(values[1], `${HOSTILE} 'Cleave' & Co`);

    await page.click("#triggerForm h2");
    await until(() => page.isHidden("#statusSound"), "sound on");
    await page.evaluate(() => (window.__said.length = 0));
    await page.fill("#triggerForm input[name=tts]", "Roar now");
    await page.selectOption("#triggerForm select[name=sound]", "chime");
    await page.click("#triggerForm [data-test-trigger]");
    await until(async () => (await said(page)).includes("Roar now"), "the call-out");
    assert.ok((await said(page)).some((s) => s.startsWith("(tone")), "the chime");

    // A trigger that does nothing yet isn't sent: the page says so.
    await page.fill("#triggerForm input[name=tts]", "");
    await page.selectOption("#triggerForm select[name=sound]", "none");
    await page.evaluate(() => (window.__said.length = 0));
    await page.click("#triggerForm [data-test-trigger]");
    await until(async () => (await page.textContent("#toast")) === "This trigger says, plays, shows and starts nothing yet", "the notice");
    assert.deepEqual(await said(page), []);
    assert.equal(await page.evaluate(() => window.__x), undefined);
  } finally {
    await page.close();
    await v.stop();
  }
});
