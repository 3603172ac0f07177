// The Loot page in a real browser, over rows the test serves: runs newest
// first whatever the sort, item links by signed number with their tooltip
// pictures, points and notes saved in place, the Discord and spreadsheet
// copies, a reload on new loot that keeps filters and scroll, and hostile
// names staying text.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until } from "./harness.mjs";

const TABLE = '[data-table="loot"]';
const SITE = "https://items.test";
// A one-pixel PNG stands in for the item site's tooltip pictures.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

let browser;
let v;

before(async () => {
  browser = await launchBrowser();
  v = await startVantorel({ log: "web/hostile.txt", args: ["-live=false", "-file", "eq2log_Kaelis.txt"] });
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

const LAST_NIGHT = 1700600000;
const NIGHT_BEFORE = 1700500000;
let serial = 0;

function row(over = {}) {
  const run = over.run === undefined ? LAST_NIGHT : over.run;
  const zone = over.zone || "Halls of Fate [Heroic]";
  const t = over.t || run + 600 + serial;
  const r = {
    id: `k${++serial}`, g: `${zone}|${run}`, t, run, zone, who: "Bob", item: `Item ${serial}`, census: 1000 + serial,
    link: `\\aITEM ${1000 + serial} 0:Item ${serial}\\/a`, qty: 1, how: "Looted", src: "a chest", tier: "Fabled",
    rank: 4, tc: "tier-fabled", ...over,
  };
  if (r.run === null) delete r.run;
  return r;
}

// open shows the page over the rows (a function, so that a test can change
// them), with the item site set and copies, toasts and tag posts recorded.
async function open(rows, { tag, storage = {}, site = SITE } = {}) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript((items) => {
    window.__copied = [];
    window.__toasts = [];
    if (!sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      localStorage.clear();
      for (const [k, val] of Object.entries(items)) localStorage.setItem(k, val);
    }
    document.addEventListener("DOMContentLoaded", () => setTimeout(() => {
      window.vantorelCopyText = (text, message) => { window.__copied.push({ text, message }); return Promise.resolve(); };
      window.vantorelToast = (text) => window.__toasts.push(text);
    }, 0));
  }, storage);
  await page.route(/\/loot$/, async (route) => {
    const res = await route.fetch();
    const body = (await res.text()).replace('data-item-site=""', `data-item-site="${site}"`);
    await route.fulfill({ response: res, body });
  });
  await page.route(/\/loot\/data$/, (route) =>
    route.fulfill({ contentType: "application/json", body: JSON.stringify({ rows: rows() }) }));
  await page.route(`${SITE}/**`, (route) => route.fulfill({ contentType: "image/png", body: PIXEL }));
  const posted = [];
  if (tag) {
    await page.route(/\/loot\/tag$/, async (route) => {
      const form = new URLSearchParams(route.request().postData());
      posted.push(Object.fromEntries(form));
      const [status, body] = tag(form);
      await route.fulfill({ status, contentType: status === 200 ? "application/json" : "text/plain", body });
    });
  }
  let socket;
  await page.routeWebSocket(/\/ws$/, (ws) => { socket = ws; });
  await page.goto(`${v.url}/loot`);
  await page.locator(`${TABLE} .tabulator-row`).first().waitFor();
  await until(() => page.evaluate(() => typeof window.vantorelToast === "function" && window.__toasts !== undefined),
    "the page's hooks");
  const send = async (frame) => {
    await until(() => socket !== undefined, "the page's socket");
    socket.send(JSON.stringify(frame));
  };
  return { page, posted, send };
}

// shown lists the table's lines in order: a run's heading as "# zone",
// then each row as "who item".
const shown = (page) => page.evaluate((sel) => Array.from(
  document.querySelectorAll(`${sel} .tabulator-group, ${sel} .tabulator-row`))
  .map((e) => e.classList.contains("tabulator-group")
    ? "# " + e.querySelector(".loot-group-zone").textContent
    : e.querySelector('[tabulator-field="who"]').textContent + " " +
      e.querySelector('[tabulator-field="item"] .loot-item').textContent), TABLE);

test("runs stay newest first whatever the sort, and items link by signed number", async () => {
  serial = 0;
  const rows = [
    row({ who: "Cat", item: "Old Fabled", run: NIGHT_BEFORE }),
    row({ who: "Amy", item: "Old Treasured", run: NIGHT_BEFORE, tier: "Treasured", rank: 1, tc: "tier-treasured" }),
    row({ who: "Zed", item: "New Celestial", tier: "Celestial", rank: 6, tc: "tier-celestial", census: 4294967295 }),
    row({ who: "Bea", item: "New Plain", tier: undefined, rank: 0, tc: undefined, qty: 3 }),
    row({ who: "Amy", item: "New Fabled", ad: [{ n: "", census: 51118 }, { n: "Rune", census: 7, tc: "tier-mythical" }] }),
  ];
  const { page } = await open(() => rows);
  assert.deepEqual(await shown(page), ["# Halls of Fate [Heroic]", "Zed New Celestial", "Amy New Fabled",
    "Bea New Plain", "# Halls of Fate [Heroic]", "Cat Old Fabled", "Amy Old Treasured"]);
  assert.equal(await page.textContent("#lootCount"), "5 items");
  await page.click(`${TABLE} .tabulator-col[tabulator-field="who"] .tabulator-col-title`);
  await until(async () => (await shown(page)).join() === ["# Halls of Fate [Heroic]", "Amy New Fabled", "Bea New Plain",
    "Zed New Celestial", "# Halls of Fate [Heroic]", "Amy Old Treasured", "Cat Old Fabled"].join(), "sorted by Who");
  await page.click(`${TABLE} .tabulator-col[tabulator-field="who"] .tabulator-col-title`);
  await until(async () => (await shown(page))[1] === "Zed New Celestial" && (await shown(page))[5] === "Cat Old Fabled",
    "Who descending, nights kept");

  const link = page.locator(`${TABLE} a.loot-item`, { hasText: "New Celestial" });
  assert.equal(await link.getAttribute("href"), `${SITE}/items/-1`);
  assert.equal(await link.getAttribute("target"), "_blank");
  assert.match(await link.getAttribute("rel"), /noopener/);
  assert.equal(await link.getAttribute("class"), "loot-item tier-celestial");
  assert.equal(await page.locator(`${TABLE} .loot-qty`).textContent(), "×3");
  assert.equal(await page.locator(`${TABLE} .loot-adorns`).textContent(), "with an adornment, Rune");
  await link.hover();
  const tip = page.locator("img.item-tooltip");
  await until(async () => (await tip.getAttribute("src")) === `${SITE}/api/v1/items/-1/tooltip` && await tip.isVisible(),
    "the tooltip picture");
  await page.mouse.move(5, 5);
  await until(async () => !(await tip.isVisible()), "the tooltip to hide");

  // The search narrows and the count says so; a spreadsheet copy of a run
  // the server doesn't have reports why.
  await page.fill("#lootSearch", "rune");
  await until(async () => (await page.textContent("#lootCount")) === "1 of 5 items", "the search count");
  await page.locator(`${TABLE} [data-loot-sheet]`).first().click();
  await until(() => page.evaluate(() => window.__toasts.includes("Could not copy: no such zone run")), "the failure");
  await page.close();
});

test("points and notes are saved in place", async () => {
  serial = 0;
  const rows = [row({ item: "Pants" })];
  const tag = (form) => {
    const p = form.get("points").trim();
    if (p === "abc") return [400, "points must be a number\n"];
    const pts = p === "" ? null : Number(p.replace(",", "."));
    return [200, JSON.stringify({ note: form.get("note").trim(), pts })];
  };
  const { page, posted } = await open(() => rows, { tag });
  const cell = (f) => page.locator(`${TABLE} .tabulator-row [tabulator-field="${f}"]`).first();
  const edit = async (f, text) => {
    await cell(f).click();
    const input = cell(f).locator("input");
    await input.fill(text);
    await input.press("Enter");
  };
  await edit("pts", "2,5");
  await until(async () => (await cell("pts").textContent()) === "2.5", "2,5 kept as 2.5");
  assert.deepEqual(posted[0], { id: "k1", points: "2,5", note: "" });
  await edit("note", "  for the tank ");
  await until(async () => (await cell("note").textContent()) === "for the tank", "the trimmed note");
  assert.deepEqual(posted[1], { id: "k1", points: "2.5", note: "  for the tank " });
  await edit("pts", "abc");
  await until(() => page.evaluate(() => window.__toasts.includes("Not saved: points must be a number")), "the failure");
  await until(async () => (await cell("pts").textContent()) === "2.5", "the old value back");
  await edit("pts", "");
  await until(() => posted.length === 4, "the cleared points");
  assert.deepEqual(posted[3], { id: "k1", points: "", note: "for the tank" });
  await until(async () => (await cell("pts").textContent()) === "+ points", "the hint");
  await page.close();
});

test("every printable character types into a note, which is saved for its own row only", async () => {
  serial = 0;
  const rows = [row({ item: "Gloves", note: "above" }), row({ item: "Pants" }), row({ item: "Boots", note: "below" })];
  const tag = (form) => [200, JSON.stringify({ note: form.get("note").trim(), pts: null })];
  const { page, posted } = await open(() => rows, { tag });
  const note = (item) => page.locator(`${TABLE} .tabulator-row:not(.tabulator-group)`, { hasText: item })
    .locator('[tabulator-field="note"]');
  const typed = `main (alt) & "R&D" #1 $5!`;
  await note("Pants").click();
  await note("Pants").locator("input").waitFor();
  // Typed key by key, as a player does: each character goes through the
  // table's key handling.
  await page.keyboard.type(typed);
  await page.keyboard.press("Enter");
  await until(() => posted.length === 1, "the note posted");
  assert.deepEqual(posted, [{ id: "k2", points: "", note: typed }]);
  await until(async () => (await note("Pants").textContent()) === typed, "the note in its row");
  assert.equal(await note("Gloves").textContent(), "above");
  assert.equal(await note("Boots").textContent(), "below");
  await page.close();
});

test("a long run copies whole for Discord, with a note about its length", async () => {
  serial = 0;
  const rows = [];
  for (let i = 0; i < 60; i++) {
    rows.push(row({ who: i % 2 ? "Ann" : "Bob", item: `Mordant Pants of the Warpwolf ${i}`, t: LAST_NIGHT + 60 * i,
      how: i === 0 ? "Lotto" : "Looted", ...(i === 5 ? { pts: 2.5, note: "for the tank" } : {}), qty: i === 7 ? 2 : 1 }));
  }
  const { page } = await open(() => rows);
  await page.fill("#lootSearch", "Pants of the Warpwolf 1");  // filters don't narrow the copy
  await page.locator(`${TABLE} [data-loot-discord]`).click();
  await until(() => page.evaluate(() => window.__copied.length === 1), "the copy");
  const { text, message } = (await page.evaluate(() => window.__copied))[0];
  const lines = text.split("\n");
  assert.ok(text.length > 2000, `${text.length} characters`);
  assert.equal(lines.length, 61);
  assert.match(lines[0], /^\*\*Loot: Halls of Fate \[Heroic\], \w{3}, \w{3} \d+, \d{4}\*\*$/);
  assert.match(lines[1], /^\w{3} \d+ \d\d:\d\d:\d\d  Mordant Pants of the Warpwolf 0 → Bob \(Lotto\)$/);
  assert.match(lines[6], / · 2\.5 pts · for the tank$/);
  assert.match(lines[8], /Warpwolf 7 x2 → Ann/);
  assert.equal(message, "Copied 60 items for Discord (too long for one Discord message: paste it in parts)");
  await page.close();
});

test("new loot reloads the rows keeping filters and scroll", async () => {
  serial = 0;
  const rows = [];
  for (let i = 0; i < 80; i++) rows.push(row({ who: i % 2 ? "Ann" : "Bob", item: `Thing ${i}` }));
  const { page, send } = await open(() => rows);
  await page.fill(`${TABLE} .tabulator-col[tabulator-field="who"] input`, "Bob");
  await page.fill("#lootSearch", "thing");
  await until(async () => (await page.textContent("#lootCount")) === "40 of 80 items", "the filters");
  const area = page.locator(`${TABLE} .tabulator-tableholder`);
  await area.evaluate((a) => { a.scrollTop = 300; });
  rows.push(row({ who: "Bob", item: "Thing new" }), row({ who: "Ann", item: "Thing other" }));
  await send({ action: "loot_event", data: {} });
  await until(async () => (await page.textContent("#lootCount")) === "41 of 82 items", "the new rows");
  assert.equal(await page.inputValue("#lootSearch"), "thing");
  assert.equal(await area.evaluate((a) => a.scrollTop), 300);
  await page.close();
});

test("outside text stays text in cells, headings, tooltips and copies", async () => {
  serial = 0;
  const nasty = `${HOSTILE} "q" 'a' & b`;
  const rows = [row({ item: nasty, src: nasty, zone: nasty, who: nasty, note: nasty, link: nasty, tier: nasty,
    ad: [{ n: nasty, census: 5 }] })];
  const { page } = await open(() => rows);
  const r = page.locator(`${TABLE} .tabulator-row:not(.tabulator-group)`).first();
  assert.equal(await r.locator(".loot-item").first().textContent(), nasty);
  assert.equal(await r.locator('[tabulator-field="src"]').textContent(), nasty);
  assert.equal(await r.locator('[tabulator-field="note"]').textContent(), nasty);
  assert.equal(await page.locator(`${TABLE} .loot-group-zone`).textContent(), nasty);
  assert.equal(await r.locator(".loot-copy").getAttribute("aria-label"), `Copy the link to ${nasty}, to paste in EQ2 chat`);
  await r.locator(".loot-item").first().hover();
  await r.hover();
  await r.locator(".loot-copy").click();
  await page.locator(`${TABLE} [data-loot-discord]`).click();
  await until(() => page.evaluate(() => window.__copied.length === 2), "the copies");
  const copied = await page.evaluate(() => window.__copied);
  assert.deepEqual(copied[0], { text: nasty, message: "Link copied: paste it in EQ2 chat" });
  assert.ok(copied[1].text.includes(`**Loot: ${nasty}, `));
  assert.equal(await page.locator(`${TABLE} img`).count(), 0);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});

test("loot read from the hostile log stays text in cells, headings and tooltips", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route(/\/loot$/, async (route) => {
    const res = await route.fetch();
    const body = (await res.text()).replace('data-item-site=""', `data-item-site="${SITE}"`);
    await route.fulfill({ response: res, body });
  });
  await page.route(`${SITE}/**`, (route) => route.fulfill({ contentType: "image/png", body: PIXEL }));
  const items = [`${HOSTILE} "Pants" & Tom's`, `${HOSTILE} 'Stone' & "Co"`];
  await until(async () => {
    await page.goto(`${v.url}/loot`);
    return (await page.locator(`${TABLE} .tabulator-row:not(.tabulator-group)`).count()) === 2;
  }, "the log's two items");
  const cell = (field) => page.locator(`${TABLE} .tabulator-row:not(.tabulator-group) [tabulator-field="${field}"]`);
  assert.deepEqual((await page.locator(`${TABLE} .loot-item`).allTextContents()).sort(), items.sort());
  assert.deepEqual((await cell("src").allTextContents()).sort(),
    [`${HOSTILE} "Chest" & Co`, `${HOSTILE} 'Cache' & Co`]);
  assert.equal(await page.locator(`${TABLE} .loot-group-zone`).first().textContent(),
    `The ${HOSTILE} "Vault" & Tom's Lair [Raid]`);
  await page.locator(`${TABLE} .loot-item`).first().hover();
  assert.equal(await page.locator(`${TABLE} img:not([src^="${SITE}"])`).count(), 0);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});
