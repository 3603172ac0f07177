// The built-in manual: coloured code, links between pages and their
// anchors, and pictures, as a browser shows them.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, startVantorel, until } from "./harness.mjs";

let browser;
let v;
before(async () => {
  browser = await launchBrowser();
  v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt"],
  });
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

test("the guides page shows coloured code, and a link opens another page at its anchor", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${v.url}/help`);
  assert.equal(new URL(page.url()).pathname, "/help/getting-started");
  await page.locator('.help-menu a[href="/help/guides"]').click();
  await until(async () => new URL(page.url()).pathname === "/help/guides", "the guides page");
  assert.ok((await page.locator(".help-article pre code span.ge-keyword").count()) > 10);
  const keywords = await page.locator(".help-article").getAttribute("data-keywords");
  assert.equal(keywords.split(" ").length, 73);
  assert.equal(await page.locator(".help-menu a.active").innerText(), "Guides and timelines");

  // "Timeline cookbook" links to a recipe by its anchor.
  await page.locator('.help-menu a[href="/help/triggers"]').click();
  await until(async () => new URL(page.url()).pathname === "/help/triggers", "the triggers page");
  await page.locator('.help-article a[href="timeline-cookbook#a-cooldown-timer"]').click();
  await until(async () => new URL(page.url()).pathname === "/help/timeline-cookbook", "the cookbook");
  assert.equal(new URL(page.url()).hash, "#a-cooldown-timer");
  const heading = page.locator("#a-cooldown-timer");
  await until(async () => {
    const box = await heading.boundingBox();
    return box !== null && box.y > -8 && box.y < 400;
  }, "the recipe's heading in view");

  // Pictures load from /help/images/.
  await page.goto(`${v.url}/help/live`);
  const loaded = await page.locator(".help-article img").first().evaluate((img) => img.complete && img.naturalWidth > 0);
  assert.ok(loaded);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});

test("the hostile log replays over the help pages and the Live page", async () => {
  const page = await browser.newPage();
  await page.goto(`${v.url}/help/known-gaps`);
  await until(() => v.output().includes("[Simulation Complete]"), "the end of the replay");
  await page.locator('.nav-links a[href="/live"]').click();
  await until(async () => new URL(page.url()).pathname === "/live", "the Live page");
  await page.locator('.nav-links a[href="/help"]').click();
  await until(async () => new URL(page.url()).pathname === "/help/getting-started", "the help pages");
  await page.locator('.help-menu a[href="/help/glossary"]').click();
  await until(async () => (await page.locator(".help-article h1").innerText()) === "Glossary", "the glossary");
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  await page.close();
});
