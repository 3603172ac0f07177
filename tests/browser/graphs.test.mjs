// The charts in a real browser: the fight graph's forms, splits and
// measures, a click on a player, the player chart, rotation and hits, folds
// that hold across pages, a zone run's totals, failures, copying and posting
// a picture; and the hostile fixture's names staying text everywhere.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, openSeeded, recordTexts, until, parsedSampleAndHostile } from "./harness.mjs";

const CHART = ".vl-chart";
const MEASURES = [
  { key: "damage", title: "Damage", label: "damage", tip: "Damage done", cat: "outgoing-damage", count: false, taken: false },
  { key: "healing", title: "Healing", label: "healing", tip: "Healing done", cat: "healed-out", count: false, taken: false },
  { key: "power", title: "Power", label: "power given", tip: "Power given", cat: "power-replenish-out", count: false, taken: false },
  { key: "taken", title: "Damage taken", label: "damage taken", tip: "Damage taken", cat: "incoming-damage", count: false, taken: true },
  { key: "cures", title: "Cures", label: "cures", tip: "Effects cured", cat: "cure-dispel-out", count: true, taken: false },
  { key: "dispels", title: "Dispels", label: "dispels", tip: "Effects dispelled", cat: "cure-dispel-out", count: true, taken: false },
];
const ARCHES = ["fighter", "priest", "scout", "mage"];

// timeline is a fight graph of 60 one-second buckets: nine damage dealers
// (the first a steady 900 a second, the others less), healing with a
// self-heal, the first two in group 1, nine damage abilities.
function timeline(names, { several = false } = {}) {
  const n = 60;
  const flat = (v) => new Array(n).fill(v);
  const players = names.map((name, i) => {
    const dps = 900 - i * 80;
    const lines = Object.fromEntries(MEASURES.map((m) => [m.key, flat(0)]));
    lines.damage = flat(dps);
    const totals = { damage: dps * n };
    if (i < 2) {
      lines.healing = flat(100);
      totals.healing = 100 * n;
    }
    return { name, class: i % 2 ? "Fury" : "Guardian", archetype: ARCHES[i % 4], ...(i < 2 ? { group: 1 } : {}), totals, lines };
  });
  const abilities = Array.from({ length: 9 }, (_, i) => ({
    name: `${names[0]} ability ${i + 1}`, total: 9000 - i * 500, hits: 10, crits: 3, players: 1,
    top: [{ name: names[0], v: 9000 - i * 500 }], ...(i < 8 ? { line: flat(150 - i * 8) } : {}),
  }));
  const empty = { abilities: [], rest: flat(0) };
  return {
    duration: n, slice: 1, measures: MEASURES, players,
    deaths: [{ t: 30.2, name: names[3] }],
    flows: {
      damage: names.map((s, i) => ({ s, t: `a mob of ${names[0]}`, v: (900 - i * 80) * n })),
      healing: [{ s: names[0], t: names[1], v: 3000 }, { s: names[1], t: names[1], v: 3000, self: true }],
      power: [], taken: [], cures: [], dispels: [],
    },
    abilities: { damage: { abilities, rest: flat(70) }, healing: empty, power: empty, taken: empty, cures: empty, dispels: empty },
    ...(several ? { several: true } : {}),
  };
}

const NINE = ["Aria", "Bren", "Cole", "Dax", "Eli", "Fen", "Gus", "Hal", "Ivo"];

const PLAYER = {
  duration: 60, slice: 1,
  strips: [
    { key: "damage", label: "Damage done", total: 54000, values: new Array(60).fill(900) },
    { key: "taken", label: "Damage taken", total: 600, values: new Array(60).fill(10) },
  ],
  raidAvg: new Array(60).fill(500), deaths: [42],
};

function rotation(name) {
  const uses = (n) => Array.from({ length: n }, (_, i) => ({ t: i * 3, hits: 1, amount: 100 + i, max: 100 + i }));
  return {
    duration: 60,
    abilities: [
      { name, total: 2100, tiers: [1000, 1100, 0, 0, 0], uses: uses(20) },
      { name: "Missed only", total: 0, tiers: [0, 0, 0, 0, 0], uses: [{ t: 5, hits: 0, amount: 0, max: 0 }] },
    ],
    more: 0,
    all: uses(20),
  };
}

function hits(count) {
  return { duration: 60, hits: Array.from({ length: count }, (_, i) => [i % 60, 100 + (i % 50), i % 3, i % 97 === 0 ? 1 : 0]), more: 0 };
}

let browser;
let v;
let hostile;
let session;
let hostileSession;
let hook;
let hookAnswers = [];

before(async () => {
  // A stand-in for Discord's webhook: it answers what the test queued.
  hook = http.createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      const [status, body] = hookAnswers.shift() || [204, ""];
      res.writeHead(status, { "Content-Type": "text/plain" });
      res.end(body);
    });
  });
  // Port 0: the system picks one no other test holds.
  await new Promise((r) => hook.listen(0, "127.0.0.1", r));
  const hookPort = hook.address().port;
  browser = await launchBrowser();
  ({ v, hostile, session, hostileSession } = await parsedSampleAndHostile({ discord_webhook_url: `http://127.0.0.1:${hookPort}/hook` }));
});
after(async () => {
  await v?.stop();
  await hostile?.stop();
  await browser?.close();
  await new Promise((r) => hook?.close(r));
});

// serve answers a chart route of the page with a fixture document (or a
// status and text), counting the requests.
function serve(page, pattern, doc, status = 200) {
  const seen = { count: 0 };
  page.route(pattern, (route) => {
    seen.count++;
    if (status !== 200) return route.fulfill({ status, contentType: "text/plain", body: String(doc) });
    return route.fulfill({ contentType: "application/json", body: JSON.stringify(doc) });
  });
  return seen;
}

// option reads the drawn chart's option from the library.
function option(page, selector = CHART) {
  return page.locator(selector).first().evaluate((elt) => {
    const c = window.echarts && window.echarts.getInstanceByDom(elt);
    if (!c) return null;
    const o = c.getOption();
    return JSON.parse(JSON.stringify({ series: o.series, yAxis: o.yAxis, title: o.title }, (k, val) => (typeof val === "function" ? undefined : val)));
  });
}

async function drawn(page, selector = CHART) {
  await until(async () => (await option(page, selector)) !== null, "a drawn chart");
  return option(page, selector);
}

const seriesNames = async (page) => (await drawn(page)).series.map((s) => s.name);
const types = async (page) => (await drawn(page)).series.map((s) => s.type);

async function choose(page, attr, value) {
  await page.click(`[${attr}="${value}"]`);
}

test("the fight graph draws over time, totals and who → whom, split three ways", async () => {
  const page = await openSeeded(browser, "about:blank");
  serve(page, /\/timeline$/, timeline(NINE));
  await page.goto(`${v.url}/encounters/${session}/1?view=graphs`);
  // Nine damage dealers: eight bands of their own and one of Others.
  assert.deepEqual(await seriesNames(page), [...NINE.slice(0, 8), "Others (1)", "Deaths"]);
  assert.equal(await page.textContent("[data-chart-label]"), "Damage by player over time");
  assert.equal(await page.locator('[data-chart-form="time"].active').count(), 1);

  await choose(page, "data-chart-form", "totals");
  await until(async () => (await types(page)).join() === "bar", "the totals bars");
  assert.deepEqual((await option(page)).yAxis[0].data, NINE);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("vl.chartView.timeline"))), "totals");

  await choose(page, "data-chart-form", "flow");
  await until(async () => (await types(page)).join() === "sankey", "the who → whom diagram");
  assert.equal(await page.isVisible("[data-chart-self]"), false);
  await choose(page, "data-chart-measure", "healing");
  await until(async () => (await page.textContent("[data-chart-label]")) === "Healing by player who → whom", "healing");
  assert.equal(await page.isVisible("[data-chart-self]"), true);
  let title = (await option(page)).title[0].text;
  assert.match(title, /^Healing who → whom · 3K · not counting self-heals \(3K\)$/);
  await page.check("[data-chart-self] input");
  await until(async () => (await option(page)).title[0].text === "Healing who → whom · 6K", "self-heals counted");
  for (const key of ["power", "cures", "dispels", "taken", "damage"]) {
    await choose(page, "data-chart-measure", key);
    await until(async () => (await page.isVisible("[data-chart-self]")) === ["power", "cures", "dispels"].includes(key), `Self for ${key}`);
  }

  // Groups: the first two players are one group, the others none.
  await choose(page, "data-chart-split", "groups");
  await choose(page, "data-chart-form", "totals");
  await until(async () => JSON.stringify((await option(page)).yAxis[0].data) === JSON.stringify(["No group found", "Aria's group"]), "group bars");

  // Split by abilities: totals instead of who → whom, and the table filled.
  await choose(page, "data-chart-split", "abilities");
  await choose(page, "data-chart-form", "time");
  await until(async () => (await seriesNames(page)).includes("The rest (1)"), "ability bands");
  assert.equal((await seriesNames(page)).length, 10);
  const rows = page.locator('[data-table="abilities"] .tabulator-row');
  await until(async () => (await rows.count()) === 9, "the abilities table");
  assert.equal(await page.isDisabled('[data-chart-form="flow"]'), true);
  await page.evaluate(() => localStorage.setItem("vl.chartView.timeline", JSON.stringify("flow-damage")));
  await choose(page, "data-chart-measure", "damage");
  await until(async () => (await types(page)).join() === "bar", "totals for who → whom by ability");
  await page.close();
});

test("a click on a player's band opens the player beside the tree", async () => {
  const page = await openSeeded(browser, "about:blank", { "vl.chartView.timeline": "timeline", "vl.chartSplit": "players" });
  serve(page, /\/timeline$/, timeline(NINE));
  serve(page, /\/rotation\?/, rotation("Strike"));
  await page.goto(`${v.url}/encounters/${session}/1?view=graphs&scope=all`);
  await drawn(page);
  // The lowest band is the first player's, a steady 900 a second.
  const at = await page.locator(CHART).evaluate((elt) => window.echarts.getInstanceByDom(elt).convertToPixel({ seriesIndex: 0 }, [20, 450]));
  const box = await page.locator(CHART).boundingBox();
  await page.mouse.click(box.x + at[0], box.y + at[1]);
  await page.waitForURL(/c=Aria/);
  const url = new URL(page.url());
  assert.equal(url.pathname, `/encounters/${session}/1`);
  assert.deepEqual([url.searchParams.get("c"), url.searchParams.get("cat"), url.searchParams.get("scope")], ["Aria", "outgoing-damage", "all"]);
  await page.locator('#encPane [data-chart="rotation"]').waitFor();
  assert.ok(await page.locator('[data-table="encounters"]').count(), "the tree stays");
  await page.close();
});

test("levels 2, 3 and 4 draw their charts; many hits draw in large mode", async () => {
  const page = await openSeeded(browser, "about:blank", { "vl.chartOpen.player": true, "vl.chartOpen.rotation": true, "vl.chartOpen.hits": true });
  serve(page, /\/playerchart\?/, PLAYER);
  serve(page, /\/rotation\?/, rotation("Strike"));
  serve(page, /\/hits\?/, hits(4001));
  const base = `${v.url}/encounters/${session}/1?c=Kaelis`;
  await page.goto(base);
  assert.deepEqual(await seriesNames(page), ["Damage done", "Average per player", "Damage taken"]);
  assert.equal(await page.locator(CHART).evaluate((e) => e.style.height), `${22 + 2 * 86 + 34}px`);

  await page.goto(`${base}&cat=outgoing-damage`);
  const rot = await drawn(page);
  assert.deepEqual(rot.yAxis[0].data, ["Strike", "Missed only", "All abilities"]);
  await choose(page, "data-chart-view", "bars");
  await until(async () => (await seriesNames(page)).join() === "Not a crit,Critical,Legendary,Fabled,Mythical", "the bars");
  assert.equal(await page.locator('[data-chart-view="bars"].active').count(), 1);

  await page.goto(`${base}&cat=outgoing-damage&a=Strike`);
  const many = await drawn(page);
  assert.equal(many.series[0].large, true);
  assert.ok(many.series.some((s) => s.name === "Missed"));
  await page.close();
});

test("a folded panel stays folded on every page with that chart and fetches nothing", async () => {
  const page = await openSeeded(browser, "about:blank");
  const player = serve(page, /\/playerchart\?/, PLAYER);
  let library = 0;
  page.on("request", (r) => { if (r.url().endsWith("/echarts.min.js")) library++; });
  await page.goto(`${v.url}/encounters/${session}/1?c=Kaelis`);
  await drawn(page);
  await page.click("[data-chart-toggle]");
  assert.equal(await page.isVisible(CHART), false);
  assert.equal(await page.evaluate(() => localStorage.getItem("vl.chartOpen.player")), "false");

  library = 0;
  player.count = 0;
  await page.goto(`${v.url}/encounters/${session}/2?c=Kaelis`);
  await page.locator("[data-chart-panel].chart-folded").waitFor();
  await page.waitForLoadState("networkidle");
  assert.deepEqual([player.count, library], [0, 0]);
  await page.click("[data-chart-toggle]");
  await drawn(page);
  assert.deepEqual([player.count, library], [1, 1]);
  await page.close();
});

test("totals, then a zone run, shows the run's totals", async () => {
  const page = await openSeeded(browser, "about:blank", { "vl.chartSplit": "players" });
  page.route(/\/timeline$/, (route) => {
    const several = /zone-/.test(route.request().url());
    route.fulfill({ contentType: "application/json", body: JSON.stringify(timeline(several ? NINE.slice(0, 3) : NINE, { several })) });
  });
  await page.goto(`${v.url}/encounters/${session}/1?view=graphs`);
  await drawn(page);
  await choose(page, "data-chart-form", "totals");
  await page.goto(`${v.url}/encounters/${session}/zone-1?view=graphs`);
  await until(async () => (await types(page)).join() === "bar", "the run's totals");
  assert.deepEqual((await option(page)).yAxis[0].data, NINE.slice(0, 3));
  assert.equal(await page.isDisabled('[data-chart-form="time"]'), true);
  assert.equal(await page.getAttribute('[data-chart-form="flow"]', "title"), "Several fights together show totals only: open one fight for this");
  assert.equal(await page.getAttribute('[data-chart-split="groups"]', "title"), null);
  await page.close();
});

test("a failed fetch says so and an empty document says why", async () => {
  const page = await openSeeded(browser, "about:blank");
  serve(page, /\/playerchart\?/, "boom", 500);
  await page.goto(`${v.url}/encounters/${session}/1?c=Kaelis`);
  await until(async () => (await page.textContent(CHART)) === "Could not draw the chart.", "the failure");
  await page.unroute(/\/playerchart\?/);
  serve(page, /\/playerchart\?/, { ...PLAYER, strips: [], raidAvg: null });
  await page.reload();
  await until(async () => (await page.textContent(CHART)) === "Nothing to chart here.", "the empty chart");
  assert.equal(await page.locator(`${CHART}.chart-empty`).count(), 1);
  await page.close();
});

test("copying a picture uses the clipboard when allowed, else saves a file", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: v.url });
  const page = await context.newPage();
  serve(page, /\/playerchart\?/, PLAYER);
  await page.goto(`${v.url}/encounters/${session}/1?c=Kaelis`);
  await drawn(page);
  // The button says what became of the picture for 1.6 s: its texts are kept.
  const said = await recordTexts(page, ".chart-copy > .btn");
  await page.click(".chart-copy > .btn");
  await until(async () => (await said()).includes("Copied"), "Copied");
  const types = await page.evaluate(async () => (await navigator.clipboard.read())[0].types);
  assert.deepEqual(types, ["image/png"]);
  await context.close();

  const plain = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const other = await plain.newPage();
  await other.addInitScript(() => {
    Object.defineProperty(navigator, "clipboard", { value: { write: () => Promise.reject(new Error("not allowed")) } });
  });
  serve(other, /\/playerchart\?/, PLAYER);
  await other.goto(`${v.url}/encounters/${session}/1?c=Kaelis`);
  await drawn(other);
  const otherSaid = await recordTexts(other, ".chart-copy > .btn");
  const saved = other.waitForEvent("download");
  await other.click(".chart-copy summary");
  await other.click("[data-chart-copy]");
  assert.equal((await saved).suggestedFilename(), "Vantorel graph.png");
  await until(async () => (await otherSaid()).includes("Saved as a file"), "Saved as a file");
  assert.equal(await other.locator(".chart-copy details[open]").count(), 0);
  await plain.close();
});

test("posting a picture to Discord shows the answer", async () => {
  const page = await openSeeded(browser, "about:blank");
  serve(page, /\/playerchart\?/, PLAYER);
  const post = async () => {
    await page.click(".chart-copy summary");
    await page.click("[data-chart-discord]");
  };
  const button = ".chart-copy > .btn";
  await page.goto(`${v.url}/encounters/${session}/1?c=Kaelis`);
  await drawn(page);
  hookAnswers = [[204, ""]];
  await post();
  await until(async () => (await page.textContent(button)) === "Posted to Discord", "Posted to Discord");
  // The webhook refuses with a long reason: too long to show.
  hookAnswers = [[400, "a reason from the webhook that is far too long to fit on a button"]];
  await post();
  await until(async () => (await page.textContent(button)) === "Not posted", "Not posted");
  // Without a webhook the server's short reason shows word for word.
  serve(page, /\/hits\?/, hits(3));
  await page.goto(`${hostile.url}/encounters/${hostileSession}/1?c=Kaelis&cat=outgoing-damage&a=x`);
  await drawn(page);
  await post();
  await until(async () => (await page.textContent(button)) === "Set a Discord webhook in Settings first.", "the reason");
  await page.close();
});

test("hostile names stay text in tooltips, labels, the abilities table and the picture's title", async () => {
  const evil = [`Lord ${HOSTILE} "Q" & Co`, `${HOSTILE} & 'B'`];
  const page = await openSeeded(browser, "about:blank", { "vl.chartSplit": "abilities", "vl.chartView.timeline": "timeline" });
  serve(page, /\/timeline$/, timeline(evil));
  await page.goto(`${hostile.url}/encounters/${hostileSession}/1?view=graphs`);
  await drawn(page);
  const rows = page.locator('[data-table="abilities"] .tabulator-row');
  await until(async () => (await rows.count()) === 9, "the abilities table");
  assert.ok((await rows.first().textContent()).includes(`${evil[0]} ability 1`));
  // Each tooltip the forms draw, hovered over its first mark.
  const hover = async (seriesIndex, value) => {
    const at = await page.locator(CHART).evaluate((elt, a) => window.echarts.getInstanceByDom(elt).convertToPixel({ seriesIndex: a[0] }, a[1]), [seriesIndex, value]);
    const box = await page.locator(CHART).boundingBox();
    await page.mouse.move(box.x + at[0], box.y + at[1]);
  };
  const tooltip = () => page.evaluate(() => [...document.querySelectorAll(".vl-chart div")].map((d) => d.textContent).join("\n"));
  await hover(0, [20, 50]);
  await until(async () => (await tooltip()).includes(`${evil[0]} ability 1`), "the over-time tooltip");
  await choose(page, "data-chart-split", "players");
  await choose(page, "data-chart-form", "totals");
  await until(async () => (await types(page)).join() === "bar", "bars");
  assert.deepEqual((await option(page)).yAxis[0].data, evil);
  await hover(0, [1000, 0]);
  await until(async () => (await tooltip()).includes(evil[0]), "the bar tooltip");
  await choose(page, "data-chart-form", "flow");
  await until(async () => (await types(page)).join() === "sankey", "the flow");
  assert.equal(await page.evaluate(() => window.__x), undefined);
  // The picture's title is the fight's name as text.
  let sent = "";
  await page.route(/\/discord\/graph$/, (route) => {
    sent = route.request().postDataBuffer().toString("utf8");
    return route.fulfill({ contentType: "text/plain", body: "Posted to Discord\n" });
  });
  await page.click(".chart-copy summary");
  await page.click("[data-chart-discord]");
  await until(() => sent.includes('name="title"'), "the posted picture");
  const fight = await page.getAttribute(".encounter-summary", "data-fight");
  assert.ok(fight.includes(HOSTILE), fight);
  const title = sent.split('name="title"')[1].split("\r\n\r\n")[1].split("\r\n--")[0];
  assert.equal(title, `${fight} · Damage by player who → whom`);
  assert.equal(await page.locator("img[src=x]").count(), 0);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});

test("the stat lab's charts draw from their documents", async () => {
  const page = await openSeeded(browser, "about:blank");
  const stats = {
    duration: 60,
    stats: [
      { name: "potency", percent: true, points: [[0, 310.5], [20, 342.25]] },
      { name: "ability mod", percent: false, points: [[0, 2500000]] },
      { name: "fervor", percent: true, points: [] },
    ],
  };
  const cm = (extra) => ({ target: `Lord ${HOSTILE}`, duration: 60, window: 20, points: [], damage: [], insights: [], ...extra });
  const docs = {
    "/lab/1/statchart": stats,
    "/lab/1/cmchart": cm({
      points: [{ t: 10, cm: 1200, lo: 1100, hi: 1300, ok: true }, { t: 30, cm: 0, lo: 0, hi: 0, ok: false }],
      damage: [{ t: 10, pct: -4, n: 12 }], insights: [{ t: 12, cm: 1250 }],
    }),
    "/lab/2/cmchart": cm({ insights: [{ t: 5, cm: 900 }], why: "Too few of your hits to measure" }),
    "/lab/3/cmchart": cm({}),
  };
  await page.route(/\/lab\//, (route) =>
    route.fulfill({ contentType: "application/json", body: JSON.stringify(docs[new URL(route.request().url()).pathname]) }));
  await page.goto(`${v.url}/encounters`);
  // Panels as the stat lab's page will hold them.
  await page.evaluate((srcs) => {
    const box = document.createElement("div");
    box.id = "lab";
    for (const [kind, src] of srcs) {
      const panel = document.createElement("section");
      panel.setAttribute("data-chart-panel", "");
      panel.setAttribute("data-base", "/lab/x");
      const elt = document.createElement("div");
      elt.className = "vl-chart";
      elt.setAttribute("data-chart", kind);
      elt.setAttribute("data-src", src);
      panel.appendChild(elt);
      box.appendChild(panel);
    }
    document.body.appendChild(box);
    box.dispatchEvent(new CustomEvent("htmx:afterSettle", { bubbles: true, detail: { target: box } }));
  }, [["stats", "/lab/1/statchart"], ["cm", "/lab/1/cmchart"], ["cm", "/lab/2/cmchart"], ["cm", "/lab/3/cmchart"]]);
  const charts = page.locator("#lab .vl-chart");
  const statOption = await drawn(page, '#lab [data-src="/lab/1/statchart"]');
  assert.deepEqual(statOption.title.map((t) => t.text), ["potency", "ability mod"]);
  assert.deepEqual(statOption.series[0].data, [[0, 310.5], [20, 342.25], [60, 342.25]]);
  assert.equal(await charts.nth(0).evaluate((e) => e.style.height), `${20 + 2 * 66 + 40}px`);
  const full = await drawn(page, '#lab [data-src="/lab/1/cmchart"]');
  assert.equal(full.title[0].text, `Lord ${HOSTILE}'s Combat Mitigation (each point: 0:20 of your hits)`);
  // Only a Detect Weakness reading still draws; nothing at all says so.
  const reading = await drawn(page, '#lab [data-src="/lab/2/cmchart"]');
  assert.equal(reading.title[1].text, "Too few of your hits to measure");
  await until(async () => (await charts.nth(3).textContent()) === "Nothing to chart here.", "the empty CM chart");
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});

test("a swap tears charts down and going back builds them again", async () => {
  const page = await openSeeded(browser, "about:blank");
  let release;
  const held = new Promise((r) => (release = r));
  let answered = 0;
  await page.route(/\/timeline$/, async (route) => {
    await held;
    answered++;
    await route.fulfill({ contentType: "application/json", body: JSON.stringify(timeline(NINE)) }).catch(() => {});
  });
  const aborted = [];
  page.on("requestfailed", (r) => { if (r.url().endsWith("/timeline")) aborted.push(r.failure().errorText); });
  await page.goto(`${v.url}/encounters/${session}/1?view=graphs`);
  // Leaving while the document is still on its way aborts its fetch.
  await page.evaluate(() => { window.__old = document.querySelector(".vl-chart"); });
  await page.click('.enc-tabs a:text-is("Parse")');
  await page.locator('#encPane [data-table="players"]').waitFor();
  await until(() => aborted.length === 1, "the aborted fetch");
  assert.equal(await page.evaluate(() => window.__old._vlChart), null);
  release();

  await page.click('.enc-tabs a:text-is("Graphs")');
  await drawn(page);
  await page.evaluate(() => { window.__old = document.querySelector(".vl-chart"); });
  await page.click('.enc-tabs a:text-is("Parse")');
  await page.locator('#encPane [data-table="players"]').waitFor();
  assert.deepEqual(await page.evaluate(() => [window.__old._vlChart, window.echarts.getInstanceByDom(window.__old) ?? null]), [null, null]);
  await page.goBack();
  await drawn(page);
  assert.equal(await page.locator(".vl-chart").count(), 1);
  await page.close();
});

test("the server's documents of the hostile fight draw with every name as text", async () => {
  const page = await openSeeded(browser, "about:blank", { "vl.chartView.timeline": "totals", "vl.chartSplit": "players" });
  const base = `${hostile.url}/encounters/${hostileSession}/1`;
  const ability = `${HOSTILE} "Strike" & Co`;
  const tooltip = () => page.evaluate(() => [...document.querySelectorAll(".vl-chart div")].map((d) => d.textContent).join("\n"));
  const hover = async (value) => {
    const at = await page.locator(CHART).evaluate((elt, v) => window.echarts.getInstanceByDom(elt).convertToPixel({ seriesIndex: 0 }, v), value);
    const box = await page.locator(CHART).boundingBox();
    await page.mouse.move(box.x + at[0], box.y + at[1]);
  };
  await page.goto(`${base}?view=graphs`);
  const totals = await drawn(page);
  assert.ok(totals.yAxis[0].data.includes("Kaelis"), JSON.stringify(totals.yAxis[0].data));
  await choose(page, "data-chart-split", "abilities");
  await until(async () => (await option(page)).yAxis[0].data.includes(ability), "the hostile ability's bar");
  await hover([1, ability]);
  await until(async () => (await tooltip()).includes(ability), "the ability's tooltip");

  await page.goto(`${base}?c=Kaelis&cat=outgoing-damage`);
  const rot = await drawn(page);
  assert.deepEqual(rot.yAxis[0].data, [ability, "All abilities"]);
  await hover(rot.series[0].data.find((d) => d.name === ability).value);
  await until(async () => (await tooltip()).includes(ability), "the rotation's tooltip");

  await page.goto(`${base}?c=Kaelis&cat=outgoing-damage&a=${encodeURIComponent(ability)}`);
  assert.ok((await drawn(page)).series.some((s) => s.name === "Not a crit"));
  assert.equal(await page.locator("img[src=x]").count(), 0);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});
