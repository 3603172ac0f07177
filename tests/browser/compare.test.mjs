// The player comparison in a real browser: picking people and comparing
// them on the sample night, the CSV behind "Export CSV", a sort by a
// person that leaves the Summary rows in their order, and the hostile
// fixture's names and abilities staying text.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, until, parsedSampleAndHostile } from "./harness.mjs";

const TABLE = '[data-table="compare"]';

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

async function open(url, { data } = {}) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  if (data) {
    await page.route(/\/compare\/data\?/, (route) =>
      route.fulfill({ contentType: "application/json", body: JSON.stringify(data) }));
  }
  await page.goto(url);
  return page;
}

const labels = (page) => page.locator(`${TABLE} .tabulator-row .tabulator-cell[tabulator-field="label"]`)
  .allTextContents();
const sectionOf = (page) => page.locator(`${TABLE} .tabulator-row:not(.tabulator-group)`).evaluateAll((rows) =>
  rows.map((r) => (r.classList.contains("compare-summary") ? "S" : "-")).join(""));

// pickable lists the names a fight's comparison page offers.
async function pickable(base, path) {
  const html = await (await fetch(`${base}${path}/compare`)).text();
  const unescape = (t) => t.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");
  return [...html.matchAll(/name="c" value="([^"]*)"/g)].map((m) => unescape(m[1]));
}

// addTable puts a comparison table over the page's own data address on
// the page, as a pane swap would.
async function addTable(page) {
  await page.evaluate(() => {
    const t = document.createElement("div");
    t.className = "vl-table";
    t.dataset.table = "compare";
    t.dataset.src = location.pathname + "/data?c=x";
    document.querySelector("#encPane").appendChild(t);
    document.dispatchEvent(new CustomEvent("htmx:afterSettle", { detail: { target: t.parentNode } }));
  });
}

// firstFightWithPeople finds a saved fight of the sample with at least
// two people to pick.
async function firstFightWithPeople() {
  for (let id = 1; id < 20; id++) {
    const r = await fetch(`${v.url}/encounters/${session}/${id}/compare`);
    if (r.status !== 200) continue;
    const html = await r.text();
    if ((html.match(/name="c"/g) || []).length >= 2) return id;
  }
  throw new Error("no fight of the sample has two people to compare");
}

test("picking two people compares them and exports the CSV", async () => {
  const id = await firstFightWithPeople();
  const page = await open(`${v.url}/encounters/${session}/${id}`);
  await page.click("text=Compare players");
  const boxes = page.locator('input[name="c"]');
  await boxes.first().waitFor();
  assert.equal(await page.locator(".compare-pick").evaluate((d) => d.open), true);
  const picked = [await boxes.nth(0).inputValue(), await boxes.nth(1).inputValue()];
  await boxes.nth(0).check();
  await boxes.nth(1).check();
  await page.click('button:has-text("Compare")');
  await page.locator(`${TABLE} .tabulator-row`).first().waitFor();
  assert.ok(page.url().includes("/compare?c="), page.url());
  const heads = await page.locator(`${TABLE} .compare-person > span`).allTextContents();
  assert.deepEqual(heads, picked);
  assert.equal(await page.locator(".compare-pick").evaluate((d) => d.open), false);
  assert.match(await page.locator(".compare-pick summary").textContent(), /Pick people \(2\)/);
  assert.equal(await page.locator(".enc-tabs a.active").textContent(), "Compare players");
  const rows = await labels(page);
  assert.equal(rows[0], "EncDPS");

  const csv = await page.locator("a", { hasText: "Export CSV" }).getAttribute("href");
  const r = await fetch(`${v.url}${csv}`);
  assert.equal(r.headers.get("content-type"), "text/csv; charset=utf-8");
  assert.match(r.headers.get("content-disposition"), /^attachment; filename="Compare .*\.csv"; filename\*=UTF-8''/);
  const bytes = new Uint8Array(await r.arrayBuffer());
  assert.deepEqual([...bytes.slice(0, 3)], [0xef, 0xbb, 0xbf]);
  const [a, b] = picked;
  const first = new TextDecoder().decode(bytes.slice(3)).split("\n")[0];
  assert.equal(first, `Section,Ability,${a},${a} per second,${a} details,${b},${b} per second,${b} details`);
  await page.close();
});

// Three summary rows whose numbers run against their order, and a damage
// section to sort.
const FIXTURE = {
  people: [{ name: "Aria", class: "Fury", arch: "priest" }, { name: "Bren" }],
  sections: ["Summary", "Damage"],
  rows: [
    { section: "Summary", order: 0, label: "EncDPS", cells: [{ n: 1, v: "1/s" }, { n: 9, v: "9/s", best: true }] },
    { section: "Summary", order: 1, label: "Damage", cells: [{ n: 50, v: "50", best: true }, { n: 5, v: "5" }] },
    { section: "Summary", order: 2, label: "Deaths", cells: [{ n: 0, v: "0", best: true }, { n: 2, v: "2" }] },
    { section: "Damage", order: 0, label: "Smash", cells: [{ n: 30, v: "30", r: "3/s", ps: 3, d: "3 hits" },
      { n: -1, v: "—", none: true, title: "Bren didn't use it" }] },
    { section: "Damage", order: 1, label: "Bash", cells: [{ n: 10, v: "10" }, { n: 40, v: "40", best: true }] },
    { section: "Damage", order: 2, label: "Auto-attack", cells: [{ n: 20, v: "20" }, { n: 4, v: "4" }] },
  ],
};

test("sorting by a person keeps the Summary rows in their order", async () => {
  const id = await firstFightWithPeople();
  const [a, b] = await pickable(v.url, `/encounters/${session}/${id}`);
  const q = `c=${encodeURIComponent(a)}&c=${encodeURIComponent(b)}`;
  // The fixture stands in for the data of whoever the page picked.
  const page = await open(`${v.url}/encounters/${session}/${id}/compare?${q}`, { data: FIXTURE });
  await until(async () => (await labels(page)).length === 6, "the fixture rows");
  assert.deepEqual(await labels(page), ["EncDPS", "Damage", "Deaths", "Smash", "Bash", "Auto-attack"]);
  assert.equal(await sectionOf(page), "SSS---");
  const aria = page.locator(`${TABLE} .tabulator-col[tabulator-field="p0"]`);
  await aria.click();  // first click: descending
  await until(async () => (await labels(page)).slice(3).join() === "Smash,Auto-attack,Bash", "Aria's order");
  assert.deepEqual((await labels(page)).slice(0, 3), ["EncDPS", "Damage", "Deaths"]);
  await aria.click();
  await until(async () => (await labels(page)).slice(3).join() === "Bash,Auto-attack,Smash", "Aria ascending");
  assert.deepEqual((await labels(page)).slice(0, 3), ["EncDPS", "Damage", "Deaths"]);
  const none = page.locator(`${TABLE} .tabulator-row`, { hasText: "Smash" }).locator('[tabulator-field="p1"]');
  assert.equal(await none.getAttribute("title"), "Bren didn't use it");
  assert.match(await none.getAttribute("class"), /is-none/);
  await page.close();
});

test("the hostile fixture's names and abilities stay text in the comparison", async () => {
  const res = await fetch(`${hostile.url}/encounters/${hostileSession}/1/compare`);
  assert.equal(res.status, 200);
  const html = await res.text();
  assert.ok(!html.includes(HOSTILE), "a raw hostile text in the page");
  const names = await pickable(hostile.url, `/encounters/${hostileSession}/1`);
  // The real comparison of whoever can be picked, then a stand-in with
  // hostile people, classes, sections and tooltips.
  const data = {
    people: [{ name: HOSTILE, class: `${HOSTILE}"'&`, arch: "mage" }, { name: `Kaelis ${HOSTILE}` }],
    sections: ["Summary", HOSTILE],
    rows: [
      { section: "Summary", order: 0, label: "Damage", cells: [{ n: 1, v: HOSTILE }, { n: 2, v: "2" }] },
      { section: HOSTILE, order: 0, label: HOSTILE, cells: [{ n: 3, v: "3", r: HOSTILE, d: HOSTILE, title: HOSTILE },
        { n: -1, v: "—", none: true, title: `${HOSTILE} didn't use it` }] },
    ],
  };
  const url = `${hostile.url}/encounters/${hostileSession}/1/compare?` +
    names.map((n) => `c=${encodeURIComponent(n)}`).join("&");
  const real = await open(url);
  await real.locator(".compare").waitFor();
  if (names.length >= 2) {
    await real.locator(`${TABLE} .tabulator-row`).first().waitFor();
    assert.ok((await real.locator(TABLE).textContent()).includes(HOSTILE));
    assert.deepEqual(await real.locator(`${TABLE} .compare-person > span`).allTextContents(), names);
  }
  assert.equal(await real.locator(".compare img").count(), 0);
  assert.equal(await real.evaluate(() => window.__x), undefined);
  await real.close();

  const page = await open(url, { data });
  await page.locator(".compare").waitFor();
  if (names.length < 2) await addTable(page);
  await page.locator(`${TABLE} .tabulator-row`).first().waitFor();
  const text = await page.locator(TABLE).textContent();
  assert.ok(text.includes(HOSTILE), text);
  assert.deepEqual(await page.locator(`${TABLE} .compare-person > span`).allTextContents(), [HOSTILE, `Kaelis ${HOSTILE}`]);
  assert.equal(await page.locator(`${TABLE} .compare-class`).textContent(), `${HOSTILE}"'&`);
  const titles = await page.locator(`${TABLE} .tabulator-cell[title]`).evaluateAll((cells) => cells.map((c) => c.title));
  assert.ok(titles.some((t) => t.includes(HOSTILE)), titles.join("|"));
  assert.equal(await page.locator(`${TABLE} img, .compare img`).count(), 0);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});
