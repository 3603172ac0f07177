// The "Import from ACT" dialog: a refusal in its banner, the summary of a
// pasted text, then "Imported"; names from the text stay text.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The hostile name with both quotes and an ampersand, and as an ACT
// attribute value.
const NAME = `${HOSTILE} "q" 'a' &`;
const attr = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

const ACT = [
  `<Trigger R="(\\w+) is marked for death" SD="Mark on $1" ST="3" C="${attr(NAME)}" T="T" TN="${attr(NAME)}" Active="T" />`,
  `<Trigger R="(?=x)boom" TN="${attr(NAME)}" />`,
  `<Spell N="${attr(NAME)}" T="30" WV="5" C="${attr(NAME)}" />`,
  `<Spell N="Ward" T="20" R="T" C="General" />`,
].join("\n");

test("the ACT dialog goes from its summary to Imported, with outside names as text", async () => {
  const v = await startVantorel({
    log: "web/hostile.txt",
    args: ["-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt"],
    dirs: ["timelines"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${v.url}/triggers`);
    await page.getByRole("button", { name: "Import from ACT" }).click();
    const dialog = page.locator("#modalContainer .modal");
    await dialog.getByRole("button", { name: "Read it" }).waitFor();

    // Nothing given: the refusal shows in the dialog's own banner.
    await dialog.getByRole("button", { name: "Read it" }).click();
    await page.locator(".act-error:not([hidden])").waitFor();
    assert.equal(await page.locator(".act-error").textContent(), "Paste an ACT trigger or timer, or give a link to an ACT export.");

    await dialog.locator("textarea[name=xml]").fill(ACT);
    await dialog.getByRole("button", { name: "Read it" }).click();
    await dialog.getByRole("button", { name: "Import" }).waitFor();
    const summary = await dialog.textContent();
    assert.match(summary, /2 triggers, 2 switched on\./);
    assert.ok(summary.includes(`${NAME}: `), "the skipped trigger's name as text");
    const cats = await dialog.locator(".act-cat:not(.act-all)").allTextContents();
    assert.deepEqual(cats.map((c) => c.trim()), [`${NAME} 1`, "General 1"]);
    assert.equal(await dialog.locator("input[name=cat]").first().getAttribute("value"), NAME);

    // "All" clears every category, and ticking one back takes only it.
    await dialog.getByLabel("All").uncheck();
    assert.equal(await dialog.locator("input[name=cat]:checked").count(), 0);
    await dialog.locator("input[name=cat]").first().check();
    await dialog.getByRole("button", { name: "Import" }).click();
    await dialog.getByRole("heading", { name: "Imported" }).waitFor();
    assert.match(await dialog.textContent(), /1 trigger added to imported\.md\./);
    const guide = fs.readFileSync(path.join(v.dir, "timelines", "imported.md"), "utf8");
    assert.ok(guide.includes("is marked for death"));
    assert.ok(!guide.includes("Ward"));

    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.equal(await page.locator("img[src=x]").count(), 0);
    await page.close();
  } finally {
    await v.stop();
  }
});
