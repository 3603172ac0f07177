// The Triggers page's quick timers and pattern help tabs, and 🔎 beside
// the builder's pattern: the macro line following what is typed, a test
// timer and the settings saved; "Try it" filling and running the tester,
// which also runs as the player types; the search of the player's logs.
// Pasted lines and log lines stay text.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startHostileWithGuides, until } from "./harness.mjs";

let browser;
let v;
before(async () => {
  browser = await launchBrowser();
  v = await startHostileWithGuides();
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

async function open(address) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on("dialog", (d) => d.accept());
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.goto(`${v.url}${address}`);
  return page;
}

test("the macro line follows typing; the test timer and the settings answer", async () => {
  const page = await open("/triggers?tab=quick");
  try {
    const macro = page.locator("#quickTimers [data-macro]");
    await until(async () => (await macro.count()) === 1, "the quick timers tab");
    assert.equal(await macro.textContent(), "/tellchannel <your channel> VLA Putrefy 19.2");
    await page.fill('[name="name"]', "Ice Comet");
    await page.fill('[name="seconds"]', "12.5");
    await page.fill('[name="channel"]', "mytimers");
    await page.locator('[name="macro_color"]').evaluate((el) => {
      el.value = "#00ff00";
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
    assert.equal(await macro.textContent(), "/tellchannel mytimers VLA Ice Comet 12.5 #00ff00");
    assert.equal(await page.getAttribute("#quickTimers [data-copy]", "data-copy"), "/tellchannel mytimers VLA Ice Comet 12.5 #00ff00");

    await page.getByRole("button", { name: "Test the timer" }).click();
    await until(async () => (await page.locator("#quickTestResult").textContent()) ===
      "Started Ice Comet (12.5 s), as if the macro had been pressed.", "the test's answer");

    await page.getByRole("button", { name: "Save" }).click();
    await until(async () => (await page.locator("#quickTimers .badge-ok").count()) === 1, "Saved");
    assert.equal(await page.inputValue('[name="channel"]'), "mytimers");
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

test("Try it fills and runs the tester; a pasted line stays text", async () => {
  const page = await open("/triggers?tab=help");
  try {
    const result = page.locator("#patternTryResult");
    // It opens already run on the fourth example.
    await until(async () => (await result.locator("mark").count()) === 1, "the first answer");
    assert.equal(await result.locator("mark").textContent(), "points at Elowen and roars");

    await page.getByRole("button", { name: "Try it" }).first().click();
    await until(async () => (await result.textContent()).includes("Says: Spread out"), "the first example's answer");
    assert.equal(await page.inputValue('#patternTester [name="pattern"]'), "the ground trembles");

    // Typing runs it again after a pause.
    const line = `${HOSTILE} says "hi" & 'bye'`;
    await page.fill('#patternTester [name="line"]', line);
    await page.fill('#patternTester [name="pattern"]', "says (.+)");
    await page.fill('#patternTester [name="say"]', "$1");
    await until(async () => (await result.locator("mark").textContent().catch(() => "")) === `says "hi" & 'bye'`, "the typed answer");
    assert.equal(await result.locator(".pattern-line code").textContent(), line);
    assert.equal(await result.locator("img").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

test("🔎 shows how often the pattern would have gone off, the lines as text", async () => {
  const page = await open("/triggers?file=zones%2Fvault.md&section=0&trigger=0");
  try {
    const pattern = page.locator("#triggerPattern");
    await until(async () => (await pattern.count()) === 1, "the builder");
    await pattern.fill("Cleave");
    await page.getByRole("button", { name: "Try it on my logs" }).click();
    const answer = page.locator(".trigger-trylogs .trylogs");
    await until(async () => (await answer.count()) === 1, "the answer");
    assert.match(await answer.textContent(), /It would have gone off \d+ times/);
    assert.match(await answer.locator(".trylogs-places li").first().textContent(), /Sat Dec 14 · The <img src=x onerror=window.__x=1> "Vault" & Tom's Lair \[Raid\] — \d+/);
    await answer.locator("summary").click();
    assert.match(await answer.locator("pre").textContent(), /Borin's <img src=x onerror=window.__x=1> 'Cleave' & Co/);
    assert.equal(await answer.locator("img").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
});
