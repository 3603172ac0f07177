// The Triggers page: the guide list with its search, folds, keys and
// selection; switching a trigger from the list and from a list guide's
// table; the section box with its check, its change guard and its cursor
// bar; copy buttons. Guides come from the fixture, hostile names included,
// which stay text.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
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

const guideFile = (name) => path.join(v.dir, "timelines", name);

// rowNames gives the names the list shows, in order.
const rowNames = (page) =>
  page.$$eval(".guide-tree .tabulator-row .guide-name", (els) => els.map((e) => e.textContent));
const row = (page, name) =>
  page.locator(".guide-tree .tabulator-row", { has: page.locator(".guide-name", { hasText: name }) }).first();
const selectedName = (page) =>
  page.$$eval(".guide-tree .tabulator-row.is-selected .guide-name", (els) => els.map((e) => e.textContent).join());

// openTriggers opens the page; plain refuses the code editor's files, so
// that text boxes stay the plain boxes they fall back to.
async function openTriggers(address = "/triggers", { plain = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  if (plain) await page.route("**/static/vendor/codemirror/**", (route) => route.abort());
  const dialogs = [];
  page.on("dialog", async (d) => {
    dialogs.push(d.message());
    await (page.acceptDialogs ? d.accept() : d.dismiss());
  });
  page.dialogs = dialogs;
  await page.goto(`${v.url}${address}`);
  await until(async () => (await rowNames(page)).length > 0, "the guide list");
  return page;
}

async function search(page, text) {
  await page.fill("#guideSearch", text);
  await until(async () => {
    const names = await rowNames(page);
    return text === "" || !names.includes("Dusk Hollow") || text.includes("dusk");
  }, "the search");
}

test("the list keeps matches with their parents, folds survive, keys step, the address selects", async () => {
  const page = await openTriggers();
  try {
    // The broken guide comes first; the hostile one is text.
    assert.equal((await rowNames(page))[0], "broken");
    assert.ok((await rowNames(page)).some((n) => n.startsWith(HOSTILE)));

    await search(page, "vault TIDES");
    await until(async () => (await rowNames(page)).includes("Void flow"), "the whole guide");
    assert.deepEqual(await rowNames(page), ["Vault of Tides", "Grimgut the Tasteless", "Marked", "Void flow", "Trash",
      "Empty block"]);
    await search(page, "grimgut");
    await until(async () => (await rowNames(page)).length === 4, "the section");
    assert.deepEqual(await rowNames(page), ["Vault of Tides", "Grimgut the Tasteless", "Marked", "Void flow"]);
    await search(page, "begins");  // only in one trigger's pattern
    await until(async () => (await rowNames(page)).length === 3, "the trigger");
    assert.deepEqual(await rowNames(page), ["Vault of Tides", "Grimgut the Tasteless", "Void flow"]);
    await search(page, "");
    await until(async () => (await rowNames(page)).includes("Everyday alerts"), "the whole list");

    // Folding the open list guide is kept over a reload.
    assert.ok((await rowNames(page)).includes("Move"));
    await row(page, "Everyday alerts").locator(".tree-fold").click();
    await until(async () => !(await rowNames(page)).includes("Move"), "the fold");
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("vl.guideFolds"))),
      { "general/alerts.md": false });
    await page.reload();
    await until(async () => (await rowNames(page)).includes("Everyday alerts"), "the list again");
    assert.ok(!(await rowNames(page)).includes("Move"));

    // A click selects and opens; the keys step without opening; Enter opens.
    await row(page, "Dusk Hollow").click();
    await until(() => page.evaluate(() => location.search === "?file=zones%2Fdusk.md"), "the overview");
    assert.equal(await selectedName(page), "Dusk Hollow");
    await page.keyboard.press("ArrowRight");
    await until(async () => (await rowNames(page)).includes("Mistress Vyra"), "the unfold");
    await page.keyboard.press("ArrowDown");
    await until(async () => (await selectedName(page)) === "Mistress Vyra", "the step");
    assert.equal(await page.evaluate(() => location.search), "?file=zones%2Fdusk.md");
    await page.keyboard.press("Enter");
    await until(() => page.evaluate(() => location.search === "?file=zones%2Fdusk.md&section=0"), "the section");
    // Left folds an open row first, then steps to its parent.
    await page.keyboard.press("ArrowLeft");
    await until(async () => !(await rowNames(page)).includes("Shriek"), "the fold");
    assert.equal(await selectedName(page), "Mistress Vyra");
    await page.keyboard.press("ArrowLeft");
    await until(async () => (await selectedName(page)) === "Dusk Hollow", "the parent");

    // An address pushed from the pane selects its row, unfolding its guide.
    await row(page, "Vault of Tides").click();
    await page.locator("#guidePane a", { hasText: "Marked" }).click();
    await until(async () => (await selectedName(page)) === "Marked", "the selection");
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.equal(await page.locator("img").count(), 0);
  } finally {
    await page.close();
  }
});

test("a dot switches a trigger; a renamed one is refused and the list stays", async () => {
  const page = await openTriggers("/triggers?file=general%2Falerts.md");
  try {
    await until(() => page.locator(".trig-zone-tabulator .tabulator-row").count().then((n) => n === 3), "the table");
    // From the list: the file, the list and the open overview change.
    await row(page, "Move").locator(".trig-dot").click();
    await until(() => fs.readFileSync(guideFile("general/alerts.md"), "utf8").includes("### Move\n#off\n"), "#off");
    await until(() => row(page, "Move").locator(".guide-name.dim").count().then((n) => n === 1), "the list");
    await until(() => page.locator(".trig-zone-tabulator .tabulator-row", { hasText: "Move" })
      .locator(".trig-dot.on").count().then((n) => n === 0), "the overview");

    // In the list guide's table: the dot turns its row on, a click opens it.
    const tell = page.locator(".trig-zone-tabulator .tabulator-row", { hasText: "Tell" });
    await tell.locator(".trig-dot").click();
    await until(() => tell.locator(".trig-dot.on").count().then((n) => n === 1), "the row's dot");
    assert.ok(!fs.readFileSync(guideFile("general/alerts.md"), "utf8").includes("### Tell\n#off"));
    await tell.locator(".tabulator-cell").nth(1).click();
    await until(() => page.evaluate(() => location.search.endsWith("&section=0&trigger=1")), "the trigger's pane");

    // Renamed in the file since the list was drawn.
    const text = fs.readFileSync(guideFile("general/alerts.md"), "utf8");
    fs.writeFileSync(guideFile("general/alerts.md"), text.replace("### Curse", "### Hex"));
    const before = await rowNames(page);
    await row(page, "Curse").locator(".trig-dot").click();
    await until(() => page.dialogs.length > 0, "the alert");
    assert.deepEqual(page.dialogs, ["the guide changed: that trigger isn't there any more"]);
    assert.deepEqual(await rowNames(page), before);
    assert.ok(fs.readFileSync(guideFile("general/alerts.md"), "utf8").includes("### Hex\n```"));
  } finally {
    await page.close();
  }
});

test("the plain section box checks as one types, guards its changes and follows the cursor", async () => {
  const page = await openTriggers("/triggers?file=zones%2Fvault.md&section=0", { plain: true });
  try {
    const box = page.locator("#guidePane textarea.guide-text");
    await box.waitFor();
    const bar = page.locator("[data-guide-cursor]");

    // The cursor in the first trigger, with the box as saved.
    await box.evaluate((t) => {
      const at = t.value.indexOf("trigger line /(?<YOU>");
      t.focus();
      t.setSelectionRange(at, at);
      t.dispatchEvent(new KeyboardEvent("keyup", { bubbles: true }));
    });
    await until(() => bar.isVisible(), "the bar");
    assert.equal(await bar.innerText(), "In ### Marked · Open it in the builder");
    assert.equal(await bar.locator("[data-open-trigger]").getAttribute("data-open-trigger"), "0");

    // A change: the bar asks for a save, and a broken line shows its check.
    await box.evaluate((t) => {
      const at = t.value.lastIndexOf("\n```");
      t.setSelectionRange(at, at);
    });
    await page.keyboard.type("\nnot a statement");
    await until(async () => (await bar.innerText()).includes("save first"), "the bar's note");
    assert.equal(await bar.innerText(), "In ### Void flow · save first to open it in the builder");
    const msg = page.locator(".guide-check-area .guide-check-msg.is-error");
    await msg.waitFor();
    assert.match(await msg.innerText(), /^line \d+: /);
    assert.ok(Number(await msg.getAttribute("data-line")) > 0);

    // Leaving asks first, from the list and from a link elsewhere aimed at
    // the pane; a no keeps the box.
    await row(page, "Dusk Hollow").click();
    await until(() => page.dialogs.length === 1, "the question");
    await page.locator("a", { hasText: "New trigger" }).first().click();
    await until(() => page.dialogs.length === 2, "the second question");
    assert.deepEqual(page.dialogs, ["Leave it without saving your changes?", "Leave it without saving your changes?"]);
    assert.equal(await box.count(), 1);
    assert.ok((await box.inputValue()).includes("\nnot a statement\n```"));

    // A yes leaves.
    page.acceptDialogs = true;
    await row(page, "Dusk Hollow").click();
    await until(() => page.evaluate(() => location.search === "?file=zones%2Fdusk.md"), "the overview");
    assert.equal(page.dialogs.length, 3);
    page.acceptDialogs = false;

    // Typing in a form marked for navigation only never asks.
    await page.evaluate(() => {
      const form = document.createElement("form");
      form.setAttribute("data-nav", "");
      form.innerHTML = '<input name="pick">';
      document.getElementById("guidePane").appendChild(form);
    });
    await page.locator("#guidePane input[name=pick]").type("x");
    await row(page, "Vault of Tides").click();
    await until(() => page.evaluate(() => location.search === "?file=zones%2Fvault.md"), "no question");
    assert.equal(page.dialogs.length, 3);
  } finally {
    await page.close();
  }
});

test("a copy button reads Copied, then its own text again", async () => {
  const context = await browser.newContext();
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: v.url });
  const page = await context.newPage();
  try {
    await page.goto(`${v.url}/triggers`);
    await page.evaluate(() => {
      const holder = document.createElement("div");
      holder.innerHTML = '<input id="copyMe" value="/tellchannel x"><button type="button" data-copy-target="#copyMe">Copy</button>';
      document.body.appendChild(holder);
    });
    const button = page.locator("[data-copy-target]");
    await button.click();
    await until(async () => (await button.innerText()) === "Copied", "Copied");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "/tellchannel x");
    await until(async () => (await button.innerText()) === "Copy", "the button's text");
  } finally {
    await context.close();
  }
});
