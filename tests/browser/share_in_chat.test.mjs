// Sharing a guide in chat from its overview: the share file in the game
// folder above the log's logs folder, the command on the clipboard (a
// stand-in xclip on the program's PATH), and the message, which stays
// text whatever the player typed.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, gameFolder, launchBrowser, startVantorel, until } from "./harness.mjs";

let browser;
let v;
let tmp;
before(async () => {
  browser = await launchBrowser();
  tmp = gameFolder("web/hostile.txt");
  const logs = path.join(tmp, "EQ2", "logs", "Halls");
  fs.mkdirSync(path.join(tmp, "bin"));
  fs.writeFileSync(path.join(tmp, "bin", "xclip"), `#!/bin/sh\ncat > '${tmp}/clipboard'\n`, { mode: 0o755 });
  v = await startVantorel({
    args: ["-simulate", "-speed", "1000", "-file", path.join(logs, "eq2log_Aldar.txt")],
    env: { PATH: `${path.join(tmp, "bin")}:${process.env.PATH}`, DISPLAY: ":0", WAYLAND_DISPLAY: "" },
  });
  fs.cpSync(path.join(process.env.VANTOREL_TESTDATA, "web/guides"), path.join(v.dir, "timelines"), { recursive: true });
  const res = await fetch(`${v.url}/triggers/guides/reload`, { method: "POST" });
  assert.equal(res.status, 200);
});
after(async () => {
  await v?.stop();
  await browser?.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

const message = (page) => page.locator("#guidePane .guide-message").textContent();

test("share in chat shows its message, writes the share file and copies the command", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(`${v.url}/triggers?file=${encodeURIComponent("zones/vault.md")}`);
    const form = page.locator("#guidePane form.guide-share");
    await form.locator("select[name=to]").selectOption("group");
    await form.locator("button", { hasText: "Share in chat" }).click();
    await until(async () => (await page.locator("#guidePane .guide-message").count()) > 0, "the message");
    assert.equal(await message(page),
      "Use command /do_file_commands vl-share.txt to share (copied to clipboard).");
    assert.equal(fs.readFileSync(path.join(tmp, "clipboard"), "utf8"), "/do_file_commands vl-share.txt");
    const file = fs.readFileSync(path.join(tmp, "EQ2", "vl-share.txt"), "utf8");
    assert.match(file, /^gsay .*~VL1~.*\r\n$/s);
    // The destination picked is the menu's choice from now on.
    assert.equal(await page.locator("#guidePane form.guide-share select[name=to]").inputValue(), "group");

    // A channel name typed by the player comes back as text in the refusal.
    await page.locator("#guidePane form.guide-share select[name=to]").selectOption("channel");
    await page.locator("#guidePane form.guide-share input[name=channel]").fill(HOSTILE);
    await page.locator("#guidePane form.guide-share button").click();
    await until(async () => (await message(page)).startsWith("Couldn't"), "the refusal");
    assert.equal(await message(page),
      `Couldn't share it: "${HOSTILE}" isn't a chat channel's name (letters and digits)`);
    assert.equal(await page.evaluate(() => window.__x), undefined);
  } finally {
    await page.close();
  }
});
