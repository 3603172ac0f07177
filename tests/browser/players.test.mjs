// The players table in a real browser: its default columns, scopes that
// rescale the bars, column copying, raid groups, a layout that survives a
// reload without a zone run overwriting it; and the hostile fixture's names
// staying text.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, until, parsedSampleAndHostile } from "./harness.mjs";

const TABLE = '[data-table="players"]';

let browser;
let v;
let hostile;
let session;
let hostileSession;

before(async () => {
  browser = await launchBrowser();
  ({ v, hostile, session, hostileSession } = await parsedSampleAndHostile());
});
after(async () => {
  await v?.stop();
  await hostile?.stop();
  await browser?.close();
});

// A small fight: three allies (two in group 1), a pet and two NPCs whose
// damage dwarfs nobody's but their own side's.
const FIXTURE = {
  fights: 1,
  rows: [
    { name: "Aria", ally: true, group: 1, class: "Fury", archetype: "priest", classSure: true, dmg: 1000, dmgPct: 50,
      heal: 900, healPct: 60, cures: 12, hits: 10, dmgLine: [1, 2] },
    { name: "Bren", ally: true, group: 1, class: "Guardian", archetype: "fighter", classSure: true, dmg: 600,
      dmgPct: 30, heal: 600, healPct: 40, cures: 0, hits: 4, dmgLine: [2, 1] },
    { name: "Cole", ally: true, group: 2, dmg: 400, dmgPct: 20, cures: 5, hits: 2 },
    { name: "Wolf", ally: true, pet: true, owner: "Cole", group: 2, dmg: 50, dmgPct: 2 },
    { name: "Ogre", ally: false, dmg: 200, dmgPct: 80 },
    { name: "Imp", ally: false, dmg: 50, dmgPct: 20 },
  ],
};

async function open(url, { fixture, storage } = {}) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript((items) => {
    if (sessionStorage.getItem("seeded")) return;
    sessionStorage.setItem("seeded", "1");
    for (const [k, val] of Object.entries(items)) localStorage.setItem(k, val);
    window.__copied = [];
    const hook = () => {
      window.vantorelCopyText = (text) => window.__copied.push(text);
    };
    document.addEventListener("DOMContentLoaded", () => setTimeout(hook, 0));
  }, storage || {});
  if (fixture) {
    await page.route(/\/players$/, (route) =>
      route.fulfill({ contentType: "application/json", body: JSON.stringify(fixture) }));
  }
  await page.goto(url);
  await page.locator(`${TABLE} .tabulator-row`).first().waitFor();
  return page;
}

const names = (page) => page.locator(`${TABLE} .tabulator-row .tabulator-cell[tabulator-field="name"]`).allTextContents();
const headers = (page) => page.locator(`${TABLE} .tabulator-col:visible .tabulator-col-title`).allTextContents();
const barWidth = (page, name) => page.locator(`${TABLE} .tabulator-row`, { hasText: name })
  .locator('[tabulator-field="dmg"] .cell-bar').evaluate((b) => b.style.width);

test("the default columns show and the scopes filter and rescale", async () => {
  const page = await open(`${v.url}/encounters/${session}/1`, { fixture: FIXTURE });
  assert.deepEqual(await headers(page), ["Name", "Class", "Group", "DPS over time", "Damage", "Dmg %", "EncDPS",
    "Crit tiers", "Dmg taken", "Deaths", "Healed", "EncHPS"]);
  assert.deepEqual(await names(page), ["Aria", "Bren", "Cole"]);
  assert.equal(await barWidth(page, "Aria"), "100%");
  await page.click('[data-player-scope="npcs"]');
  await until(async () => (await names(page)).join() === "Ogre,Imp", "the NPCs");
  await until(async () => (await barWidth(page, "Ogre")) === "100%", "the NPC scale");
  assert.equal(await page.getAttribute('[data-player-scope="npcs"]', "aria-current"), "true");
  await page.click('[data-player-scope="all"]');
  await until(async () => (await names(page)).includes("Wolf"), "the pet under Everyone");
  assert.ok(page.url().endsWith("/1"), "the scope links do not navigate");
  await page.close();
});

test("a number column copies for EQ2 chat in the table's order", async () => {
  const page = await open(`${v.url}/encounters/${session}/1`, { fixture: FIXTURE });
  await page.evaluate(() => { window.vantorelCopyText = (text) => window.__copied.push(text); });
  await page.click(`${TABLE} .tabulator-col[tabulator-field="name"]`, { button: "right" });
  await page.locator(".tree-menu-item", { hasText: "Choose columns…" }).click();
  await page.locator(".columns-item", { hasText: "Cures" }).locator("input").check();
  await page.click(`${TABLE} .tabulator-col[tabulator-field="cures"] .tabulator-col-title`);
  await page.click(`${TABLE} .tabulator-col[tabulator-field="cures"]`, { button: "right" });
  await page.locator(".tree-menu-item", { hasText: "Copy Cures for EQ2 chat" }).click();
  const copied = await page.evaluate(() => window.__copied);
  const title = (await page.getAttribute(".encounter-summary", "data-fight")).trim();
  assert.deepEqual(copied, [`Cures - ${title}\n\n12 | Aria\n5 | Cole`]);
  await page.close();
});

test("groups and the layout persist, and a zone run leaves the Group column alone", async () => {
  const page = await open(`${v.url}/encounters/${session}/1`, { fixture: FIXTURE });
  await page.click("#playerGroups");
  const groups = page.locator(`${TABLE} .tabulator-group`);
  await until(async () => (await groups.count()) === 2, "two group headings");
  assert.match(await groups.first().textContent(), /^Group 1 2 players · 80\.0% of damage · 100\.0% of healing/);
  await page.click(`${TABLE} .tabulator-col[tabulator-field="deaths"]`, { button: "right" });
  await page.locator(".tree-menu-item", { hasText: "Hide Deaths" }).click();
  await page.reload();
  await page.locator(`${TABLE} .tabulator-group`).first().waitFor();
  assert.ok(!(await headers(page)).includes("Deaths"));
  assert.equal(await page.getAttribute("#playerGroups", "aria-pressed"), "true");

  await page.unrouteAll();
  await page.goto(`${v.url}/encounters/${session}/zone-1`);
  await page.locator(`${TABLE} .tabulator-row`).first().waitFor();
  assert.ok(!(await headers(page)).includes("Group"));
  assert.ok(await page.locator("#playerGroups").isHidden());
  await page.click(`${TABLE} .tabulator-col[tabulator-field="encDps"]`, { button: "right" });
  await page.locator(".tree-menu-item", { hasText: "Hide EncDPS" }).click();
  await page.goto(`${v.url}/encounters/${session}/1`);
  await page.locator(`${TABLE} .tabulator-row`).first().waitFor();
  const shown = await headers(page);
  assert.ok(shown.includes("Group") && !shown.includes("EncDPS"));
  await page.close();
});

test("the hostile fixture's names stay text in the players table", async () => {
  const page = await open(`${hostile.url}/encounters/${hostileSession}/1?scope=all`);
  const all = await names(page);
  assert.ok(all.some((n) => n.includes(HOSTILE)), all.join("|"));
  await page.locator(`${TABLE} a[title]`).first().hover().catch(() => {});
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator("img[src=x]").count(), 0);
  await page.close();
});
