// The Encounters page in a real browser, over the hostile fixture log and
// one earlier session on disk.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until, writeSavedSession } from "./harness.mjs";

const EARLIER = "session-20240305-190000";
const PICKER = 'select[name="session"]';
const PICKED = `${PICKER} option:checked`;

// writeEarlierSession lists one saved fight of an earlier session.
function writeEarlierSession(dir) {
  writeSavedSession(dir, EARLIER, [
    {
      id: 1,
      title: "a Ravasect",
      zone: "Keep",
      zoneEntered: "0001-01-01T00:00:00Z",
      startTime: "2024-03-05T19:10:00Z",
      endTime: "2024-03-05T19:11:00Z",
    },
  ]);
}

let browser;
let v;
before(async () => {
  browser = await launchBrowser();
  v = await startVantorel({ log: "web/hostile.txt", args: ["-simulate", "-speed", "5", "-file", "eq2log_Kaelis.txt"] });
  writeEarlierSession(v.dir);
  // The replay saves its first fight.
  await until(async () => (await (await fetch(`${v.url}/api/status`)).json()).totalEncounters >= 1, "a saved fight");
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

test("the session view and its picked session come back after a reload", async () => {
  const page = await browser.newPage();
  await page.goto(`${v.url}/encounters?view=session`);
  assert.equal(await page.title(), "Encounters · Vantorel");
  assert.equal(await page.textContent("#encPane h1"), "Pick a fight");
  const picker = page.locator(PICKER);
  assert.match(await picker.locator("option:checked").textContent(), /^This session · /);
  await picker.selectOption(EARLIER);
  await page.waitForURL(`${v.url}/encounters?view=session&session=${EARLIER}`);
  await until(async () => (await page.locator(PICKED).textContent()) === "Tue Mar 5 19:10 · Keep (1)", "the picked session");
  await page.reload();
  assert.equal(await page.locator(PICKED).textContent(), "Tue Mar 5 19:10 · Keep (1)");
  assert.equal(
    await page.getAttribute(".enc-tree", "data-src"),
    `/encounters/data?session=${EARLIER}`,
  );
  // A later visit without a view opens the session view again.
  await page.goto(`${v.url}/encounters`);
  assert.equal(await page.locator(PICKER).count(), 1);
  assert.equal(await page.getAttribute('nav a[href="/encounters"]', "aria-current"), "page");
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});

test("the zones line of this session shows as text", async () => {
  const page = await browser.newPage();
  await page.goto(`${v.url}/encounters?view=session`);
  const own = await page.locator(`${PICKER} option`).first().textContent();
  assert.ok(own.startsWith("This session · "), own);
  assert.ok(own.includes(`The ${HOSTILE} "Vault" & Tom's Lair`), own);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator("img").count(), 0);
  await page.close();
});
