// The Live page's Zone set: the guides of the zone, with the pulls on a
// boss during the stay, shown as text whatever the guide and log hold.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The boss's name is a named mob's; the section names it among others.
const BOSS = `Lord "Q" & Co`;
const SECTION = `${BOSS}, ${HOSTILE} 'Q'`;
const GUIDE = `---
zone: Tom's Lair
---
# ${HOSTILE} "Guide" & 'Co'

Read ${HOSTILE} "this" & 'that' first.

## ${SECTION}
Tank ${HOSTILE} "here" & 'there'. [bad](javascript:window.__x=2)
`;

test("a wipe and a kill show on the boss's section, as text", async () => {
  const v = await startVantorel({
    log: "web/zone_pulls.txt",
    // Slow enough that a busy machine doesn't stretch the 2 s between a
    // fight's lines past its 6 s time-out.
    args: ["-simulate", "-speed", "2", "-file", "eq2log_Kaelis.txt"],
    dirs: ["timelines/zones"],
  });
  try {
    fs.writeFileSync(path.join(v.dir, "timelines", "zones", "lair.md"), GUIDE);
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${v.url}/live`);
    await page.locator('[data-live-set="zone"]').click();
    const panel = page.locator(".lz-guide");
    await until(async () => (await page.locator(".lz-section .badge", { hasText: "Dead" }).count()) === 1, "the kill");
    const summary = await page.locator(".lz-section summary").innerText();
    // The latest pull's mark is a word beside the fold's arrow, not a
    // second arrow.
    assert.equal(await page.locator(".lz-section summary .lz-last").innerText(), "Latest");
    assert.ok(!summary.includes("▶"), summary);
    assert.ok(summary.includes(SECTION), summary);
    assert.deepEqual(
      (await page.locator(".lz-section .lz-pull").allInnerTexts()).map((t) => t.split(" ")[0]),
      ["Wipe", "Kill"],
    );
    assert.ok((await panel.locator(".lz-head strong").innerText()).includes(`${HOSTILE} "Guide" & 'Co'`));
    const notes = await panel.locator(".lz-notes").allTextContents();
    assert.equal(notes[0].trim(), `Read ${HOSTILE} "this" & 'that' first.`);
    assert.equal(notes[1].trim(), `Tank ${HOSTILE} "here" & 'there'. bad`);
    assert.equal(await panel.locator("a", { hasText: "bad" }).count(), 0);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    await page.close();
  } finally {
    await v.stop();
  }
});
