// The fight tree beside the encounter pages, in a real browser: the sample
// raid night parsed in one go, beside a later session of many fights on
// disk; and the hostile fixture log on a second program.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openSeeded, HOSTILE, launchBrowser, until, writeSavedSession, startSampleAndHostile, parsedFights } from "./harness.mjs";

const LATER = "session-20250301-190000";
const TREE = '[data-table="encounters"]';
const ROW = `${TREE} .tabulator-row`;

// writeLaterSession lists forty fights of one zone run, a few months after
// the sample night; their lines are not on disk.
function writeLaterSession(dir) {
  const records = [];
  for (let i = 1; i <= 40; i++) {
    const start = Date.UTC(2025, 2, 1, 19, 0, 0) + i * 120000;
    records.push({
      id: i,
      title: i % 4 === 0 ? "Captain Vex" : "a keep guard",
      zone: "Keep [Heroic]",
      zoneEntered: "2025-03-01T19:00:00Z",
      startTime: new Date(start).toISOString(),
      endTime: new Date(start + 60000).toISOString(),
    });
  }
  writeSavedSession(dir, LATER, records);
}

let browser;
let v;
let hostile;
let session;
before(async () => {
  browser = await launchBrowser();
  [v, hostile] = await startSampleAndHostile();
  writeLaterSession(v.dir);
  await parsedFights([[v, 6], [hostile, 1]]);
  const tree = await (await fetch(`${v.url}/encounters/data`)).json();
  session = tree.session;
});
after(async () => {
  await v?.stop();
  await hostile?.stop();
  await browser?.close();
});

// open loads a page with local storage set first and waits for the tree.
async function open(url, storage = {}, viewport = { width: 1280, height: 800 }) {
  const page = await openSeeded(browser, url, storage, viewport);
  await page.waitForSelector(ROW);
  return page;
}

function row(page, text) {
  return page.locator(ROW).filter({ has: page.locator(".tree-cell", { hasText: text }) }).first();
}

async function unfold(page, text) {
  await row(page, text).locator(".tree-fold").click();
}

const OPEN_SAMPLE = { "vl.zoneFolds": { "zone:Zon Zobboz: The Outer Swarmyard [Raid]": true } };

test("the tree draws, opens a fight's levels lazily, steps with ↓ and comes back with Back", async () => {
  const page = await open(`${v.url}/encounters?view=zones`, OPEN_SAMPLE, { width: 1280, height: 600 });
  const outlines = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname.endsWith("/outline")) outlines.push(u.pathname + u.search);
  });
  assert.match(await row(page, "Sat Dec 14").locator(".tree-cell").textContent(), /^Sat Dec 14 19:00\s*6 fights \(3 named\)$/);
  assert.equal(await row(page, "a keep guard").isVisible(), true);  // the newest run is open

  await unfold(page, "Oogiloi Eye");
  await row(page, "Kaelis").waitFor();
  await unfold(page, "Kaelis");
  await row(page, "Outgoing Damage").waitFor();
  await unfold(page, "Outgoing Damage");
  await page.locator(`${ROW}.tabulator-tree-level-5`).first().waitFor();
  assert.deepEqual(outlines, [
    `/encounters/${session}/2/outline`,
    `/encounters/${session}/2/outline?c=Kaelis`,
    `/encounters/${session}/2/outline?c=Kaelis&cat=outgoing-damage`,
  ]);
  await unfold(page, "Oogiloi Eye");  // fold it again

  await row(page, "a swarmyard drone").click();
  await page.waitForURL(`**/encounters/${session}/1`);
  await until(async () => (await page.textContent("#encPane .enc-title").catch(() => "")) === "a swarmyard drone",
    "the fight in the pane");
  await page.keyboard.press("ArrowDown");
  await page.waitForURL(`**/encounters/${session}/2`);
  await until(async () => (await page.textContent("#encPane .enc-title")) === "Oogiloi Eye", "the next fight");
  assert.match(await row(page, "Oogiloi Eye").getAttribute("class"), /is-selected/);

  const holder = page.locator(`${TREE} .tabulator-tableholder`);
  const kept = await holder.evaluate((e) => {
    const drone = [...e.querySelectorAll(".tabulator-row")].find((r) => r.textContent.includes("a swarmyard drone"));
    e.scrollTop = drone.offsetTop - 60;
    return e.scrollTop;
  });
  assert.ok(kept > 200, `scrolled to ${kept}`);
  // The list keeps its scroll in the tab's session storage as it moves.
  await until(async () => (await page.evaluate(() => sessionStorage.getItem("vl.treeScroll"))) === String(kept), "the stored scroll");
  const fresh = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname === `/encounters/${session}/1`) fresh.push(r.headers()["hx-history-restore-request"]);
  });
  await page.goBack();
  await page.waitForURL(`**/encounters/${session}/1`);
  await until(async () => (await page.textContent("#encPane .enc-title").catch(() => "")) === "a swarmyard drone",
    "the earlier fight");
  assert.deepEqual(fresh, ["true"]);
  await until(async () => (await holder.evaluate((e) => e.scrollTop).catch(() => -1)) === kept, "the kept scroll");
  await page.close();
});

test("the list keeps its width within bounds and its folds to the last 500", async () => {
  const folds = {};
  for (let i = 0; i < 600; i++) folds[`old-${i}`] = false;
  const page = await open(`${v.url}/encounters?view=zones`, { "vl.zoneFolds": folds });
  const bar = page.locator(".enc-resizer");
  const box = await bar.boundingBox();
  await page.mouse.move(box.x + 2, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(40, box.y + 20, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => localStorage.getItem("vl.treeWidth")), "220");
  assert.equal(Math.round((await page.locator(".enc-side").boundingBox()).width), 220);
  await bar.focus();
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.evaluate(() => localStorage.getItem("vl.treeWidth")), "244");

  // Folding a zone heading writes its key last and drops the oldest.
  await unfold(page, "Keep");
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("vl.zoneFolds")));
  const keys = Object.keys(stored);
  assert.equal(keys.length, 500);
  assert.equal(keys[0], "old-101");
  assert.deepEqual([keys[499], stored[keys[499]]], ["zone:Keep [Heroic]", false]);

  // Hiding the list is kept across a reload.
  await page.click('.tree-tools [data-tree-toggle]');
  await page.reload();
  await page.waitForSelector(".enc-show-list", { state: "visible" });
  assert.match(await page.locator("#encSplit").getAttribute("class"), /tree-hidden/);
  await page.click(".enc-show-list");
  assert.equal(await page.evaluate(() => localStorage.getItem("vl.treeHidden")), "false");
  await row(page, "Keep").waitFor();  // drawn once shown
  await page.close();
});

test("View together needs two fights and opens the set under the earliest fight's session", async () => {
  const page = await open(`${v.url}/encounters?view=zones`, OPEN_SAMPLE);
  await page.click(".tree-tick");
  const together = page.locator(".tree-pick button", { hasText: "View together" });
  assert.equal(await page.textContent(".tree-pick-count"), "tick fights");
  await row(page, "a keep guard").locator(".tree-tick-box").click();
  assert.equal(await together.isDisabled(), true);
  assert.equal(await together.getAttribute("title"), "1 fight picked: pick at least one more");
  await row(page, "a swarmyard drone").locator(".tree-tick-box").click();
  assert.equal(await page.textContent(".tree-pick-count"), "2 picked");
  assert.equal(await together.isDisabled(), false);
  await together.click();
  await page.waitForURL(`**/encounters/${session}/set-1~${LATER}.1`);
  await page.close();
});

test("keep and delete from the menu reach the server; a fight of the running session stays", async () => {
  const page = await open(`${v.url}/encounters?view=session&session=${session}`);
  assert.match(await row(page, "6 fights").locator(".tree-cell").textContent(),
    /^Zon Zobboz: The Outer Swarmyard \[Raid\]\s*6 fights \(3 named\) · zoned in Dec 14 19:0\d:\d\d$/);
  const posts = [];
  page.on("request", (r) => { if (r.method() === "POST") posts.push(new URL(r.url()).pathname); });
  await row(page, "Oogiloi Eye").click({ button: "right" });
  await page.click(".tree-menu-item >> text=Keep this fight");
  await until(async () => (await row(page, "Oogiloi Eye").locator(".tree-icon").count()) > 0, "the disk");
  page.once("dialog", (d) => d.accept());
  await row(page, "6 fights").click({ button: "right" });
  await page.click(".tree-menu-item >> text=Delete this run's 6 fights…");
  await until(async () => (await page.textContent("#toast")).includes(
    "Fights of the session in progress can be deleted once Vantorel has been restarted."), "the notice");
  assert.deepEqual(posts, [`/encounters/${session}/2/keep`, `/encounters/${session}/zone-1/delete`]);
  await page.close();
});

test("a swing row shows and hides its log line", async () => {
  const level = await (await fetch(`${v.url}/encounters/${session}/2/outline?c=Kaelis&cat=outgoing-damage`)).json();
  const page = await open(v.url + level.children[0].url);
  const swing = page.locator("#encPane tr.has-line").first();
  await swing.click();
  const line = page.locator("#encPane tr.line-row");
  await until(async () => /^\(\d+\)\[[^\]]+\] .*damage/.test((await line.textContent()) || ""), "the line row");
  await swing.click();
  assert.equal(await line.count(), 0);
  await page.close();
});

test("failed loads say so in place", async () => {
  const page = await open(`${v.url}/encounters?view=session&session=${session}`);
  await page.route("**/outline*", (r) => r.fulfill({ status: 500, body: "boom" }));
  await unfold(page, "Oogiloi Eye");
  await row(page, "Could not load").waitFor();
  await page.route("**/encounters/data*", (r) => r.fulfill({ status: 500, body: "boom" }));
  await page.reload();
  await until(async () => (await page.textContent(TREE)) === "Could not load the encounters.", "the tree's failure");
  await page.close();
});

test("hostile names stay text in the tree", async () => {
  const page = await open(`${hostile.url}/encounters?view=zones`);
  await page.click('.tree-tools button[title^="Unfold every"]');
  await page.locator(`${ROW} a[data-nav]`).nth(1).waitFor();
  await unfold(page, "Lord");
  await page.locator(`${ROW}.tabulator-tree-level-3`).first().waitFor();
  await page.locator(".tree-tick").click();
  const texts = await page.locator(`${TREE} .tree-cell`).allTextContents();
  assert.ok(texts.some((t) => t.includes(HOSTILE)), texts.join("\n"));
  const titles = await page.locator(`${TREE} [title]`).evaluateAll((els) => els.map((e) => e.title));
  assert.ok(titles.some((t) => t.includes(HOSTILE)), titles.join("\n"));
  assert.equal(await page.locator(`${TREE} img`).count(), 0);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});
