// What the Triggers page tells the player when something half works or
// finds nothing: a share whose command couldn't be copied, "Copy for ACT"
// without the Clipboard API, a message that outlives the page's own
// reloads, and a search of the guide list with no hits.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { gameFolder, launchBrowser, startVantorel, until } from "./harness.mjs";

let browser;
let v;
let tmp;
before(async () => {
  browser = await launchBrowser();
  tmp = gameFolder("web/hostile.txt");
  const logs = path.join(tmp, "EQ2", "logs", "Halls");
  // The only clipboard program on the path refuses every copy.
  fs.mkdirSync(path.join(tmp, "bin"));
  for (const name of ["xclip", "wl-copy"]) {
    fs.writeFileSync(path.join(tmp, "bin", name), "#!/bin/sh\necho 'no display' >&2\nexit 1\n", { mode: 0o755 });
  }
  v = await startVantorel({
    args: ["-simulate", "-speed", "1000", "-file", path.join(logs, "eq2log_Aldar.txt")],
    env: { PATH: `${path.join(tmp, "bin")}:${process.env.PATH}`, DISPLAY: ":0", WAYLAND_DISPLAY: "" },
  });
  fs.cpSync(path.join(process.env.VANTOREL_TESTDATA, "web/guides"), path.join(v.dir, "timelines"), { recursive: true });
  fs.writeFileSync(path.join(v.dir, "timelines", "general", "spare.md"),
    "# Spare alerts\n\n## Alerts\n\n### Duck\n```timeline\ntrigger line /duck now/ tts \"Duck\"\n```\n\n" +
    "### Jump\n```timeline\ntrigger line /jump now/ tts \"Jump\"\n```\n");
  const res = await fetch(`${v.url}/triggers/guides/reload`, { method: "POST" });
  assert.equal(res.status, 200);
});
after(async () => {
  await v?.stop();
  await browser?.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

async function open(address, init) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on("dialog", (d) => d.accept());
  if (init) await page.addInitScript(init);
  await page.goto(`${v.url}${address}`);
  return page;
}

const message = (page) => page.locator("#guidePane .guide-message");

test("a share whose command couldn't be copied is still a share, and names the command", async () => {
  const page = await open(`/triggers?file=${encodeURIComponent("zones/vault.md")}`);
  try {
    const form = page.locator("#guidePane form.guide-share");
    await form.locator("select[name=to]").selectOption("group");
    await form.locator("button", { hasText: "Share in chat" }).click();
    await until(async () => (await message(page).count()) > 0, "the message");
    const said = await message(page).textContent();
    const file = path.join(tmp, "EQ2", "vl-share.txt");
    assert.ok(said.startsWith(`Wrote ${file}. Type /do_file_commands vl-share.txt in EQ2 to share it (`), said);
    assert.doesNotMatch(said, /Couldn't share/);
    assert.match(fs.readFileSync(file, "utf8"), /^gsay .*~VL1~/s);
  } finally {
    await page.close();
  }
});

test("Copy for ACT copies without the Clipboard API", async () => {
  const page = await open(`/triggers?file=${encodeURIComponent("zones/vault.md")}&section=0&trigger=0`, () => {
    // As on a page opened from another device: no Clipboard API; the
    // copy command records what was selected.
    Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined, configurable: true });
    window.__copied = [];
    const exec = document.execCommand.bind(document);
    document.execCommand = (command, ...rest) => {
      if (command !== "copy") return exec(command, ...rest);
      const box = document.activeElement;
      window.__copied.push(box && "selectionStart" in box ? box.value.slice(box.selectionStart, box.selectionEnd)
        : String(document.getSelection()));
      return true;
    };
  });
  try {
    const copy = page.locator("#triggerForm [data-copy-text]");
    await copy.waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard), undefined);
    await copy.click();
    await until(async () => (await copy.innerText()) === "Copied", "Copied");
    const copied = await page.evaluate(() => window.__copied);
    assert.equal(copied.length, 1);
    assert.match(copied[0], /^<Trigger [^>]*is marked/);
    // Then the button reads as before, its icon kept.
    await until(async () => (await copy.innerText()).trim() === "Copy for ACT", "the button's words back");
    assert.equal(await copy.locator("svg").count(), 1);
  } finally {
    await page.close();
  }
});

test("a deleted trigger's message stays through the page's own reloads, until the next action", async () => {
  const page = await open(`/triggers?file=${encodeURIComponent("general/spare.md")}&section=0&trigger=0`);
  try {
    await page.locator("#triggerForm").waitFor();
    await page.locator("#guidePane button", { hasText: "Delete" }).click();
    await until(async () => (await message(page).count()) === 1, "the message");
    assert.equal(await message(page).textContent(), "Deleted the trigger Duck.");

    // A change of zone, combat or class reloads the overview by itself.
    // Counted once settled: the new overview listens from then on.
    const swaps = () => page.evaluate(() => window.__swaps || 0);
    await page.evaluate(() => {
      document.body.addEventListener("htmx:afterSettle", (ev) => {
        if (ev.target.id === "guidePane") window.__swaps = (window.__swaps || 0) + 1;
      });
    });
    for (let i = 1; i <= 2; i++) {
      await page.evaluate(() => document.body.dispatchEvent(new Event("guidesStale")));
      await until(async () => (await swaps()) === i, `reload ${i}`);
      assert.equal(await message(page).textContent(), "Deleted the trigger Duck.");
    }
    assert.equal(await page.locator("#guidePane .guide-overview").count(), 1);

    // The player's next action ends it.
    await page.locator('#guidePane [data-table="trigzone"] .tabulator-row', { hasText: "Jump" }).click();
    await page.locator("#triggerForm").waitFor();
    assert.equal(await message(page).count(), 0);
  } finally {
    await page.close();
  }
});

test("a search of the guide list with no hits says that nothing matched", async () => {
  const page = await open("/triggers");
  try {
    const tree = page.locator('[data-table="guides"]');
    await tree.locator(".tabulator-row").first().waitFor();
    await page.fill("#guideSearch", "zzqx nothing like it");
    await until(async () => (await tree.locator(".tabulator-placeholder").count()) === 1, "the empty list");
    assert.equal((await tree.locator(".tabulator-placeholder").innerText()).trim(), "Nothing matches the search.");
    await page.fill("#guideSearch", "");
    await until(async () => (await tree.locator(".tabulator-row").count()) > 0, "the list back");
    assert.equal(await tree.locator(".tabulator-placeholder").count(), 0);
  } finally {
    await page.close();
  }
});
