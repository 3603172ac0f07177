// How the pages look at 1280×800 in both themes, over the sample night
// with the Stat Lab on: one line of navigation, the loot tiers' colours,
// icons that need no emoji font, and timer cards clear of the headings.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, parsedFights, startVantorel, until } from "./harness.mjs";

let browser;
let v;
before(async () => {
  browser = await launchBrowser();
  v = await startVantorel({
    log: "app/sample.txt",
    args: ["-live=false", "-file", "eq2log_Kaelis.txt"],
    config: { stat_lab: true, theme: "system" },
  });
  await parsedFights([[v, 6]]);
  fs.cpSync(path.join(process.env.VANTOREL_TESTDATA, "web/guides"), path.join(v.dir, "timelines"), { recursive: true });
  const res = await fetch(`${v.url}/triggers/guides/reload`, { method: "POST" });
  assert.equal(res.status, 200);
});
after(async () => {
  await v?.stop();
  await browser?.close();
});

async function open(address, colorScheme) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, colorScheme });
  await page.goto(`${v.url}${address}`);
  return page;
}

const THEMES = ["light", "dark"];
const BUILDER = `/triggers?file=${encodeURIComponent("zones/vault.md")}&section=0&trigger=0`;

test("the navigation stays on one line on every section's page", async () => {
  const session = (await (await fetch(`${v.url}/encounters/data`)).json()).session;
  for (const theme of THEMES) {
    for (const address of ["/live", "/encounters", `/encounters/${session}/1`, "/statlab", "/triggers", BUILDER,
      "/triggers?tab=quick", "/loot", "/settings", "/help"]) {
      const page = await open(address, theme);
      try {
        await page.locator("nav.sections .nav-links a").first().waitFor();
        const tops = await page.$$eval("nav.sections .nav-links a, #navTools > *", (els) =>
          els.filter((e) => e.offsetParent).map((e) => [e.textContent.trim(), e.getBoundingClientRect().height]));
        const nav = await page.locator("nav.sections").boundingBox();
        assert.ok(nav.height < 50, `${address} (${theme}): the bar is ${nav.height} px high: ${JSON.stringify(tops)}`);
        assert.ok(tops.every(([, h]) => h < 45), `${address} (${theme}): ${JSON.stringify(tops)}`);
        assert.ok(tops.some(([t]) => t.startsWith("Stat Lab")), address);
      } finally {
        await page.close();
      }
    }
  }
});

test("the loot tiers take each theme's colours", async () => {
  const colours = {
    "tier-celestial": ["#006731", "#00ff66"],
    "tier-ethereal": ["#b33900", "#ff5e1a"],
    "tier-mythical": ["#7322c4", "#c489ff"],
    "tier-fabled": ["#a91919", "#f48080"],
    "tier-legendary": ["#8e4500", "#ff9900"],
    "tier-treasured": ["#00617c", "#00e5ff"],
    "tier-handcrafted": ["#44630a", "#a3e635"],
  };
  const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;
  for (const [i, theme] of THEMES.entries()) {
    const page = await open("/loot", theme);
    try {
      const shown = await page.evaluate((classes) => Object.fromEntries(classes.map((c) => {
        const a = document.createElement("a");
        a.className = `loot-item ${c}`;
        document.body.appendChild(a);
        return [c, getComputedStyle(a).color];
      })), Object.keys(colours));
      for (const [cls, pair] of Object.entries(colours)) assert.equal(shown[cls], rgb(pair[i]), `${cls} (${theme})`);
    } finally {
      await page.close();
    }
  }
});

test("icons need no emoji font, and a timer card leaves the pane's heading clear", async () => {
  const res = await fetch(`${v.url}/triggers/quick/test`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: "name=Ward+of+Ages&seconds=600",
  });
  assert.match(await res.text(), /Started/);
  for (const theme of THEMES) {
    const page = await open(BUILDER, theme);
    try {
      await page.locator("#triggerForm").waitFor();
      const card = page.locator("#alertTimers .timer-card", { hasText: "Ward of Ages" });
      await until(() => card.isVisible(), "the timer card");
      const text = await page.evaluate(() => document.body.innerText);
      assert.doesNotMatch(text, /[🔎📋⏱🗣]/u);
      assert.equal(await page.locator("#triggerForm [data-copy-text] svg").count(), 1);
      assert.equal(await page.getByRole("button", { name: "Try it on my logs" }).locator("svg").count(), 1);
      const a = await card.boundingBox();
      for (const sel of ["#guidePane h2", "#guidePane .guide-actions, #triggerForm .btn"]) {
        for (const b of await Promise.all((await page.locator(sel).all()).map((l) => l.boundingBox()))) {
          if (!b) continue;
          const apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
          assert.ok(apart, `${theme}: the card ${JSON.stringify(a)} covers ${sel} ${JSON.stringify(b)}`);
        }
      }
    } finally {
      await page.close();
    }
  }
});
