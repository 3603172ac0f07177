// The Live page in a real browser, over the hostile fixture log.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, startVantorel, until, watchSocket } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("the Live page shows the layout, outside text as text, and fight ends on its socket", async () => {
  const v = await startVantorel({ log: "web/hostile.txt", args: ["-simulate", "-speed", "5", "-file", "eq2log_Kaelis.txt"] });
  try {
    const page = await browser.newPage();
    const messages = watchSocket(page);
    await page.goto(`${v.url}/live`);
    assert.equal(await page.title(), "Live · Vantorel");
    assert.equal(await page.getAttribute('nav a[href="/live"]', "aria-current"), "page");
    assert.equal(await page.textContent("#statusMode"), "Simulating 5×");
    await until(() => page.evaluate(() => document.getElementById("statusConn").classList.contains("connected")), "the socket");
    // The replay's first line enters the zone (on a loaded machine perhaps
    // only after the page opened): the status bar has it as text.
    await until(async () => (await page.textContent("#statusZone")).includes(HOSTILE), "the zone in the status bar");
    // A fight ends: the socket gets "status", and the bar leaves combat.
    // A loaded machine may connect only once the second fight has begun,
    // so wait for whichever fight's end the socket sees first.
    const ended = (m) => m.action === "status" && m.data.totalEncounters >= 1 && m.data.isCombatActive === false;
    await until(() => messages.some(ended), "a status after a fight");
    await until(async () => (await page.textContent("#statusCombat")) === "Out of combat", "the bar out of combat");
    assert.ok((await page.textContent("#statusZone")).includes(HOSTILE));
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.equal(await page.locator("img").count(), 0);
    await page.close();
  } finally {
    await v.stop();
  }
});

test("a live start with no log waits for one and opens the dashboard", async () => {
  const bin = fs.mkdtempSync(path.join(process.env.VANTOREL_BROWSER_TMP || "/tmp", "bin-"));
  const opened = path.join(bin, "opened.txt");
  // A stand-in for the desktop's opener records what it was asked to open.
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\necho "$1" >> "${opened}"\n`, { mode: 0o755 });
  const v = await startVantorel({
    args: ["-live"],
    config: { log_directory: "logs" },
    dirs: ["logs"],
    env: { PATH: `${bin}:${process.env.PATH}` },
  });
  try {
    const res = await fetch(`${v.url}/api/status`);
    assert.equal(res.status, 200);
    assert.equal(
      await res.text(),
      '{"app":"Vantorel","version":"dev","inboxCount":0,"mode":"Waiting for log","playerName":"",' +
        '"currentZone":"Unknown Zone","classNote":"Vantorel doesn\'t know your class yet, so class guides wait. ' +
        'Click to say it, or it\'s learned from your spells in a fight.","isCombatActive":false,' +
        '"totalEncounters":0,"connectedClients":0}\n',
    );
    await until(() => fs.existsSync(opened), "the browser to be opened");
    assert.equal(fs.readFileSync(opened, "utf8"), `http://localhost:${v.port}\n`);
    const page = await browser.newPage();
    await page.goto(`${v.url}/live`);
    assert.equal(await page.textContent("#statusMode"), "Waiting for log");
    assert.equal(await page.evaluate(() => window.__x), undefined);
    await page.close();
  } finally {
    await v.stop();
    fs.rmSync(bin, { recursive: true, force: true });
  }
});
