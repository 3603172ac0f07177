// One fight's page in a real browser: drilling down and back, sorting and
// filtering the classic table, over the hostile fixture log.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until } from "./harness.mjs";

let browser;
let v;
let fight;
before(async () => {
  browser = await launchBrowser();
  v = await startVantorel({ log: "web/hostile.txt", args: ["-simulate", "-speed", "5", "-file", "eq2log_Kaelis.txt"] });
  await until(async () => (await (await fetch(`${v.url}/api/status`)).json()).totalEncounters >= 1, "a saved fight");
  const sessions = path.join(v.dir, "data", "sessions");
  await until(async () => fs.existsSync(sessions) && fs.readdirSync(sessions).length > 0, "the session folder");
  fight = `/encounters/${fs.readdirSync(sessions)[0]}/1`;
  await until(async () => (await fetch(`${v.url}${fight}`)).status === 200, "the saved fight's page");
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

// noMarkup: no outside text became an element or ran.
async function noMarkup(page) {
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator("#encPane img").count(), 0);
}

test("drilling from the combatants to single swings and back through the crumbs", async () => {
  const page = await browser.newPage();
  await page.goto(`${v.url}${fight}?classic=1`);
  const title = `Lord ${HOSTILE} "Q" & Co`;
  assert.equal(await page.textContent(".enc-title"), title);
  assert.match(await page.textContent(".enc-meta"), new RegExp(`^The ${HOSTILE.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`));
  await noMarkup(page);
  // Every step loads into the pane: the page itself never reloads.
  await page.evaluate(() => (window.__stay = 1));

  await page.click('#encPane a.drill-link:text-is("Kaelis")');
  await page.waitForURL(`${v.url}${fight}?c=Kaelis&classic=1`);
  assert.equal(await page.textContent('.crumbs [aria-current="page"]'), "Kaelis");
  assert.equal(await page.locator("#encSplit").count(), 1);

  await page.click('#encPane a.drill-link:text-is("Outgoing Damage")');
  await page.waitForURL(/cat=outgoing-damage/);
  await page.click(`#encPane a.drill-link:text-is('${HOSTILE} "Strike" & Co')`);
  await page.waitForURL(/[?&]a=/);
  assert.equal(await page.getAttribute("#encPane table", "aria-label"), "Swings");
  assert.equal(await page.locator("#encPane tbody tr.has-line").count(), 6);
  assert.equal(await page.textContent('.crumbs [aria-current="page"]'), `${HOSTILE} "Strike" & Co`);
  await noMarkup(page);

  await page.click('.crumbs a:text-is("Kaelis")');
  await page.waitForURL(`${v.url}${fight}?c=Kaelis&classic=1`);
  await page.click(`.crumbs a:text-is('${title}')`);
  await page.waitForURL(`${v.url}${fight}?classic=1`);
  assert.equal(await page.locator(".crumbs").count(), 0);
  assert.equal(await page.getAttribute("#encPane table", "aria-label"), "Combatants");
  assert.equal(await page.evaluate(() => window.__stay), 1);
  await noMarkup(page);
  await page.close();
});

test("a sort link flips its direction and keeps the name filter", async () => {
  const page = await browser.newPage();
  await page.goto(`${v.url}${fight}?classic=1&scope=all`);
  await page.fill('#encPane input[name="q"]', "kae");
  await page.waitForURL(/q=kae/);
  await until(async () => (await page.locator("#encPane tbody tr").count()) === 1, "the filtered rows");

  await page.click('#encPane th a:has-text("Damage %")');
  await page.waitForURL(/sort=dmgpct/);
  const url = new URL(page.url());
  assert.equal(url.searchParams.get("desc"), "1");
  assert.equal(url.searchParams.get("q"), "kae");
  assert.equal(await page.inputValue('#encPane input[name="q"]'), "kae");
  assert.equal(await page.locator("#encPane tbody tr").count(), 1);
  const sorted = page.locator('#encPane th[aria-sort]');
  assert.equal(await sorted.getAttribute("aria-sort"), "descending");

  await sorted.locator("a").click();
  await page.waitForURL(/desc=0/);
  assert.equal(await page.getAttribute("#encPane th[aria-sort]", "aria-sort"), "ascending");
  assert.equal(new URL(page.url()).searchParams.get("q"), "kae");
  await noMarkup(page);
  await page.close();
});
