// The live story card and the Discord form in a real browser, over the
// hostile fixture log: outside text must stay text wherever it lands.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until, watchSocket } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("the live story card's lines show names as text", async () => {
  const v = await startVantorel({ log: "web/hostile.txt", args: ["-simulate", "-speed", "5", "-file", "eq2log_Kaelis.txt"] });
  try {
    const page = await browser.newPage();
    const messages = watchSocket(page);
    await page.goto(`${v.url}/live`);
    await until(() => messages.some((m) => m.action === "story" && !m.data.active && m.data.outcome), "a told story");
    // The next fight may already have begun by the time we ask; ask until
    // the answer is a told story.
    let card;
    await until(async () => {
      card = await (await fetch(`${v.url}/api/live/story`)).json();
      return !card.active && card.outcome && card.lines.length > 0;
    }, "the told story from /api/live/story");
    assert.ok(card.fight >= 1);
    assert.ok(card.lines.length > 0);
    assert.match(card.url, /^\/encounters\/[^/]+\/\d+\?view=story$/);
    // The card is HTML by design: draw it as the Live page does and make
    // sure nothing in it runs.
    const text = await page.evaluate((c) => {
      const box = document.createElement("section");
      box.id = "storyCardProbe";
      box.innerHTML = c.outcome + "<ul>" + c.lines.join("") + "</ul>";
      document.body.appendChild(box);
      return box.textContent;
    }, card);
    assert.ok(text.includes(HOSTILE), text);
    assert.equal(await page.locator("#storyCardProbe img").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    await page.close();
  } finally {
    await v.stop();
  }
});
