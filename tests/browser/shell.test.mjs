// The shell script in a real browser: the socket and its messages, the
// status bar, alerts and sound, timer cards, copying, and the meter on
// the Live page and the overlay page. Messages the program cannot send on
// its own here reach the page through a routed socket.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until } from "./harness.mjs";

let browser;
let v;
before(async () => {
  browser = await launchBrowser();
  // The Live page shows the meter table in a panel of its own.
  v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "5", "-file", "eq2log_Kaelis.txt"],
    config: { live_panels: [{ kind: "table" }] },
  });
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

// Stand-ins that record what the page asks of speech, audio and the
// clipboard; audio stays suspended until the page is clicked.
function stubs() {
  window.__calls = [];
  const rec = (...a) => window.__calls.push(a);
  Object.defineProperty(window, "speechSynthesis", {
    value: {
      speak: (u) => rec("say", u.text, Math.round(u.rate * 100) / 100),
      cancel: () => rec("cancel"),
      resume: () => {},
      getVoices: () => [],
      addEventListener: () => {},
    },
  });
  class FakeAudio {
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
      return { frequency: param, connect() {}, stop() {}, start() { rec("tone", this.type); } };
    }
    createGain() {
      return { gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {} };
    }
  }
  window.AudioContext = FakeAudio;
  // The page counts as never clicked until the test clicks it.
  Object.defineProperty(navigator, "userActivation", { value: { hasBeenActive: false } });
  Object.defineProperty(navigator, "clipboard", {
    value: { writeText: (t) => (rec("copy", t), Promise.resolve()) },
  });
}

// routedPage opens a page whose socket the test plays: send(frame) talks
// to the page, sent holds what the page said, and taken() resolves once
// the page has handled every frame sent so far (frames arrive in order, so
// a probe sent last has been handled after them). GET /api/live answers
// null and, with noStatus, GET /api/status fails, so only the test's
// messages count.
async function routedPage(path, { noStatus = false } = {}) {
  const page = await browser.newPage();
  await page.addInitScript(stubs);
  await page.addInitScript(() => {
    window.__probes = [];
    document.addEventListener("vl:probe", (e) => window.__probes.push(e.detail));
  });
  await page.route("**/api/live", (r) => r.fulfill({ contentType: "application/json", body: "null\n" }));
  // Timers come only from the test's frames: the page's own fetch of the
  // empty list could land after them and clear their cards.
  await page.route("**/api/timers", (r) => r.abort());
  if (noStatus) await page.route("**/api/status", (r) => r.abort());
  const sent = [];
  let socket;
  await page.routeWebSocket(/\/ws$/, (ws) => {
    socket = ws;
    ws.onMessage((m) => sent.push(JSON.parse(m)));
  });
  await page.goto(`${v.url}${path}`);
  await until(() => socket !== undefined, "the page's socket");
  const send = (frame) => socket.send(typeof frame === "string" ? frame : JSON.stringify(frame));
  let probes = 0;
  const taken = async () => {
    const probe = ++probes;
    send({ action: "probe", data: probe });
    await until(() => page.evaluate((n) => window.__probes.includes(n), probe), "the page to take the frames");
  };
  return { page, sent, send, taken };
}

// stopClock stands the page's clock still: its timers then run only as
// the test moves the clock on (page.clock.runFor).
async function stopClock(page) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
}

const calls = (page) => page.evaluate(() => window.__calls);

test("messages: frames, the status bar, alerts, sound, timers and copying", async (t) => {
  const cases = [
    {
      name: "a frame of two JSON lines dispatches two events in order, a bad line between is skipped",
      async run({ page, send }) {
        await page.evaluate(() => {
          window.__seen = [];
          for (const a of ["one", "two"]) document.addEventListener(`vl:${a}`, (e) => window.__seen.push(`${a}:${e.detail}`));
        });
        send('{"action":"one","data":1}\nnot json\n{"action":"two","data":2}');
        await until(() => page.evaluate(() => window.__seen.length === 2), "two events");
        assert.deepEqual(await page.evaluate(() => window.__seen), ["one:1", "two:2"]);
      },
    },
    {
      name: "a status change fires guidesStale and refreshInbox once; the first status nothing",
      opts: { noStatus: true },
      async run({ page, send, taken }) {
        await page.evaluate(() => {
          window.__fired = { guidesStale: 0, refreshInbox: 0 };
          for (const n of Object.keys(window.__fired)) document.body.addEventListener(n, () => window.__fired[n]++);
        });
        await stopClock(page);
        const fired = () => page.evaluate(() => window.__fired);
        const status = (zone) => ({ action: "status", data: { mode: "Live", playerName: "Kaelis", currentZone: zone, isCombatActive: true, combatTitle: HOSTILE } });
        send(status("Zone A"));
        await taken();
        await page.clock.runFor(5000);
        assert.deepEqual(await fired(), { guidesStale: 0, refreshInbox: 0 });
        assert.equal(await page.textContent("#statusCombat"), `In combat: ${HOSTILE}`);
        for (const z of ["Zone B", "Zone C", "Zone D"]) send(status(z));
        await taken();
        await page.clock.runFor(299);
        assert.deepEqual(await fired(), { guidesStale: 0, refreshInbox: 0 });
        await page.clock.runFor(5000);
        assert.deepEqual(await fired(), { guidesStale: 1, refreshInbox: 1 });
        assert.equal(await page.textContent("#statusZone"), "Zone D");
      },
    },
    {
      name: "a long zone and fight title leave the status bar one line high at 1280 px",
      async run({ page, send, taken }) {
        await page.setViewportSize({ width: 1280, height: 800 });
        const title = `${HOSTILE} and the Swarmguard's many, many summoned friends`;
        send({ action: "status", data: { mode: "Simulating", simulationSpeed: 20, playerName: "Kaelis",
          currentZone: "Zon Zobboz: The Outer Swarmyard [Raid] Zon Zobboz: The Outer Swarmyard [Raid]",
          isCombatActive: true, combatTitle: title, yourClass: "Inquisitor" } });
        await taken();
        assert.equal(await page.textContent("#statusCombat"), `In combat: ${title}`);
        assert.equal(await page.getAttribute("#statusCombat", "title"), title);
        const middle = async (sel) => {
          const b = await page.locator(sel).boundingBox();
          return b.y + b.height / 2;
        };
        assert.ok(Math.abs((await middle("#exitPop summary")) - (await middle("#statusMode"))) < 2, "Exit stays on the first line");
        const combat = await page.locator("#statusCombat").evaluate((e) => [e.scrollWidth, e.clientWidth]);
        assert.ok(combat[0] > combat[1], "the fight title is cut with an ellipsis");
      },
    },
    {
      name: "a spoken alert flashes in a tab that will not speak it for 3 s, not with a timer",
      async run({ page, send, taken }) {
        await stopClock(page);
        send({ action: "trigger_alert", data: { triggerName: "Adds", tts: "Hide", hasTimer: true, isCancel: false } });
        await taken();
        assert.equal(await page.isHidden("#alertFlash"), true);
        send({ action: "trigger_alert", data: { triggerName: "Adds", tts: HOSTILE, isCancel: false } });
        await taken();
        assert.equal(await page.isVisible("#alertFlash"), true);
        assert.equal(await page.textContent("#alertFlash"), HOSTILE);
        await page.clock.runFor(2990);
        assert.equal(await page.isVisible("#alertFlash"), true);
        await page.clock.runFor(20);
        assert.equal(await page.isHidden("#alertFlash"), true);
      },
    },
    {
      name: "say and play act only in the speaker tab with sound unlocked",
      async run({ page, send, taken }) {
        send({ action: "say", data: { text: "not the speaker" } });
        send({ action: "play", data: { sound: "ping" } });
        send({ action: "speaker", data: { you: true, tabs: 1 } });
        await until(() => page.isVisible("#statusSound"), "the sound chip");
        send({ action: "say", data: { text: "still locked" } });
        await taken();
        assert.deepEqual(await calls(page), []);
        await page.click("#statusSound");
        assert.equal(await page.isHidden("#statusSound"), true);
        send({ action: "say", data: { text: "Adds now", cancel: true } });
        send({ action: "play", data: { sound: "ping" } });
        await until(async () => (await calls(page)).some((c) => c[0] === "tone"), "the tone");
        assert.deepEqual(await calls(page), [["cancel"], ["cancel"], ["say", "Adds now", 1.3], ["tone", "sine"]]);
      },
    },
    {
      name: "a timer list without a card's key removes that card; a static timer shows no countdown",
      async run({ page, send }) {
        const adds = { key: "a", label: "Adds", color: "#ff0000", leftMs: 9000, totalMs: 10000, warnMs: 0 };
        const phase = { key: "b", label: HOSTILE, color: "#00ff00", leftMs: 0, totalMs: 0, warnMs: 0, static: true };
        send({ action: "timers", data: [adds, phase] });
        await until(() => page.locator(".timer-card").count().then((n) => n === 2), "two cards");
        await until(async () => /^\d+\.\ds$/.test(await page.textContent('[data-timer-key="a"] .timer-value')), "a countdown");
        assert.equal(await page.textContent('[data-timer-key="b"] .timer-value'), "");
        assert.equal(await page.textContent('[data-timer-key="b"] .timer-name'), HOSTILE);
        assert.match(await page.getAttribute('[data-timer-key="b"]', "class"), /\bstatic\b/);
        send({ action: "timers", data: [phase] });
        await until(() => page.locator(".timer-card").count().then((n) => n === 1), "one card");
        assert.equal(await page.locator('[data-timer-key="b"]').count(), 1);
      },
    },
    {
      name: "copying a three-line parse writes CR LF between the lines",
      async run({ page }) {
        // The button and the toast say it for a while: the clock stands still.
        await stopClock(page);
        await page.evaluate(() => {
          const b = document.createElement("button");
          b.id = "copyParse";
          b.textContent = "Copy parse";
          b.setAttribute("data-copy", "line one\nline two\nline three");
          document.getElementById("page").appendChild(b);
        });
        await page.click("#copyParse");
        const copies = async () => (await calls(page)).filter((c) => c[0] === "copy");
        await until(async () => (await copies()).length > 0, "the copy");
        assert.deepEqual(await copies(), [["copy", "line one\r\nline two\r\nline three"]]);
        assert.equal(await page.textContent("#copyParse"), "Copied!");
        assert.equal(await page.textContent("#toast"), "Parse copied");
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const p = await routedPage("/live", c.opts);
      try {
        await c.run(p);
        assert.equal(await p.page.evaluate(() => window.__x), undefined);
      } finally {
        await p.page.close();
      }
    });
  }
});

// Three allies of an ended fight; one hides behind a stage name, one has a
// hostile name.
const meterUpdate = {
  action: "encounter_end",
  data: {
    title: HOSTILE, zone: "Vault", duration: "1:40", durationSec: 100, raidDamage: "600", raidDps: "6",
    raidHeal: "0", isActive: false, url: "/encounters/s1/3",
    rows: [
      { name: "Ann", damage: "300", damageRaw: 300, dps: "3", dpsRaw: 3, damagePct: 50, heal: "0", healRaw: 0, hps: "0", hpsRaw: 0, deaths: 0 },
      { name: HOSTILE, damage: "200", damageRaw: 200, dps: "2", dpsRaw: 2, damagePct: 33.3, heal: "0", healRaw: 0, hps: "0", hpsRaw: 0, deaths: 0 },
      { name: "Bob", alias: "Templar 1", class: "Templar", archetype: "priest", damage: "100", damageRaw: 100, dps: "1", dpsRaw: 1, damagePct: 16.7, heal: "0", healRaw: 0, hps: "0", hpsRaw: 0, deaths: 0 },
    ],
  },
};

const headers = (page) => page.$$eval("#meterHead th", (ths) => ths.map((th) => th.textContent));
const names = (page) => page.$$eval("#meterBody tr", (trs) => trs.map((tr) => tr.cells[0].textContent));

test("the overlay takes its columns and order from the address and stores nothing", async () => {
  const { page, sent, send } = await routedPage("/overlay?cols=dps,damage&sort=damage-asc");
  try {
    send(meterUpdate);
    await until(() => page.locator("#meterBody tr").count().then((n) => n === 3), "three rows");
    assert.deepEqual(await headers(page), ["Name", "DPS", "Damage ▴"]);
    assert.deepEqual(await names(page), ["Templar 1", HOSTILE, "Ann"]);
    assert.equal(await page.locator("#meterBody a").count(), 0);
    assert.equal(await page.textContent("#meterTitle"), `Last fight: ${HOSTILE}`);
    assert.equal(await page.evaluate(() => localStorage.getItem("vl.meterCols")), null);
    // A click sorts for this page only.
    await page.click('[data-meter-sort="damage"]');
    assert.deepEqual(await names(page), ["Ann", HOSTILE, "Templar 1"]);
    assert.equal(await page.evaluate(() => localStorage.getItem("vl.meterSort")), null);
    assert.equal(sent.length, 0, "the overlay is no dashboard tab");
    assert.equal(await page.evaluate(() => window.__x), undefined);
  } finally {
    await page.close();
  }
});

test("the dashboard's meter links names, keeps them as text, and stores the user's choices", async () => {
  const { page, send } = await routedPage("/live");
  try {
    send(meterUpdate);
    await until(() => page.locator("#meterBody tr").count().then((n) => n === 3), "three rows");
    assert.deepEqual(await headers(page), ["Name", "Class", "DPS ▾", "Damage", "Dmg %", "HPS", "Healed", "Deaths"]);
    assert.deepEqual(await names(page), ["Ann", HOSTILE, "Bob"]);
    assert.equal(await page.getAttribute("#meterBody tr:nth-child(2) a", "href"), `/encounters/s1/3?c=${encodeURIComponent(HOSTILE)}`);
    assert.equal(await page.locator(".lpanel-table #meterBody").count(), 1);
    await page.click('[data-meter-sort="name"]');
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("vl.meterSort"))), { key: "name", desc: false });
    await page.click("#meterColumnsMenu summary");
    await page.click('input[data-meter-col="kills"]');
    assert.deepEqual(await headers(page), ["Name ▴", "Class", "DPS", "Damage", "Dmg %", "HPS", "Healed", "Deaths", "Kills"]);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("vl.meterCols"))).slice(-1), ["kills"]);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.equal(await page.locator("img").count(), 0);
  } finally {
    await page.close();
  }
});

test("the simulated fight fills the overlay and the Live page, and the ended fight stays", async () => {
  for (const path of ["/overlay", "/live"]) {
    const page = await browser.newPage();
    try {
      await page.goto(`${v.url}${path}`);
      await until(async () => (await page.textContent("#meterBody")).includes("Kaelis"), `the meter on ${path}`);
      // The Live page names the fight in its fight line, the overlay in the
      // meter's head.
      const live = path === "/live";
      assert.ok((await page.textContent(live ? "#liveTitle" : "#meterTitle")).includes(HOSTILE));
      const over = async () =>
        live ? (await page.textContent("#liveState")) === "Last fight" : (await page.textContent("#meterTitle")).startsWith("Last fight: ");
      await until(over, `the ended fight on ${path}`);
      assert.equal(await page.evaluate(() => window.__x), undefined);
      assert.equal(await page.locator("img").count(), 0);
    } finally {
      await page.close();
    }
  }
});

test("two dashboard tabs: the newer speaks, the older can take over", async () => {
  const older = await browser.newPage();
  const newer = await browser.newPage();
  const chip = (p) => p.textContent("#statusSpeaker");
  try {
    // Alone, the tab is told it speaks, and shows no chip for it.
    await older.addInitScript(() => {
      window.__speaker = [];
      document.addEventListener("vl:speaker", (e) => window.__speaker.push(e.detail));
    });
    await older.goto(`${v.url}/live`);
    await until(() => older.evaluate(() => window.__speaker.length > 0), "the speaker message");
    assert.deepEqual(await older.evaluate(() => window.__speaker[0]), { you: true, tabs: 1 });
    assert.equal(await older.isHidden("#statusSpeaker"), true);
    await newer.goto(`${v.url}/live`);
    await until(async () => (await chip(older)) === "Alerts play in another tab · Play here", "the older tab's chip");
    await until(async () => (await chip(newer)) === "Alerts play here", "the newer tab's chip");
    await older.click("#statusSpeaker");
    await until(async () => (await chip(older)) === "Alerts play here", "the move");
    await until(async () => (await chip(newer)) === "Alerts play in another tab · Play here", "the other tab");
  } finally {
    await older.close();
    await newer.close();
  }
});

test("navigation titles, failed requests, reconnecting and closing", async () => {
  const w = await startVantorel({ args: ["-simulate", "-file", "eq2log_Kaelis.txt"], log: "web/hostile.txt" });
  let again;
  const page = await browser.newPage();
  const label = () => page.textContent("#statusConn .conn-label");
  try {
    await page.goto(`${w.url}/live`);
    await until(async () => (await label()) === "Connected", "the socket");
    // A fragment request names its page in HX-Title (as UTF-8 bytes).
    await page.evaluate(() => window.htmx.ajax("GET", "/encounters", { target: "#page" }));
    await until(async () => (await page.title()) === "Encounters · Vantorel", "the title");
    await page.evaluate(() => window.htmx.ajax("GET", "/encounters/import/status", { target: "#page" }));
    await until(async () => (await page.textContent("#toast")) === "nothing is importing", "the error notice");

    // The page tries again every 2 s, by its clock, which the test moves.
    await page.evaluate(() => {
      window.__sockets = 0;
      const Real = window.WebSocket;
      window.WebSocket = class extends Real {
        constructor(...args) {
          super(...args);
          window.__sockets++;
        }
      };
    });
    const sockets = () => page.evaluate(() => window.__sockets);
    await stopClock(page);
    const port = w.port;
    await w.stop();
    await until(async () => (await label()) === "Reconnecting…", "the lost socket");
    again = await startVantorel({ port, args: ["-simulate", "-file", "eq2log_Kaelis.txt"], log: "web/hostile.txt" });
    assert.equal(again.port, port, "the port is free again");
    await page.clock.runFor(1990);
    assert.equal(await sockets(), 0);
    await page.clock.runFor(20);
    assert.equal(await sockets(), 1);
    await until(async () => (await label()) === "Connected", "the new socket");

    await page.evaluate(() => document.body.dispatchEvent(new CustomEvent("appExited")));
    assert.equal(await label(), "Closed");
    await page.clock.runFor(10000);
    assert.equal(await label(), "Closed");
    assert.equal(await sockets(), 1);
  } finally {
    await page.close();
    await w.stop();
    await again?.stop();
  }
});
