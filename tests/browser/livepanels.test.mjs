// The Live page's panels in a real browser: the sets over a simulated
// fight, editing that follows the user to another tab, and what only the
// socket can bring (played here through a routed socket).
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

// A clipboard that takes text only, as an insecure page's would.
function textClipboard() {
  window.__copied = [];
  Object.defineProperty(navigator, "clipboard", {
    value: { writeText: (t) => (window.__copied.push(t), Promise.resolve()) },
  });
}

const panelNames = (page, sel) =>
  page.$$eval(`${sel} .mc-name`, (els) => els.map((e) => e.textContent));

test("a simulated fight: the Fight set draws, the Zone set follows its end, and the parse copies", async () => {
  const v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "4", "-file", "eq2log_Kaelis.txt"],
    config: { live_swap: true, live_panels: [{ kind: "hud", mode: "dps" }, { kind: "hud", mode: "hps" }, { kind: "story" }] },
  });
  const page = await browser.newPage({ acceptDownloads: true });
  try {
    await page.addInitScript(textClipboard);
    await page.goto(`${v.url}/live`);
    assert.equal(await page.getAttribute("#livePanels", "data-swap"), "true");
    // A fight's end shows the Zone set by itself, with its one guide panel.
    await until(async () => (await page.getAttribute('[data-live-set="zone"]', "aria-pressed")) === "true", "the Zone set");
    assert.equal(await page.locator("#livePanels .lpanel").count(), 1);
    assert.equal(await page.textContent("#livePanels .lpanel-guide .lpanel-title"), "Zone guide");
    // After the log's last fight, back on the Fight set by hand: the ended
    // fight's copy tools.
    await until(async () => {
      const last = await (await fetch(`${v.url}/api/live/view`)).json();
      return last.title.includes("drone") && !last.active;
    }, "the last fight's end");
    await until(async () => (await page.textContent("#liveTitle")).includes("drone"), "the last fight on the page");
    await page.click('[data-live-set="fight"]');
    assert.equal(await page.getAttribute('[data-live-set="fight"]', "aria-pressed"), "true");
    assert.equal(await page.textContent("#liveState"), "Last fight");
    assert.ok((await page.textContent("#liveTitle")).includes(HOSTILE));
    assert.deepEqual(await panelNames(page, ".lpanel-mode-dps"), ["Kaelis"]);
    await page.click(".lpanel-mode-dps .lpanel-copy > button");
    await page.click(".lpanel-mode-hps .lpanel-copy > button");
    await page.click(".lpanel-mode-dps .lpanel-copymenu summary");
    await page.click('.lpanel-mode-dps [data-live-action=copy-dps]');
    await page.click(".lpanel-mode-dps .lpanel-copymenu summary");
    await page.click('.lpanel-mode-dps [data-live-action=copy-heal]');
    const view = await (await fetch(`${v.url}/api/live/view`)).json();
    assert.ok(view.chatParse && view.discordDps && view.discordHeal, JSON.stringify(view));
    await until(async () => (await page.evaluate(() => window.__copied.length)) === 4, "four copies");
    const crlf = (t) => t.replace(/\r?\n/g, "\r\n");
    assert.deepEqual(await page.evaluate(() => window.__copied), [view.chatParse, view.discordHeal, view.discordDps, view.discordHeal].map(crlf));
    // The picture: this clipboard takes no pictures, so it downloads.
    await page.click(".lpanel-mode-dps .lpanel-copymenu summary");
    // The item says what became of the picture for 1.6 s: its texts are kept.
    const said = await recordTexts(page, ".lpanel-mode-dps [data-live-action=copy-image]");
    const [download] = await Promise.all([page.waitForEvent("download"), page.click(".lpanel-mode-dps [data-live-action=copy-image]")]);
    await until(async () => (await said()).length > 0, "the item's answer");
    assert.equal((await said())[0], "Saved as a file");
    assert.equal(download.suggestedFilename(), "Vantorel DPS.png");
    const file = path.join(v.dir, "picture.png");
    await download.saveAs(file);
    const png = fs.readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.equal(png.readUInt32BE(16), 1360, "680 px at twice the scale");
    // The story panel told the fight with its names as text.
    assert.ok((await page.textContent(".lpanel-story .ls-list")).includes(HOSTILE));
    assert.equal(await page.locator("#livePanels img").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
  } finally {
    await page.close();
    await v.stop();
  }
});

// A program with no log: the page's socket is played by the test.
let quiet;
async function routedLive(config) {
  fs.writeFileSync(path.join(quiet.dir, "config.json"), JSON.stringify({ web_enabled: true, ...config }));
  const page = await browser.newPage();
  let socket;
  const storyCalls = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/api/live/story")) storyCalls.push(r.url());
  });
  await page.routeWebSocket(/\/ws$/, (ws) => {
    socket = ws;
  });
  await page.goto(`${quiet.url}/live`);
  await until(() => socket !== undefined, "the page's socket");
  await until(() => page.evaluate(() => document.getElementById("livePanels").dataset.ready === "1"), "the panels");
  // The page draws its panels once its first reads are in; a message sent
  // before then would be overwritten by what those reads bring.
  await until(async () => (await page.locator("#livePanels .lpanel").count()) > 0, "the panels drawn");
  const send = (action, data) => socket.send(JSON.stringify({ action, data }));
  return { page, send, storyCalls };
}

function liveView(active, extra = {}) {
  const row = (i, name) => ({ rank: i, name, value: `${10 - i}K/s`, bar: (10 - i) / 9, share: 10 });
  const names = ["Ann", "Bob", "Cid", "Dee", HOSTILE, "Fay", "Gus", "Hal", "Kaelis"];
  return {
    seq: 7, active, you: "Kaelis", title: "Vyemm", zone: "Vault", durationSec: 42, url: "/encounters/live/0",
    start: "2024-12-14T19:00:10Z",
    lists: {
      dps: { total: "45K/s", rows: names.map((n, i) => row(i + 1, n)), empty: "" },
      hps: { total: "0/s", rows: [], empty: "No healing yet." },
      taken: { total: "0/s", rows: [], empty: "No damage taken yet." },
      cures: { total: "0", rows: [], empty: "No cures yet." },
    },
    ...extra,
  };
}

test("panels from the socket", async (t) => {
  quiet = await startVantorel({ args: ["-live"], config: { log_directory: "logs" }, dirs: ["logs"], env: { PATH: "/nonexistent" } });
  try {
    await t.test("with top 5 and the user ranked 9th, six rows show, the last the user's marked below", async () => {
      const { page, send } = await routedLive({ live_panels: [{ kind: "hud", mode: "dps", top: 5 }] });
      send("live", liveView(true));
      await until(async () => (await panelNames(page, ".lpanel-mode-dps")).length === 6, "six rows");
      assert.deepEqual(await panelNames(page, ".lpanel-mode-dps"), ["Ann", "Bob", "Cid", "Dee", HOSTILE, "Kaelis"]);
      assert.equal(await page.getAttribute(".lpanel-mode-dps .mc-row:last-child", "class"), "mc-row mc-you mc-below");
      assert.equal(await page.textContent(".lpanel-mode-dps .lpanel-total"), "45K/s");
      assert.equal(await page.locator("#livePanels img").count(), 0);
      await page.close();
    });

    await t.test("a message repeated three times within a minute shows once with ×3", async () => {
      const { page, send } = await routedLive({ live_panels: [{ kind: "infobar" }, { kind: "infobar", card: "Tells", show_empty: true }] });
      for (let i = 0; i < 3; i++) send("bar", { text: "Adds!", seconds: 5 });
      send("bar", { text: HOSTILE, seconds: 5, card: " tells " });
      await until(async () => (await page.locator(".lpanel-infobar .lb-count").count()) === 1, "the count");
      assert.equal(await page.textContent(".lpanel-infobar:first-child .lb-now"), "Adds!×3");
      assert.equal(await page.textContent(".lpanel-infobar:nth-child(2) .lpanel-title"), "Tells");
      assert.equal(await page.textContent(".lpanel-infobar:nth-child(2) .lb-text"), HOSTILE);
      assert.equal(await page.evaluate(() => window.__x), undefined);
      await page.close();
    });

    await t.test("switching by itself waits for Done while editing", async () => {
      const { page, send } = await routedLive({ live_swap: true });
      assert.equal(await page.getAttribute('[data-live-set="zone"]', "aria-pressed"), "true");
      await page.click("#livePanelsEdit");
      send("live", liveView(true));
      await until(async () => (await page.textContent("#liveState")) === "In combat", "the fight");
      assert.equal(await page.getAttribute('[data-live-set="zone"]', "aria-pressed"), "true");
      await page.click("#livePanelsEdit");
      assert.equal(await page.getAttribute('[data-live-set="fight"]', "aria-pressed"), "true");
      send("live", liveView(false));
      await until(async () => (await page.getAttribute('[data-live-set="zone"]', "aria-pressed")) === "true", "the Zone set");
      await page.close();
    });

    await t.test("a story add for a fight the page doesn't hold fetches the whole card", async () => {
      const { page, send, storyCalls } = await routedLive({ live_panels: [{ kind: "story" }] });
      const before = storyCalls.length;
      send("story", { fight: 6, active: true, lines: [`<li data-kind="say">one</li>`] });
      await until(async () => (await page.locator(".ls-list li").count()) === 1, "the first line");
      send("story", { fight: 6, active: true, add: true, lines: [`<li data-kind="say">two</li>`] });
      await until(async () => (await page.locator(".ls-list li").count()) === 2, "the added line");
      assert.equal(storyCalls.length, before);
      send("story", { fight: 7, active: true, add: true, lines: [`<li data-kind="say">three</li>`] });
      await until(() => storyCalls.length === before + 1, "the fetch");
      await page.close();
    });

    await t.test("adding, moving and removing panels survive a reload; a card named with markup is text", async () => {
      const { page } = await routedLive({});
      await page.click("#livePanelsEdit");
      await page.selectOption("#liveAddKind", "infobar:card");
      await page.click("#liveAdd");
      const name = page.locator(".lpanel:last-child input[data-setting=card]");
      await name.fill(HOSTILE);
      await name.dispatchEvent("change");
      await until(async () => (await page.textContent(".lpanel:last-child .lpanel-title")) === HOSTILE.slice(0, 40).trim(), "the card's name");
      await page.selectOption("#liveAddKind", "table");
      await page.click("#liveAdd");
      await page.selectOption("#liveAddKind", "table");
      await page.click("#liveAdd");
      await until(async () => (await page.locator(".lpanel").count()) === 6, "six panels");
      await page.click(".lpanel:first-child [data-live-action=right]");
      await until(async () => (await page.getAttribute(".lpanel:first-child", "class")).includes("lpanel-mode-hps"), "the move");
      await page.click(".lpanel-mode-timers [data-live-action=remove]");
      await until(async () => (await page.locator(".lpanel").count()) === 5, "five panels");
      const want = [
        { kind: "hud", mode: "hps" }, { kind: "hud", mode: "dps" }, { kind: "infobar" },
        { kind: "infobar", card: HOSTILE.slice(0, 40).trim() }, { kind: "table" },
      ];
      await until(async () => JSON.stringify(JSON.parse(fs.readFileSync(path.join(quiet.dir, "config.json"), "utf8")).live_panels) === JSON.stringify(want), "the saved set");
      const other = await browser.newPage();
      await other.goto(`${quiet.url}/live`);
      await until(async () => (await other.locator(".lpanel").count()) === 5, "the set in another tab");
      const classes = await other.$$eval(".lpanel", (els) => els.map((e) => e.className));
      assert.deepEqual(classes, [
        "lpanel lpanel-hud lpanel-mode-hps", "lpanel lpanel-hud lpanel-mode-dps", "lpanel lpanel-infobar lpanel-idle",
        "lpanel lpanel-infobar lpanel-idle", "lpanel lpanel-table",
      ]);
      assert.equal(await other.textContent(".lpanel-infobar:nth-child(4) .lpanel-title"), HOSTILE);
      assert.equal(await other.locator("#livePanels img").count(), 0);
      assert.equal(await other.evaluate(() => window.__x), undefined);
      await other.close();
      await page.click("#liveReset");
      await until(async () => (await page.locator(".lpanel").count()) === 4, "the defaults");
      assert.equal(JSON.parse(fs.readFileSync(path.join(quiet.dir, "config.json"), "utf8")).live_panels, undefined);
      await page.close();
    });
  } finally {
    await quiet.stop();
  }
});
