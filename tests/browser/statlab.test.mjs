// The Stat Lab in a real browser, over a small log with stat-monitor tells
// and Detect Weakness readings: switching it on, its two charts, the
// tree's ⚗ link, and outside text that must stay text.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, parsedFights, startVantorel, until } from "./harness.mjs";

const ARGS = ["-live=false", "-file", "eq2log_Kaelis.txt"];

let browser;
let plain;
let hostile;
before(async () => {
  browser = await launchBrowser();
  [plain, hostile] = await Promise.all([
    startVantorel({ log: "statlab/stats.txt", args: ARGS }),
    startVantorel({ log: "statlab/stats_hostile.txt", args: ARGS, config: { stat_lab: true } }),
  ]);
  await parsedFights([[plain, 2], [hostile, 2]]);
  // The fights are saved once they show in the lab's list.
  for (const p of [hostile]) {
    await until(async () => ((await (await fetch(`${p.url}/statlab`)).text()).match(/statlab-fight-title/g) || []).length === 2,
      "both fights in the list");
  }
});
after(async () => {
  await plain?.stop();
  await hostile?.stop();
  await browser?.close();
});

// drawnSeries gives the data lengths of a drawn chart's series, once drawn.
async function drawnSeries(page, kind) {
  const sel = `.vl-chart[data-chart="${kind}"]`;
  let lengths = null;
  await until(async () => {
    lengths = await page.locator(sel).evaluate((elt) => {
      const c = window.echarts && window.echarts.getInstanceByDom(elt);
      if (!c) return null;
      return c.getOption().series.map((s) => (Array.isArray(s.data) ? s.data.length : 0));
    });
    return lengths !== null;
  }, `the ${kind} chart`);
  return lengths;
}

test("switching the lab on from the settings page adds its tab", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${plain.url}/settings`);
  const tab = page.locator('nav.sections a[href="/statlab"]');
  assert.equal(await tab.count(), 0);
  const box = page.locator('#statLabSettings input[name="enabled"]');
  assert.equal(await box.isChecked(), false);
  await box.check();
  const reloaded = page.waitForEvent("load");
  await page.click("#statLabSettings button[type=submit]");
  await reloaded;
  await tab.waitFor();
  assert.equal(await page.locator('#statLabSettings input[name="enabled"]').isChecked(), true);
  await tab.click();
  await page.waitForURL("**/statlab");
  await page.locator(".statlab-fight-title", { hasText: "Lord Gauge" }).waitFor();
  await page.close();
});

test("a fight's page draws both charts", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${hostile.url}/statlab`);
  await page.locator(".statlab-fights a", { hasText: "Lord" }).click();
  await page.waitForURL(/\/statlab\/[^/]+\/1$/);
  await page.locator("text=What your stats are worth here").waitFor();
  const cm = await drawnSeries(page, "cm");
  const stats = await drawnSeries(page, "stats");
  assert.ok(cm.some((n) => n > 0), `cm series ${cm}`);
  assert.ok(stats.some((n) => n > 0), `stats series ${stats}`);
  // Something is painted on both canvases.
  for (const kind of ["cm", "stats"]) {
    const inked = await page.locator(`.vl-chart[data-chart="${kind}"] canvas`).first().evaluate((c) => {
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return true;
      return false;
    });
    assert.ok(inked, kind);
  }
  await page.close();
});

test("the tree's ⚗ opens the fight in the lab", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${hostile.url}/encounters`);
  const lab = page.locator('[data-table="encounters"] .tree-lab').first();
  await lab.waitFor();
  assert.equal(await lab.getAttribute("title"), "This fight has your stats: open it in Stat Lab");
  await lab.click();
  await page.waitForURL(/\/statlab\/[^/]+\/\d+$/);
  await page.locator("text=Your stats in this fight").waitFor();
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});

test("titles, zones and mob names stay text in the list, the head and the tooltips", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${hostile.url}/statlab`);
  const titles = await page.locator(".statlab-fight-title").allTextContents();
  assert.ok(titles.some((t) => t.includes(HOSTILE) && t.includes('"Q" & Co')), titles.join(" | "));
  await page.locator(".statlab-fights a", { hasText: "Lord" }).click();
  await page.waitForURL(/\/statlab\/[^/]+\/1$/);
  assert.ok((await page.textContent(".statlab-title")).includes(HOSTILE));
  assert.ok((await page.textContent(".statlab-head")).includes(`The ${HOSTILE} "Vault" & Tom's Lair [Raid]`));
  await drawnSeries(page, "cm");
  await drawnSeries(page, "stats");
  // Show a tooltip at every point of both charts.
  for (const kind of ["cm", "stats"]) {
    await page.locator(`.vl-chart[data-chart="${kind}"]`).evaluate((elt) => {
      const c = window.echarts.getInstanceByDom(elt);
      c.getOption().series.forEach((s, seriesIndex) => {
        const n = Array.isArray(s.data) ? s.data.length : 0;
        for (let dataIndex = 0; dataIndex < n; dataIndex += Math.max(1, Math.floor(n / 5))) {
          c.dispatchAction({ type: "showTip", seriesIndex, dataIndex });
        }
      });
    });
  }
  assert.equal(await page.locator(".statlab-pane img, .statlab-side img").count(), 0);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await page.close();
});
