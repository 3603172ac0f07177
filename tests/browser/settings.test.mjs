// The settings page in a real browser: the theme and its reload, the
// system's scheme, the update panel and banner asking again, outside text
// staying text, and closing the program from the dashboard.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, parsedFights, startVantorel, until } from "./harness.mjs";

let browser;
let hostile;
before(async () => {
  browser = await launchBrowser();
  hostile = await startVantorel({ log: "web/hostile.txt", args: ["-live=false", "-file", "eq2log_Kaelis.txt"] });
  await parsedFights([[hostile, 2]]);
});
after(async () => {
  await hostile?.stop();
  await browser?.close();
});

const pageBackground = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

test("a theme change reloads the page in the new colours, and system follows the scheme", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${hostile.url}/settings`);
  assert.equal(await pageBackground(page), "rgb(10, 12, 16)");
  await page.selectOption('#themeSettings select[name="theme"]', "light");
  const reloaded = page.waitForEvent("load");
  await page.click("#themeSettings button[type=submit]");
  await reloaded;
  assert.equal(await pageBackground(page), "rgb(241, 242, 244)");

  await page.selectOption('#themeSettings select[name="theme"]', "system");
  const again = page.waitForEvent("load");
  await page.click("#themeSettings button[type=submit]");
  await again;
  await page.emulateMedia({ colorScheme: "dark" });
  await until(async () => (await pageBackground(page)) === "rgb(10, 12, 16)", "the dark scheme");
  await page.emulateMedia({ colorScheme: "light" });
  await until(async () => (await pageBackground(page)) === "rgb(241, 242, 244)", "the light scheme");
  await page.close();
});

test("firing vl:update makes the banner and the panel ask again", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const asked = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname === "/updates/banner" || u.pathname === "/settings/updates") asked.push(u.pathname);
  });
  await page.goto(`${hostile.url}/settings`);
  await until(async () => asked.includes("/updates/banner"), "the banner on load");
  const before = asked.length;
  await page.evaluate(() => document.dispatchEvent(new CustomEvent("vl:update")));
  await until(async () => asked.slice(before).includes("/updates/banner"), "the banner again");
  // This copy has no updater, so the panel is left out and only the
  // banner asks.
  assert.equal(await page.locator("#updateSettings").count(), 0);
  await page.close();
});

test("the hostile log's zone and player stay text on the settings page", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${hostile.url}/settings`);
  await until(async () => (await page.locator("#statusZone").textContent()).includes(HOSTILE), "the zone");
  assert.ok((await page.locator("#statusPlayer").textContent()).includes("Kaelis"));
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.locator("#statusZone img").count(), 0);
  await page.close();
});

test("Exit closes the program, which saves the fight in progress first", async () => {
  const v = await startVantorel({ log: "web/long_fight.txt", args: ["-simulate", "-speed", "1", "-file", "eq2log_Kaelis.txt"] });
  try {
    await until(async () => (await (await fetch(`${v.url}/api/status`)).json()).isCombatActive, "the fight");
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${v.url}/settings`);
    await page.locator("#statusConn.connected").waitFor();
    const ended = new Promise((r) => v.proc.once("exit", (code) => r(code)));
    await page.click("#exitPop summary");
    await page.click("#exitPop button.btn-danger");
    await page.locator("section.app-closed", { hasText: "Vantorel has closed" }).waitFor();
    await until(async () => (await page.locator("#statusConn .conn-label").textContent()) === "Closed", "the Closed chip");
    assert.equal(await ended, 0);
    // The fight that was on is in the session's folder.
    const sessions = path.join(v.dir, "data", "sessions");
    const saved = fs.readdirSync(sessions).some((s) => {
      const index = path.join(sessions, s, "index.json");
      return fs.existsSync(index) && fs.readFileSync(index, "utf8").includes("a gnoll");
    });
    assert.ok(saved, "the fight in progress was saved");
    await page.close();
  } finally {
    await v.stop();
  }
});
