// How the fight tables sit on a player's screen: the players table uses the
// screen's width, keeps the names in view while it scrolls, and every table
// takes its colours from the theme, not from the table library's own light
// sheet.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openSeeded, until, parsedSampleAndHostile } from "./harness.mjs";

const PLAYERS = '[data-table="players"]';
const COMPARE = '[data-table="compare"]';
const DEFAULT_COLUMNS = ["Name", "Class", "Group", "DPS over time", "Damage", "Dmg %", "EncDPS", "Crit tiers",
  "Dmg taken", "Deaths", "Healed", "EncHPS"];

let browser;
let v;
let hostile;
let session;

before(async () => {
  browser = await launchBrowser();
  ({ v, hostile, session } = await parsedSampleAndHostile());
});
after(async () => {
  await v?.stop();
  await hostile?.stop();
  await browser?.close();
});

// A light theme's surfaces, set over the page's variables as a theme sheet
// would: the tables must follow them.
const LIGHT = { "--bg-main": "#f1f2f4", "--bg-raised": "#ffffff", "--bg-input": "#e4e6ea", "--text-primary": "#1b1f24",
  "--text-muted": "#4d5561", "--border-color": "#c9ced6", "--bg-card": "#e9ecf0" };

async function open(path, viewport = { width: 1280, height: 800 }) {
  const page = await openSeeded(browser, `${v.url}${path}`, {}, viewport);
  await page.locator(`${PLAYERS} .tabulator-row, ${COMPARE} .tabulator-row`).first().waitFor();
  return page;
}

async function fightWithMostPeople() {
  let best = { id: 1, people: 0 };
  for (let id = 1; id < 20; id++) {
    const r = await fetch(`${v.url}/encounters/${session}/${id}/compare`);
    if (r.status !== 200) continue;
    const people = ((await r.text()).match(/name="c"/g) || []).length;
    if (people > best.people) best = { id, people };
  }
  return best.id;
}

test("at 1920 px every default column shows; at 1280 px the names stay while the table scrolls", async () => {
  const id = await fightWithMostPeople();
  const wide = await open(`/encounters/${session}/${id}`, { width: 1920, height: 1080 });
  const heads = wide.locator(`${PLAYERS} .tabulator-col:visible`);
  assert.deepEqual(await heads.locator(".tabulator-col-title").allTextContents(), DEFAULT_COLUMNS);
  for (const box of await heads.evaluateAll((cols) => cols.map((c) => c.getBoundingClientRect().right))) {
    assert.ok(box <= 1920, `a column ends at ${box} px`);
  }
  const holder = await wide.locator(`${PLAYERS} .tabulator-tableholder`).evaluate((h) => [h.scrollWidth, h.clientWidth]);
  assert.ok(holder[0] <= holder[1], `the table scrolls (${holder[0]} > ${holder[1]} px)`);
  await wide.close();

  const narrow = await open(`/encounters/${session}/${id}`);
  const name = narrow.locator(`${PLAYERS} .tabulator-row .tabulator-cell[tabulator-field="name"]`).first();
  const before = await name.boundingBox();
  await narrow.locator(`${PLAYERS} .tabulator-tableholder`).evaluate((h) => { h.scrollLeft = h.scrollWidth; });
  const healed = narrow.locator(`${PLAYERS} .tabulator-col[tabulator-field="encHps"]`);
  await until(async () => {
    const b = await healed.boundingBox();
    return b !== null && b.x + b.width <= 1280;
  }, "the healer columns scrolled into view");
  const after = await name.boundingBox();
  assert.equal(Math.round(after.x), Math.round(before.x), "the name column stays put");
  assert.ok(await name.isVisible());
  await narrow.close();
});

// colours gives a table's computed surfaces next to the theme's values,
// as the page's own colour parsing gives them.
async function colours(page, table) {
  return page.evaluate((sel) => {
    const probe = document.createElement("div");
    document.body.appendChild(probe);
    const css = (v) => {
      probe.style.color = `var(${v})`;
      return getComputedStyle(probe).color;
    };
    const colour = (q, prop) => {
      const e = document.querySelector(`${sel} ${q}`);
      return e ? getComputedStyle(e)[prop] : "(none)";
    };
    const out = {
      theme: { bg: css("--bg-main"), raised: css("--bg-raised"), text: css("--text-primary"), muted: css("--text-muted") },
      table: {
        bg: colour(".tabulator-row.tabulator-row-odd:not(.tabulator-group)", "backgroundColor"),
        raised: colour(".tabulator-row.tabulator-row-even:not(.tabulator-group)", "backgroundColor"),
        text: colour(".tabulator-row:not(.tabulator-group) .tabulator-cell", "color"),
        header: colour(".tabulator-header .tabulator-col", "backgroundColor"),
        headerText: colour(".tabulator-header", "color"),
        group: document.querySelector(`${sel} .tabulator-group`) ? colour(".tabulator-group span", "color") : "",
      },
    };
    probe.remove();
    return out;
  }, table);
}

function assertThemed(c, what) {
  assert.equal(c.table.bg, c.theme.bg, `${what}: rows`);
  assert.equal(c.table.raised, c.theme.raised, `${what}: even rows`);
  assert.equal(c.table.header, c.theme.raised, `${what}: header`);
  assert.equal(c.table.headerText, c.theme.muted, `${what}: header text`);
  if (c.table.group !== "") assert.equal(c.table.group, c.theme.muted, `${what}: group heading`);
}

test("the players, set and compare tables take the theme's colours in either theme", async () => {
  const id = await fightWithMostPeople();
  const html = await (await fetch(`${v.url}/encounters/${session}/${id}/compare`)).text();
  const people = [...html.matchAll(/name="c" value="([^"]+)"/g)].slice(0, 3).map((m) => `c=${encodeURIComponent(m[1])}`);
  const pages = [
    ["players", `/encounters/${session}/${id}`, PLAYERS],
    ["set", `/encounters/${session}/zone-1`, PLAYERS],
    ["compare", `/encounters/${session}/${id}/compare?${people.join("&")}`, COMPARE],
  ];
  for (const [what, path, table] of pages) {
    const page = await open(path);
    const dark = await colours(page, table);
    assertThemed(dark, `${what}, dark`);
    if (table === COMPARE) assert.notEqual(dark.table.group, "", "the compare table has group headings");
    await page.evaluate((vars) => {
      for (const [k, val] of Object.entries(vars)) document.documentElement.style.setProperty(k, val);
    }, LIGHT);
    const light = await colours(page, table);
    assert.equal(light.theme.bg, "rgb(241, 242, 244)");
    assertThemed(light, `${what}, light`);
    await page.close();
  }
});
