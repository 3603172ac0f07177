// Zone runs and picked sets in a real browser: fights ticked in the tree
// across two sessions open together in the pane; and the hostile fixture's
// run and set pages keep every outside text as text.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { openSeeded, HOSTILE, launchBrowser, until, writeSavedSession, startSampleAndHostile, parsedFights } from "./harness.mjs";

const LATER = "session-20250301-190000";
const TREE = '[data-table="encounters"]';
const ROW = `${TREE} .tabulator-row`;
const OPEN_SAMPLE = { "vl.zoneFolds": { "zone:Zon Zobboz: The Outer Swarmyard [Raid]": true } };

let browser;
let v;
let hostile;
let session;
let hostileSession;

// savedSession waits for the program's own session to be on disk.
async function savedSession(p, fights) {
  const tree = await (await fetch(`${p.url}/encounters/data`)).json();
  const folder = path.join(p.dir, "data", "sessions", tree.session);
  await until(() => fs.existsSync(path.join(folder, `enc_${String(fights).padStart(3, "0")}.log.gz`)), "the saved fights");
  return tree.session;
}

before(async () => {
  browser = await launchBrowser();
  [v, hostile] = await startSampleAndHostile();
  await parsedFights([[v, 6], [hostile, 2]]);
  session = await savedSession(v, 6);
  hostileSession = await savedSession(hostile, 2);
  // A later log holding one fight, fought months after the sample night
  // (its lines are the sample's last fight).
  writeSavedSession(v.dir, LATER, [{
    id: 1,
    title: "Captain Vex",
    zone: "Keep [Heroic]",
    zoneEntered: "2025-03-01T19:00:00Z",
    startTime: "2025-03-01T19:02:00Z",
    endTime: "2025-03-01T19:03:00Z",
  }]);
  fs.copyFileSync(path.join(v.dir, "data", "sessions", session, "enc_006.log.gz"),
    path.join(v.dir, "data", "sessions", LATER, "enc_001.log.gz"));
});
after(async () => {
  await v?.stop();
  await hostile?.stop();
  await browser?.close();
});

// open loads a page with local storage set first.
function open(url, storage = {}) {
  return openSeeded(browser, url, storage);
}

function row(page, text) {
  return page.locator(ROW).filter({ has: page.locator(".tree-cell", { hasText: text }) }).first();
}

async function assertInert(page) {
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator("img[src=x]").count(), 0);
}

test("fights ticked across two logs open together in the pane", async () => {
  const page = await open(`${v.url}/encounters?view=zones`, OPEN_SAMPLE);
  await page.waitForSelector(ROW);
  await page.click(".tree-tick");
  const together = page.locator(".tree-pick button", { hasText: "View together" });
  await row(page, "Captain Vex").locator(".tree-tick-box").click();
  assert.equal(await together.isDisabled(), true);
  assert.equal(await together.getAttribute("title"), "1 fight picked: pick at least one more");
  await row(page, "a swarmyard drone").locator(".tree-tick-box").click();
  const before = await page.evaluate(() => history.length);
  await together.click();
  const url = `/encounters/${session}/set-1~${LATER}.1`;
  await page.waitForURL(`**${url}`);
  await until(async () => (await page.textContent("#encPane .enc-title").catch(() => "")).includes("2 fights"),
    "the set in the pane");
  assert.equal(await page.textContent("#encPane .enc-title"), "2 fights: several zones Picked fights");
  assert.match(await page.textContent("#encPane .enc-meta"), /^several zones · 2 fights \(1 named\) · first fight Dec 14 19:01, last fight ended Mar 1 19:03 · \d+:\d\d of fighting$/);
  assert.equal(await page.evaluate(() => history.length), before + 1);
  assert.equal(await page.locator(ROW).count() > 0, true);  // the tree stayed
  await page.close();
});

test("a run's All opens the run; its level 3 has no links", async () => {
  const page = await open(`${v.url}/encounters/${session}/zone-1`, OPEN_SAMPLE);
  assert.equal(await page.textContent(".enc-title"), "All: Zon Zobboz: The Outer Swarmyard [Raid] Zone run");
  assert.match(await page.textContent(".enc-meta"), /^Zon Zobboz: The Outer Swarmyard \[Raid\] · 6 fights \(3 named\) · zoned in Dec 14 19:00, last fight ended 19:12 · 5:40 of fighting$/);
  await page.goto(`${v.url}/encounters/${session}/zone-1?c=Kaelis&cat=outgoing-damage`);
  assert.ok((await page.locator("#encPane table tbody tr").count()) > 1);
  assert.equal(await page.locator("#encPane table tbody a").count(), 0);
  await page.close();
});

test("hostile names, zone and abilities stay text on run and set pages", async () => {
  const base = `${hostile.url}/encounters/${hostileSession}`;
  // The run's outline in the tree lists the people by name.
  const page = await open(`${hostile.url}/encounters?view=zones`);
  await page.waitForSelector(ROW);
  await page.click('.tree-tools button[title^="Unfold every"]');
  await page.locator(`${ROW}.all-row .tree-fold`).first().click();
  await row(page, "Kaelis").waitFor();
  const texts = await page.locator(`${TREE} .tree-cell`).allTextContents();
  assert.ok(texts.some((t) => t.includes(`Lord ${HOSTILE} "Q" & Co`)), texts.join("\n"));
  await assertInert(page);

  await page.goto(`${base}/zone-1`);
  assert.ok((await page.textContent(".enc-title")).includes(`All: The ${HOSTILE} "Vault" & Tom's Lair [Raid]`));
  assert.ok((await page.textContent(".enc-zone")).includes(HOSTILE));

  await page.goto(`${base}/set-1.2?c=Kaelis&cat=outgoing-damage`);
  assert.ok((await page.textContent(".enc-title")).startsWith(`2 fights: The ${HOSTILE}`));
  assert.ok((await page.textContent("#encPane table")).includes(`${HOSTILE} "Strike" & Co`));
  await page.goto(`${base}/zone-1?c=${encodeURIComponent(`Lord ${HOSTILE} "Q" & Co`)}`);
  assert.ok((await page.textContent(".crumbs")).includes(`Lord ${HOSTILE} "Q" & Co`));
  await assertInert(page);
  await page.close();
});
