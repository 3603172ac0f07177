// The trigger builder and the code editor of the guide text boxes: New
// trigger, Next and the builder's form with its in-page switches and its
// code line; code mode and back; Save moving the list's mark and the
// address; Copy for ACT; the editor in a section box (write-back, check
// markers, the cursor bar, the builder links) and in the help pages; the
// plain box when the editor's files can't be fetched. Guides come from the
// fixture, hostile names included, which stay text.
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
const readGuide = (name) => fs.readFileSync(guideFile(name), "utf8");

const selectedName = (page) =>
  page.$$eval(".guide-tree .tabulator-row.is-selected .guide-name", (els) => els.map((e) => e.textContent).join());

// open gives a page on the address, answering every question with yes;
// plain refuses the editor's files.
async function open(address, { plain = false, clipboard = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  if (clipboard) await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: v.url });
  const page = await context.newPage();
  if (plain) await page.route("**/static/vendor/codemirror/**", (route) => route.abort());
  page.dialogs = [];
  page.on("dialog", async (d) => {
    page.dialogs.push(d.message());
    await d.accept();
  });
  page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(String(e)); });
  await page.goto(`${v.url}${address}`);
  page.closeAll = () => context.close();
  return page;
}

// editor is the code editor over a pane's text box, once it is there.
async function editor(page) {
  await until(() => page.evaluate(() => {
    const t = document.querySelector("#guidePane textarea.guide-text");
    return !!(t && t.vlEditor);
  }), "the code editor");
  return page.locator("#guidePane .CodeMirror");
}

test("New trigger: where it goes, Next, the builder's form, code mode and back, Save", async () => {
  const page = await open("/triggers?new=1&pattern=roars&name=Roar&hint=From%20the%20story");
  try {
    const pick = page.locator("#guidePane form.guide-pick");
    await pick.waitFor();
    assert.equal(await pick.getAttribute("data-nav"), "");
    await page.selectOption("#guidePane select[name=guide]", "general/alerts.md");
    await until(async () => (await page.locator("#guidePane select[name=section]").count()) === 1, "its sections");
    assert.equal(await page.locator("#guidePane input[name=pattern][type=hidden]").getAttribute("value"), "roars");
    await page.click("#guidePane button[name=go]");
    const form = page.locator("#triggerForm");
    await form.waitFor();
    await until(() => page.evaluate(() => location.search.includes("new=1")), "the pushed address");
    const here = new URLSearchParams(await page.evaluate(() => location.search));
    assert.equal(here.get("file"), "general/alerts.md");
    assert.equal(here.get("pattern"), "roars");
    assert.equal(here.get("hint"), "From the story");
    assert.equal(await form.getAttribute("data-trigger-form"), "");
    assert.equal(await page.inputValue("#triggerForm input[name=name]"), "Roar");
    assert.equal(await page.innerText(".trigger-hint"), "From the story");

    // "ability used" swaps the boxes; "a Live page card" focuses its box.
    await page.selectOption("#triggerForm select[name=startOn]", "ability");
    assert.ok(await page.locator("[data-when-ability]").isVisible());
    assert.ok(!(await page.locator("[data-when-pattern]").isVisible()));
    await page.selectOption("#triggerForm select[name=startOn]", "emote");
    assert.ok(await page.locator("[data-when-pattern]").isVisible());
    await page.selectOption("#triggerForm select[name=barWhere]", "card");
    await until(() => page.evaluate(() => document.activeElement?.name === "barCard"), "the card box focused");
    await page.selectOption("#triggerForm select[name=barWhere]", "");

    // The code line follows typing.
    await page.fill("#triggerForm input[name=pattern]", "he roars");
    await page.fill("#triggerForm input[name=tts]", "Roar soon");
    const code = page.locator(".trigger-codeline");
    await until(async () => (await code.innerText()).includes('trigger emote /he roars/ tts "Roar soon"'),
      "the code line");
    assert.match(await code.innerText(), /When an emote matches “he roars”, say “Roar soon”/);

    // Code mode and back.
    await page.click("#triggerForm button:has-text('Edit as code')");
    await until(async () => (await page.locator("#triggerForm input[name=mode]").getAttribute("value")) === "text",
      "code mode");
    await editor(page);
    assert.match(await page.locator("#guidePane textarea.guide-text").inputValue(), /### Roar/);
    await page.click("#triggerForm button:has-text('Edit in the form')");
    await until(async () => (await page.locator("#triggerForm input[name=mode]").getAttribute("value")) === "form",
      "form mode");
    assert.equal(await page.inputValue("#triggerForm input[name=tts]"), "Roar soon");

    // Save: the address and the list's mark move to the new trigger.
    await page.click("#triggerForm button[type=submit]");
    await until(() => page.evaluate(() => location.search === "?file=general%2Falerts.md&section=0&trigger=3"),
      "the trigger's address");
    await until(async () => (await selectedName(page)) === "Roar", "the list's mark");
    assert.match(await page.innerText("#guidePane .guide-status"), /^Saved\./);
    assert.match(readGuide("general/alerts.md"), /### Roar\n\n```timeline\ntrigger emote \/he roars\/ tts "Roar soon"\n```/);
    assert.deepEqual(page.errors || [], []);
  } finally {
    await page.closeAll();
  }
});

test("Copy for ACT fills the clipboard; hostile names stay text", async () => {
  const page = await open("/triggers?file=zones%2Fvault.md&section=0&trigger=0", { clipboard: true });
  try {
    const copy = page.locator("#triggerForm [data-copy-text]");
    await copy.waitFor();
    await copy.click();
    await until(async () => (await copy.innerText()) === "Copied", "Copied");
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^<Trigger [^>]*is marked/);

    const hostile = encodeURIComponent(`general/${HOSTILE} "Q" 'A' & B.md`);
    await page.goto(`${v.url}/triggers?file=${hostile}&section=0&trigger=0`);
    await page.locator("#triggerForm").waitFor();
    assert.ok((await page.innerText("#guidePane h2")).includes(HOSTILE));
    assert.equal(await page.inputValue("#triggerForm input[name=pattern]"), `${HOSTILE} "p" & 'p'`);
    await page.click("#triggerForm button:has-text('Edit as code')");
    await editor(page);
    assert.equal(await page.evaluate(() => window.__x), undefined);
  } finally {
    await page.closeAll();
  }
});

test("the code editor in a section box: write-back, markers, cursor bar, links, save", async () => {
  const before = readGuide("zones/dusk.md");
  const page = await open("/triggers?file=zones%2Fdusk.md&section=0");
  try {
    const cm = await editor(page);
    assert.ok(!(await page.locator("#guidePane textarea.guide-text").isVisible()));
    const heads = (before.match(/^### /gm) || []).length;
    assert.ok(heads > 0);
    assert.equal(await page.locator("#guidePane .guide-open-link").count(), heads);

    // The cursor bar follows the editor's cursor.
    await page.evaluate(() => {
      const t = document.querySelector("#guidePane textarea.guide-text");
      const lines = t.value.split("\n");
      const at = lines.findIndex((l) => l.startsWith("### "));
      t.vlEditor.focus();
      t.vlEditor.setCursor({ line: at + 1, ch: 0 });
    });
    const bar = page.locator("[data-guide-cursor]");
    await until(() => bar.isVisible(), "the bar");
    assert.match(await bar.innerText(), /^In ### .* · Open it in the builder$/);

    // Typing writes back: the check marks its line, the links go, and
    // leaving asks.
    await page.evaluate(() => {
      const cmi = document.querySelector("#guidePane textarea.guide-text").vlEditor;
      cmi.setCursor({ line: cmi.lastLine(), ch: cmi.getLine(cmi.lastLine()).length });
      cmi.focus();
    });
    await page.keyboard.type("\n#of\n```timeline\nnot a statement\n```");
    await until(async () => (await page.locator("#guidePane textarea.guide-text").inputValue()).includes("not a statement"),
      "the write-back");
    await until(async () => (await page.locator("#guidePane .guide-check-msg.is-error").count()) === 1, "the check");
    await until(async () => (await cm.locator(".CodeMirror-lint-marker-error").count()) === 1, "the error marker");
    const errLine = Number(await page.getAttribute("#guidePane .guide-check-msg.is-error", "data-line"));
    const marked = await page.evaluate(() => {
      const cmi = document.querySelector("#guidePane textarea.guide-text").vlEditor;
      const found = [];
      cmi.eachLine((h) => {
        const info = cmi.lineInfo(h);
        if (info.gutterMarkers && info.gutterMarkers["CodeMirror-lint-markers"]) found.push(info.line + 1);
      });
      return found;
    });
    assert.deepEqual(marked, [errLine]);
    assert.equal(await page.locator("#guidePane .guide-open-link").count(), 0);
    assert.match(await bar.innerText(), /save first/);

    // A warning is a warning marker once the text reads.
    await page.evaluate(() => {
      const cmi = document.querySelector("#guidePane textarea.guide-text").vlEditor;
      cmi.setValue(cmi.getValue().replace("\n```timeline\nnot a statement\n```", ""));
    });
    await until(async () => (await cm.locator(".CodeMirror-lint-marker-warning").count()) === 1, "the warning marker");
    assert.equal(await cm.locator(".CodeMirror-lint-marker-error").count(), 0);

    await page.locator(".guide-tree .tabulator-row", { hasText: "Vault of Tides" }).first().click();
    await until(() => page.dialogs.length === 1, "the question");
    assert.equal(page.dialogs[0], "Leave it without saving your changes?");
    await until(() => page.evaluate(() => location.search === "?file=zones%2Fvault.md"), "the overview");

    // Save from the editor writes what was typed.
    await page.goto(`${v.url}/triggers?file=zones%2Fdusk.md&section=0`);
    await editor(page);
    await page.evaluate(() => {
      const cmi = document.querySelector("#guidePane textarea.guide-text").vlEditor;
      cmi.replaceRange("\nSaved from the editor.", { line: cmi.lastLine() });
    });
    await page.click("#guidePane form.guide-section-edit button[type=submit]");
    await until(async () => (await page.locator("#guidePane .guide-status").count()) === 1, "Saved.");
    assert.match(readGuide("zones/dusk.md"), /Saved from the editor\./);
  } finally {
    fs.writeFileSync(guideFile("zones/dusk.md"), before);
    await page.closeAll();
  }
});

test("the help pages show their examples in read-only editor views", async () => {
  const page = await open("/help/guides");
  try {
    await until(async () => (await page.locator(".help-article .guide-code-view .CodeMirror").count()) > 3, "the views");
    assert.ok((await page.locator(".help-article .guide-code-view .cm-keyword").count()) > 10);
    assert.ok(await page.evaluate(() =>
      [...document.querySelectorAll(".help-article .guide-code-view .CodeMirror")].every((e) => e.CodeMirror.getOption("readOnly"))));
  } finally {
    await page.closeAll();
  }
});

test("without the editor's files the plain box checks and saves", async () => {
  const before = readGuide("zones/dusk.md");
  const page = await open("/triggers?file=zones%2Fdusk.md&section=0", { plain: true });
  try {
    const box = page.locator("#guidePane textarea.guide-text");
    await box.waitFor();
    assert.ok(await box.isVisible());
    await box.evaluate((t) => t.setSelectionRange(t.value.length, t.value.length));
    await box.focus();
    await page.keyboard.type("\n```timeline\nnot a statement\n```");
    await until(async () => (await page.locator("#guidePane .guide-check-msg.is-error").count()) === 1, "the check");
    await box.fill((await box.inputValue()).replace("\n```timeline\nnot a statement\n```", "\nPlain words."));
    await page.click("#guidePane form.guide-section-edit button[type=submit]");
    await until(async () => (await page.locator("#guidePane .guide-status").count()) === 1, "Saved.");
    assert.match(readGuide("zones/dusk.md"), /Plain words\./);
    assert.equal(await page.locator(".CodeMirror").count(), 0);
  } finally {
    fs.writeFileSync(guideFile("zones/dusk.md"), before);
    await page.closeAll();
  }
});
