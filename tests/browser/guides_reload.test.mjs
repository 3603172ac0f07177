// Guides edited outside the program: the folder watch reloads them and the
// open pages are told, with the file names shown as text.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, recordTexts, startVantorel, until, watchSocket } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("a guide changed on disk is reloaded and named in a notice, as text", async () => {
  const v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt"],
    dirs: ["timelines"],
  });
  try {
    const page = await browser.newPage();
    const messages = watchSocket(page);
    await page.goto(`${v.url}/live`);
    await until(() => page.evaluate(() => document.getElementById("statusConn").classList.contains("connected")), "the socket");
    await until(() => v.output().includes("[Simulation Complete]"), "the end of the replay");
    // The notice goes after a few seconds: the page's notices are kept.
    const notices = await recordTexts(page, ".share-notice-text");
    fs.writeFileSync(path.join(v.dir, "timelines", `${HOSTILE}.md`), "# Outside\n");
    await until(() => messages.some((m) => m.action === "guides_reloaded"), "the reload notice");
    const reloaded = messages.find((m) => m.action === "guides_reloaded").data;
    assert.deepEqual(reloaded, { files: [`${HOSTILE}.md`] });
    await until(async () => (await notices()).length > 0, "the notice");
    assert.deepEqual(await notices(), [`Loaded the change to ${HOSTILE}.md.`]);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.equal(await page.locator("img").count(), 0);
    await page.close();
  } finally {
    await v.stop();
  }
});
