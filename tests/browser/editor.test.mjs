// The guide editor page: opening, editing and saving a file (the unsaved
// dot, Ctrl+S), the notice when the file changes on disk, the toolbar's
// inserts, off switch, go to and next problem, and the unsaved guard.
// Guides come from the fixture, hostile names included, which stay text.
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

// openEditor opens the page on a file and waits for its code editor.
async function openEditor(file) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const dialogs = [];
  page.on("dialog", async (d) => {
    dialogs.push(d.message());
    await (page.acceptDialogs ? d.accept() : d.dismiss());
  });
  page.dialogs = dialogs;
  await page.goto(`${v.url}/editor${file ? `?file=${encodeURIComponent(file)}` : ""}`);
  if (file) await editorReady(page);
  return page;
}

async function editorReady(page) {
  await until(() => page.evaluate(() => {
    const box = document.querySelector("#editorPane textarea.guide-text");
    return !!(box && box.vlEditor);
  }), "the code editor");
}

// cm runs a function on the open file's code editor.
const cm = (page, fn, arg) =>
  page.evaluate(([src, a]) => {
    const ed = document.querySelector("#editorPane textarea.guide-text").vlEditor;
    return new Function("cm", "a", src)(ed, a);
  }, [fn, arg]);

const status = (page) => page.textContent("[data-editor-toolstatus]");
const dotShown = (page) => page.locator("[data-editor-dot]").isVisible();

async function reload() {
  const res = await fetch(`${v.url}/triggers/guides/reload`, { method: "POST" });
  assert.equal(res.status, 200);
}

test("the tree and a hostile guide stay text; a file opens, saves with Ctrl+S and hears of outside changes", async () => {
  const page = await openEditor();
  try {
    const hostileName = `${HOSTILE} "Q" 'A' & B.md`;
    await until(async () => (await page.locator(".editor-node").count()) > 0, "the tree");
    const names = await page.$$eval(".editor-node", (els) => els.map((e) => e.textContent));
    assert.ok(names.includes(hostileName), names.join(", "));
    await page.locator(".editor-node", { hasText: "img src=x" }).click();
    await editorReady(page);
    assert.equal(await page.textContent("#editorPane .editor-path"), `general/${hostileName}`);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.equal(await page.locator("#page img").count(), 0);

    // Open dusk from the tree: the address follows, the file is marked.
    await page.locator('.editor-node[data-path="zones/dusk.md"]').click();
    await until(async () => (await page.textContent("#editorPane .editor-path")) === "zones/dusk.md", "dusk");
    await editorReady(page);
    assert.equal(new URL(page.url()).search, "?file=zones%2Fdusk.md");
    assert.ok(await page.locator('.editor-node.is-open[data-path="zones/dusk.md"]').isVisible());

    // Typing shows the dot; Ctrl+S saves and clears it.
    assert.equal(await dotShown(page), false);
    await cm(page, "cm.setCursor(cm.lineCount() - 1, 0); cm.focus();");
    await page.keyboard.type("\n## Typed here\n");
    await until(() => dotShown(page), "the dot");
    await page.keyboard.press("Control+s");
    await until(async () => (await page.textContent("#editorStatus")).trim() === "Saved.", "the save");
    assert.equal(await dotShown(page), false);
    // The file keeps its CR LF line ends.
    assert.ok(fs.readFileSync(guideFile("zones/dusk.md"), "utf8").includes("## Typed here\r\n"));
    // An outside edit: the folder watch tells the page, which shows the
    // notice; "Open it as it is now" drops the typing without asking.
    assert.equal((await page.textContent("#editorNotice")).trim(), "");
    fs.appendFileSync(guideFile("zones/dusk.md"), "\n## From outside\n");
    await until(async () => (await page.textContent("#editorNotice")).includes("changed on disk"), "the notice");
    await cm(page, "cm.replaceRange('typed ', {line: 0, ch: 0});");
    await until(() => dotShown(page), "the dot again");
    // A stale save writes nothing and keeps the text.
    await page.click('[data-editor-tool="save"]');
    await until(async () => (await page.textContent("#editorStatus")).includes("Not saved"), "the refusal");
    assert.ok(!fs.readFileSync(guideFile("zones/dusk.md"), "utf8").startsWith("typed "));
    assert.ok((await cm(page, "return cm.getValue();")).startsWith("typed "));
    await page.click("text=Open it as it is now");
    await until(async () => (await cm(page, "return cm.getValue();").catch(() => "")).includes("## From outside"),
      "the file as it is now");
    assert.deepEqual(page.dialogs, []);
  } finally {
    await page.close();
  }
});

test("the toolbar inserts, switches off, goes to and finds the next problem", async () => {
  fs.writeFileSync(guideFile("general/small.md"), "# Small\n\n## Boss\nsome text\n");
  await reload();
  const page = await openEditor("general/small.md");
  try {
    await cm(page, "cm.setCursor(3, 2);");
    await page.click('[data-editor-tool="section"]');
    assert.equal(await cm(page, "return cm.getSelection();"), "New section");
    await page.click('[data-editor-tool="trigger"]');
    assert.equal(await cm(page, "return cm.getSelection();"), "New trigger");
    assert.equal(await cm(page, "return cm.getValue();"),
      '# Small\n\n## Boss\nsome text\n\n## New section\n\n### New trigger\n\n```timeline\ntrigger line /pattern/ tts ""\n```\n');

    // Off and on again: the "#off" line comes and goes under the heading,
    // after its hidden line.
    await cm(page, "cm.replaceRange('<!-- vl id=x -->\\n', {line: 8, ch: 0}); cm.setCursor(10, 0);");
    await page.click('[data-editor-tool="off"]');
    assert.equal(await cm(page, "return cm.getLine(8) + '|' + cm.getLine(9);"), "<!-- vl id=x -->|#off");
    assert.equal(await status(page), "New trigger is now off.");
    await page.click('[data-editor-tool="off"]');
    assert.equal(await cm(page, "return cm.getLine(9);"), "");
    assert.equal(await status(page), "New trigger is now on.");
    // A hashtag line keeps its other tags.
    await cm(page, "cm.replaceRange('#boss\\n', {line: 3, ch: 0}); cm.setCursor(4, 0);");
    await page.click('[data-editor-tool="off"]');
    assert.equal(await cm(page, "return cm.getLine(3);"), "#boss #off");
    assert.equal(await status(page), "Boss is now off.");

    // A fence with the cursor inside.
    await cm(page, "cm.setCursor(cm.lineCount() - 1, 0);");
    await page.click('[data-editor-tool="fence"]');
    const fence = await cm(page, "const c = cm.getCursor(); return [cm.getLine(c.line - 1), cm.getLine(c.line), cm.getLine(c.line + 1)];");
    assert.deepEqual(fence, ["```timeline", "", "```"]);

    // Go to lists the headings outside fences.
    await cm(page, "cm.replaceRange('## not a heading\\n', {line: cm.lineCount() - 2, ch: 0});");
    await page.click('[data-editor-tool="goto"]');
    const items = await page.$$eval(".editor-goto-item", (els) => els.map((e) => e.textContent));
    assert.deepEqual(items, ["Boss", "New section", "New trigger"]);
    await page.click(".editor-goto-item >> text=New section");
    assert.equal(await cm(page, "return cm.getLine(cm.getCursor().line);"), "## New section");

    // F8 goes to the line the check marks.
    await cm(page, "cm.setValue('# Small\\n\\n## A\\n```timeline\\ntrigger line /(/ tts \"x\"\\n```\\n'); cm.setCursor(0, 0);");
    // The check of this text, not one of the text before it still shown.
    await until(() => page.locator('#editorCheck .guide-check-msg.is-error[data-line="5"]').count(), "the check");
    await page.keyboard.press("F8");
    assert.equal(await cm(page, "return cm.getCursor().line;"), 4);

    await cm(page, "cm.setValue('# Only a title\\n');");
    await page.click('[data-editor-tool="goto"]');
    assert.equal(await status(page), "No ## sections in this file yet.");
  } finally {
    await page.close();
  }
});

test("unsaved changes ask before another file opens or a new one starts", async () => {
  const page = await openEditor("zones/vault.md");
  try {
    await cm(page, "cm.replaceRange('unsaved ', {line: 0, ch: 0});");
    await until(() => dotShown(page), "the dot");
    await page.locator('.editor-node[data-path="general/alerts.md"]').click();
    await until(() => page.dialogs.length === 1, "the question");
    assert.equal(page.dialogs[0], "Leave it without saving your changes?");
    assert.equal(await page.textContent("#editorPane .editor-path"), "zones/vault.md");

    await page.click(".editor-drop summary >> text=New file");
    await page.fill('#editorNew input[name="name"]', "Guarded");
    await page.click('#editorNew button[type="submit"]');
    await until(() => page.dialogs.length === 2, "the second question");
    assert.ok(!fs.existsSync(guideFile("zones/Guarded.md")));

    page.acceptDialogs = true;
    await page.locator('.editor-node[data-path="general/alerts.md"]').click();
    await until(async () => (await page.textContent("#editorPane .editor-path")) === "general/alerts.md", "alerts");
    assert.equal(await dotShown(page), false);
  } finally {
    await page.close();
  }
});
