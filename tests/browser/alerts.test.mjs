// Alerts reach the player through the real program: the tab that speaks,
// the repeat filter, the "Spoken alerts" form, and timers and info-bar
// messages fired by guides, on every page and on the Live page's panels.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until } from "./harness.mjs";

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
const speak = (page, text) =>
  page.evaluate(async (t) => (await fetch("/settings/alerts/test", { method: "POST", body: new URLSearchParams({ text: t }) })).status, text);

test("call-outs: the sound chip, the speaker tab alone, and the repeat filter", async () => {
  const v = await startVantorel({ log: "web/hostile.txt", args: ["-live=false", "-file", "eq2log_Kaelis.txt"] });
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

    // The form: in this build the app can't play alerts itself, and its
    // "Test voice" speaks the default line where alerts play.
    await older.evaluate(() => window.htmx.ajax("POST", "/settings/alerts", { target: "#page", values: { play: "browser" } }));
    await until(() => older.isVisible("#alertsSettings"), "the form");
    assert.match(await older.textContent("#alertsSettings"), /The app can only play alerts itself on Windows\./);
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
