// Actions on saved fights in a real browser: keeping and deleting from the
// tree's menu and the page's buttons, the named-or-trash pop-over, a swing
// row's log line, and the hostile fixture's names in the pop-over and in
// an action's badge.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, until, writeSavedSession, startSampleAndHostile } from "./harness.mjs";

const EARLIER = "session-20250301-190000";
const START = Date.UTC(2025, 2, 1, 19, 0, 0) / 1000;
const ROW = '[data-table="encounters"] .tabulator-row';

function stamped(sec, text) {
  return `(${sec})[Sat Mar 01 19:00:00 2025] ${text}`;
}

// writeEarlier saves four fights of one zone run with their lines: Captain
// Vex, then three of a keep guard.
function writeEarlier(dir) {
  const records = [];
  for (let id = 1; id <= 4; id++) {
    const start = START + id * 120;
    const mob = id === 1 ? "Captain Vex" : "a keep guard";
    const lines = [0, 1, 2].map((s) => stamped(start + s, `YOU hit ${mob} for ${100 + s} crushing damage.`));
    const file = `enc_${String(id).padStart(3, "0")}.log.gz`;
    const folder = path.join(dir, "data", "sessions", EARLIER);
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, file), zlib.gzipSync(lines.join("\n") + "\n"));
    records.push({
      id,
      title: mob,
      kind: id === 1 ? "named" : "trash",
      zone: "Keep [Heroic]",
      zoneEntered: "2025-03-01T19:00:00Z",
      startTime: new Date((start) * 1000).toISOString(),
      endTime: new Date((start + 2) * 1000).toISOString(),
      durationSec: 2,
      lines: 3,
      keeps: 1,
      enemies: [mob],
    });
  }
  writeSavedSession(dir, EARLIER, records);
}

let browser;
let v;
let hostile;
let hostileFight;
before(async () => {
  browser = await launchBrowser();
  [v, hostile] = await startSampleAndHostile();
  writeEarlier(v.dir);
  const sessions = path.join(hostile.dir, "data", "sessions");
  await until(async () => fs.existsSync(sessions) && fs.readdirSync(sessions).length > 0, "the hostile session");
  hostileFight = `/encounters/${fs.readdirSync(sessions)[0]}/1`;
  await until(async () => (await fetch(`${hostile.url}${hostileFight}`)).status === 200, "the hostile fight");
});
after(async () => {
  await v?.stop();
  await hostile?.stop();
  await browser?.close();
});

const fightURL = (id) => `/encounters/${EARLIER}/${id}`;

async function openFight(base, url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on("dialog", (d) => d.accept());
  await page.goto(`${base}${url}`);
  await page.waitForSelector(".enc-title");
  return page;
}


async function record(id) {
  const index = JSON.parse(fs.readFileSync(path.join(v.dir, "data", "sessions", EARLIER, "index.json"), "utf8"));
  return index.find((r) => r.id === id);
}

test("the tree's menu keeps one fight and deletes another; the open page stays", async () => {
  const page = await openFight(v.url, fightURL(2));
  await page.waitForSelector(ROW);
  // Unfold the run so that its fights show.
  const run = page.locator(ROW).filter({ hasText: "Keep [Heroic]" }).first();
  if ((await page.locator(ROW).filter({ hasText: "a keep guard" }).count()) === 0) {
    await run.locator(".tree-fold").click();
  }
  const rows = page.locator(ROW).filter({ hasText: "a keep guard" });
  await until(async () => (await rows.count()) === 3, "the run's fights");

  await rows.nth(1).click({ button: "right" });
  await page.locator(".tree-menu").getByText("Keep this fight").click();
  await until(async () => (await record(3))?.kept === true, "fight 3 kept");
  await until(async () => (await page.locator(ROW).filter({ hasText: "a keep guard" }).nth(1).locator(".tree-icon").count()) > 0,
    "the disk in the tree");

  await page.locator(ROW).filter({ hasText: "a keep guard" }).nth(2).click({ button: "right" });
  await page.locator(".tree-menu").getByText("Delete this fight…").click();
  await until(async () => (await record(4)) === undefined, "fight 4 deleted");
  await until(async () => (await page.locator(ROW).filter({ hasText: "a keep guard" }).count()) === 2, "the tree redrawn");
  assert.equal(new URL(page.url()).pathname, fightURL(2));
  await page.close();
});

test("the page's disk keeps with a tag, and its trash button leaves for the list", async () => {
  const page = await openFight(v.url, fightURL(2));
  await page.click(".keep-btn");
  await until(async () => (await record(2))?.kept === true, "fight 2 kept");
  await page.waitForSelector(".keep-pop > summary");
  await page.click(".keep-pop > summary");
  await page.fill('.keep-body input[name="tag"]', "first kill");
  await page.fill('.keep-body textarea[name="note"]', "at 10%");
  await page.screenshot({ path: path.join(v.dir, "..", "keep-form.png") });
  await page.click('.keep-body button[value="true"]');
  await until(async () => (await record(2))?.archiveTag === "first kill", "the tag saved");
  assert.equal((await record(2)).note, "at 10%");

  await page.click(".delete-btn");
  await page.waitForURL(`${v.url}/encounters`);
  assert.equal(await record(2), undefined);
  await page.close();
});

test("the mark pop-over makes the boss trash and the page shows it", async () => {
  const page = await openFight(v.url, fightURL(1));
  assert.equal(await page.getAttribute(".mark-btn", "aria-label"), "Named");
  await page.click(".mark-btn");
  await page.screenshot({ path: path.join(v.dir, "..", "mark-popover.png") });
  const row = page.locator(".mark-mob").filter({ hasText: "Captain Vex" });
  await Promise.all([page.waitForEvent("load"), row.getByText("Make it trash").click()]);
  await page.waitForSelector(".mark-btn");
  assert.equal(await page.getAttribute(".mark-btn", "aria-label"), "Trash");
  await page.click(".mark-btn");
  await Promise.all([page.waitForEvent("load"), page.locator(".mark-mob").getByText("Undo").click()]);
  assert.equal(await page.getAttribute(".mark-btn", "aria-label"), "Named");
  await page.close();
});

test("a swing row shows its log line", async () => {
  const page = await openFight(v.url, `${fightURL(1)}?a=crush&c=Kaelis&cat=outgoing-damage`);
  await page.waitForSelector("#encPane tbody tr.has-line");
  await page.locator("#encPane tbody tr.has-line").first().click();
  await until(async () => /crushing damage/.test((await page.textContent(".log-line")) || ""), "the line");
  assert.match(await page.textContent(".log-line"), /^\(\d+\)\[Sat Mar 01 19:00:00 2025\] YOU hit Captain Vex for 10\d crushing damage\.$/);
  await page.close();
});

test("hostile names in the pop-over and badges stay text", async () => {
  const page = await openFight(hostile.url, hostileFight);
  await page.click(".mark-btn");
  const names = await page.locator(".mark-name").allTextContents();
  assert.ok(names.some((n) => n.includes(HOSTILE)), names.join(" | "));
  await page.click('button:text-is("Send to Discord")');
  await page.waitForSelector("#actionResult .badge");
  assert.equal(await page.textContent("#actionResult .badge"), "Set a Discord webhook in Settings first");
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator(".enc-card img, .mark-body img").count(), 0);
  await page.close();
});
