// A timeline drafted from a boss's saved pulls, saved as a guide, and the
// guide's cycles found from the same pulls, in a real browser over a
// hostile boss: its zone and ability hold markup, quotes and "&", and its
// name quotes and "&" (markup would make it no named mob), which
// must stay text on the draft page and in the cycles result.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, settled, startVantorel, until } from "./harness.mjs";

let browser;
let v;
let fight;
before(async () => {
  browser = await launchBrowser();
  // The log read once, at its own pace: a replay ends a fight after an idle
  // time on the wall clock, which a loaded machine can stretch past and
  // cut a pull in pieces too short to draft from.
  v = await startVantorel({
    log: "web/hostile_boss.txt",
    args: ["-live=false", "-file", "eq2log_Kaelis.txt"],
    dirs: ["timelines"],
  });
  await until(() => v.output().includes("Fights saved in "), "the saved pulls");
  assert.equal((await (await fetch(`${v.url}/api/status`)).json()).totalEncounters, 2);
  const sessions = path.join(v.dir, "data", "sessions");
  await until(async () => fs.existsSync(sessions) && fs.readdirSync(sessions).length > 0, "the session folder");
  fight = `/encounters/${fs.readdirSync(sessions)[0]}/2`;
  await until(async () => (await fetch(`${v.url}${fight}`)).status === 200, "the saved fight's page");
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

async function noMarkup(page) {
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator("main img, #encPane img, #guidePane img").count(), 0);
}

test("drafting from the story, saving it, and back to the fight", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${v.url}${fight}?view=story`);
  await page.evaluate(() => (window.__stay = 1));
  await settled(page);
  await page.click('button:text-is("Draft a timeline")');
  await page.waitForURL(`${v.url}${fight}/draft`);
  await settled(page);
  const boss = `Lord "Q" & Co`;
  assert.equal(await page.textContent(".draft-page h1"), `Draft a timeline: ${boss}`);
  const text = await page.inputValue(".draft-text");
  assert.ok(text.includes(`start engage "Lord \\"Q\\" & Co"`), text);
  assert.ok(text.includes(`${HOSTILE} \\"Breath\\" & Co`), text);
  assert.equal(await page.locator(".draft-pulls li").count(), 2);
  assert.match(await page.textContent(".draft-pulls li.is-current"), /kill.*this fight/);
  assert.equal(await page.evaluate(() => window.__stay), 1, "the draft loads into the pane");
  await noMarkup(page);
  if (process.env.VANTOREL_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VANTOREL_SCREENSHOTS, "draft.png") });

  await page.fill('input[name="name"]', "hostile draft");
  await page.click('button:text-is("Save to my timelines")');
  await until(async () => (await page.textContent("#draftResult")).length > 0, "the save badge");
  assert.equal(await page.textContent("#draftResult .badge-ok"), "Saved as hostile draft.md and loaded.");
  assert.ok(fs.existsSync(path.join(v.dir, "timelines", "hostile draft.md")));
  await page.click('button:text-is("Save to my timelines")');
  await until(async () => (await page.locator("#draftResult .badge-error").count()) === 1, "the refusal");
  assert.equal(
    await page.textContent("#draftResult .badge-error"),
    "hostile draft.md is already there: tick Replace to save over it.",
  );

  await settled(page);
  await page.click('a:text-is("‹ Back to the fight")');
  await page.waitForURL(`${v.url}${fight}`);
  assert.equal(await page.textContent(".enc-title"), boss);
  assert.equal(await page.evaluate(() => window.__stay), 1);
  await noMarkup(page);
  await page.close();
});

test("the saved draft's cycles, added to its section", async () => {
  const file = "cycles draft.md";
  const made = await fetch(`${v.url}${fight}/draft`);
  const html = await made.text();
  const draft = html.match(/<textarea[^>]*>([\s\S]*?)<\/textarea>/)[1];
  const textarea = await browser.newPage();
  const raw = await textarea.evaluate((h) => {
    const t = document.createElement("textarea");
    t.innerHTML = h;
    return t.value;
  }, draft);
  await textarea.close();
  // Only the block's start, so that the found lines are new to it.
  const bare = raw.replace(/(start engage [^\n]*\n)[\s\S]*?```/, "$1```");
  fs.writeFileSync(path.join(v.dir, "timelines", file), bare);
  assert.equal((await fetch(`${v.url}/triggers/guides/reload`, { method: "POST", headers: { Origin: v.url } })).status, 200);

  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${v.url}/triggers?file=${encodeURIComponent(file)}&section=0`);
  await settled(page);
  await page.click('button:text-is("Find the cycles from my pulls")');
  await until(async () => (await page.locator(".guide-cycles-result").count()) === 1, "the cycles");
  await settled(page);
  const result = await page.textContent(".guide-cycles-result");
  assert.ok(result.includes(`Cycles from your pulls of Lord "Q" & Co`), result);
  assert.ok(result.includes(`${HOSTILE} "Breath" & Co`), result);
  await noMarkup(page);
  if (process.env.VANTOREL_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.VANTOREL_SCREENSHOTS, "cycles.png"), fullPage: true });

  await page.click('button:text-is("Add to the section")');
  await until(async () => (await page.locator(".guide-status").count()) === 1, "the added lines");
  assert.match(await page.textContent(".guide-status"), /^The cycles are at the end of the block, not saved yet/);
  const box = await page.inputValue("#guidePane textarea");
  assert.match(box, /cycle every 15/);
  assert.equal(fs.readFileSync(path.join(v.dir, "timelines", file), "utf8"), bare, "nothing saved");
  await noMarkup(page);
  await page.close();
});
