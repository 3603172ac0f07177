// Navigating the dashboard in a real browser: every section link loads its
// page through htmx, pushes the address, and Back returns; over the hostile
// fixture log, outside text stays text on every page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The section links, each with the title of the page it opens.
const LINKS = [
  { href: "/encounters", title: "Encounters · Vantorel" },
  { href: "/statlab", title: "Stat Lab · Vantorel" },
  { href: "/triggers", title: "Triggers · Vantorel" },
  { href: "/loot", title: "Loot · Vantorel" },
  { href: "/settings", title: "Settings · Vantorel" },
  // Help opens at its first page.
  { href: "/help", url: "/help/getting-started", title: "Getting Started · Vantorel" },
  { href: "/live", title: "Live · Vantorel" },
];

async function activeLink(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("nav.sections a[aria-current=page]")].map((a) => a.getAttribute("href")),
  );
}

// hostileIsText checks the page shows the fixture's markup as text and
// ran none of it.
async function hostileIsText(page, where) {
  assert.equal(await page.evaluate(() => window.__x), undefined, where);
  assert.equal(await page.locator("img").count(), 0, where);
  assert.ok((await page.textContent("#statusZone")).includes(HOSTILE), where);
}

test("every section link loads its page in place, pushes the address, and Back returns", async () => {
  const v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "5", "-file", "eq2log_Kaelis.txt"],
    config: { stat_lab: true },
  });
  try {
    const page = await browser.newPage();
    await page.goto(`${v.url}/live`);
    await until(() => page.evaluate(() => document.getElementById("statusConn").classList.contains("connected")), "the socket");
    // A mark on the document: a full page load would lose it.
    await page.evaluate(() => (window.__sameDocument = true));
    await hostileIsText(page, "/live");

    let previous = "/live";
    let previousLink = "/live";
    for (const link of LINKS) {
      const oldBar = await page.evaluateHandle(() => document.getElementById("statusBar"));
      await page.click(`nav.sections a[href="${link.href}"]`);
      const url = link.url || link.href;
      await page.waitForURL(`${v.url}${url}`);
      await until(async () => (await page.title()) === link.title, `the title of ${link.href}`);
      assert.equal(await page.evaluate(() => window.__sameDocument), true, `${link.href} loaded in place`);
      assert.deepEqual(await activeLink(page), [link.href]);
      // The status bar came fresh with the page; the socket's state shows
      // on it.
      assert.equal(await page.evaluate((old) => old.isConnected, oldBar), false, `${link.href}: a new status bar`);
      await until(() => page.evaluate(() => document.getElementById("statusConn").classList.contains("connected")), `the socket on ${link.href}`);
      const built = {
        "/live": "",
        "/encounters": "Pick a fight",
        "/statlab": "Fights with your stats",
        "/loot": "Export all to CSV",
        "/help": "Vantorel reads the chat log",
        "/settings": "Parsing (ACT options)",
        "/triggers": "Guides folder:",
      };
      const expected = link.href in built ? built[link.href] : "This page isn't built yet.";
      assert.ok((await page.textContent("#page")).includes(expected), `${link.href} shows its page`);
      await hostileIsText(page, link.href);

      await page.goBack();
      await page.waitForURL(`${v.url}${previous}`);
      await until(async () => JSON.stringify(await activeLink(page)) === JSON.stringify([previousLink]), `Back to ${previous}`);
      await page.goForward();
      await page.waitForURL(`${v.url}${url}`);
      await until(async () => JSON.stringify(await activeLink(page)) === JSON.stringify([link.href]), `Forward to ${link.href}`);
      assert.equal(await page.evaluate(() => window.__sameDocument), true, `${link.href}: history stayed in place`);
      previous = url;
      previousLink = link.href;
    }
    await hostileIsText(page, "the end");
    await page.close();
  } finally {
    await v.stop();
  }
});
