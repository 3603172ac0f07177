// Triggers started from a saved fight, in a real browser, over the hostile
// fixture log with the boss's speech in it: the story's "Make trigger" and
// an ability row's timer reach the trigger builder filled in, and the
// names on the way stay text.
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
  v = await startVantorel({
    log: "web/hostile_story.txt",
    args: ["-simulate", "-speed", "5", "-file", "eq2log_Kaelis.txt"],
    dirs: ["timelines"],
  });
  const sessions = path.join(v.dir, "data", "sessions");
  await until(async () => fs.existsSync(sessions) && fs.readdirSync(sessions).length > 0, "the session folder");
  fight = `/encounters/${fs.readdirSync(sessions)[0]}/1`;
  await until(async () => (await fetch(`${v.url}${fight}`)).status === 200, "the saved fight's page");
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

async function open(address) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(String(e)); });
  await page.goto(`${v.url}${address}`);
  return page;
}

// noMarkup: no outside text became an element or ran.
async function noMarkup(page) {
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator("main img").count(), 0);
  assert.deepEqual(page.errors || [], []);
}

// The boss has a plain name, so the fight counts as a named one; the
// markup rides in its speech, the zone and the abilities.
const LORD = `Lord "Q" & Co`;

test("Make trigger on the boss's line opens the builder with the line as its pattern", async () => {
  const page = await open(`${fight}?view=story`);
  try {
    const row = page.locator("tr.says", { hasText: "'burn' & \"die\"" });
    await row.waitFor();
    assert.ok((await row.innerText()).includes(HOSTILE));
    await noMarkup(page);
    if (process.env.VANTOREL_SHOTS) await page.screenshot({ path: path.join(process.env.VANTOREL_SHOTS, "story-offers.png"), fullPage: true });
    await row.locator("button.story-offer").click();
    await page.waitForURL(/\/triggers\?/);
    const form = page.locator("#triggerForm");
    await form.waitFor();
    const here = new URLSearchParams(await page.evaluate(() => location.search));
    assert.equal(here.get("new"), "1");
    assert.equal(here.get("section"), "0");
    assert.equal(await page.inputValue("#triggerForm input[name=pattern]"),
      String.raw`Lord "Q" & Co says, "(?<player>\w+), <img src=x ` +
      String.raw`onerror=window\.__x=[\d,.]+> 'burn' & "die" in [\d,.]+ seconds!"`);
    assert.equal(await page.inputValue("#triggerForm input[name=name]"),
      "Lord 'Q' & Co says, 'someone, <img src=x…");
    assert.match(await page.innerText(".trigger-hint"), /first name in it is the player group \(\$player\)/);
    await noMarkup(page);
    // The zone's guide has the boss's section; nothing else is written yet.
    const zones = path.join(v.dir, "timelines", "zones");
    assert.equal(fs.readdirSync(zones).length, 1);
    assert.ok(fs.readFileSync(path.join(zones, fs.readdirSync(zones)[0]), "utf8").includes(`## ${LORD}`));
  } finally {
    await page.close();
  }
});

test("an ability row's timer opens the place picker, then the builder, with the ability", async () => {
  const page = await open(`${fight}?c=Kaelis&cat=outgoing-damage&classic=1`);
  try {
    const strike = `${HOSTILE} "Strike" & Co`;
    const button = page.locator(`#encPane button.cell-action[aria-label='Add a timer for ${strike}']`);
    await button.click();
    await page.waitForURL(/\/triggers\?/);
    const pick = page.locator("#guidePane form.guide-pick");
    await pick.waitFor();
    assert.equal(await pick.locator("input[name=ability][type=hidden]").getAttribute("value"), strike);
    assert.equal(await pick.locator("input[name=by][type=hidden]").getAttribute("value"), "me");
    assert.equal(await pick.locator("input[name=timer][type=hidden]").getAttribute("value"), "2");
    await noMarkup(page);
    // The zone's guide, which the story's trigger made, takes it.
    const guides = await pick.locator("select[name=guide] option").evaluateAll((os) => os.map((o) => o.value));
    await page.selectOption("#guidePane select[name=guide]", guides.find((g) => g.startsWith("zones/")));
    await until(async () => (await page.locator("#guidePane select[name=section]").count()) === 1, "its sections");
    await page.click("#guidePane button[name=go]");
    const form = page.locator("#triggerForm");
    await form.waitFor();
    assert.equal(await page.inputValue("#triggerForm input[name=ability]"), strike);
    assert.match(await page.innerText(".trigger-hint"), /^You used .* 6 times in this fight, about every 2s/);
    await noMarkup(page);
  } finally {
    await page.close();
  }
});
