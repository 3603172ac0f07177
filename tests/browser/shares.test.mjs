// Shares from other players' chat, as the dashboard shows them: a notice
// on every open page for each outcome, the Triggers link's inbox badge,
// and what the program keeps on disk.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, recordTexts, startVantorel, until } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const testdata = process.env.VANTOREL_TESTDATA;
const SENDER = `${HOSTILE} 'Q' "R" & Co`;

// nowLines gives the fixture's lines moved to the present, a second of
// the log kept a second: the live reader ends fights by the clock.
function nowLines(file) {
  const lines = fs.readFileSync(path.join(testdata, file), "utf8").split("\n").filter((l) => l);
  const first = Number(/^\((\d+)\)/.exec(lines[0])[1]);
  const start = Math.floor(Date.now() / 1000);
  const days = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const two = (n) => String(n).padStart(2, "0");
  return lines
    .map((l) => {
      const [, unix, rest] = /^\((\d+)\)\[[^\]]*\](.*)$/.exec(l);
      const t = start + (Number(unix) - first);
      const d = new Date(t * 1000);
      const date = `${days[d.getUTCDay()]} ${months[d.getUTCMonth()]} ${two(d.getUTCDate())} ${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())} ${d.getUTCFullYear()}`;
      return `(${t})[${date}]${rest}\n`;
    })
    .join("");
}

test("shares in chat: notices as text, the inbox badge, the inbox file and shared.md after the fight", async () => {
  const v = await startVantorel({
    log: "web/shares.txt",
    args: ["-live", "-file", "eq2log_Kaelis.txt"],
    dirs: ["timelines"],
    config: { trigger_sharing: { trusted: ["Alice"] } },
  });
  const pages = [];
  try {
    for (const where of ["/live", "/encounters"]) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      await page.goto(`${v.url}${where}`);
      await until(() => page.evaluate(() => document.getElementById("statusConn").classList.contains("connected")), "the socket");
      pages.push(page);
    }
    const notices = await Promise.all(pages.map((p) => recordTexts(p, ".share-notice-text")));
    // The live reader reads from the end: the fixture's lines come now.
    fs.appendFileSync(path.join(v.dir, "eq2log_Kaelis.txt"), nowLines("web/shares.txt"));

    const want = [
      "Alice shared the guide “Halls of Fate”. Added (trusted).",
      `${SENDER} shared “${HOSTILE} 'Q' "R" & Co” in raid.`,
      "Alice shared “Run”. Added when the fight ends (trusted).",
      `${SENDER} shared a guide in raid, but it arrived damaged.`,
      "Alice shared “Run”. Added (trusted).",
    ];
    for (const seen of notices) {
      await until(async () => (await seen()).length >= want.length, "every notice");
      assert.deepEqual([...(await seen())].sort(), [...want].sort());
    }

    // The badge counts what waits: the hostile sender's trigger and
    // damaged guide.
    const badge = (page) => page.locator("[data-inbox-count]").first().textContent();
    for (const page of pages) await until(async () => (await badge(page)) === "2", "the badge");

    const inbox = JSON.parse(fs.readFileSync(path.join(v.dir, "trigger_inbox.json"), "utf8"));
    assert.equal(inbox.length, 2);
    assert.deepEqual(inbox.map((o) => o.from), [SENDER, SENDER]);
    assert.equal(inbox[0].trigger.name, `${HOSTILE} 'Q' "R" & Co`);
    assert.equal(inbox[1].guide.damaged, "Part 2 of 2 never came.");

    const shared = fs.readFileSync(path.join(v.dir, "timelines", "shared.md"), "utf8");
    assert.match(shared, /### Run\nShared by Alice in mychan chat, /);
    assert.match(fs.readFileSync(path.join(v.dir, "timelines", "zones", "Halls of Fate.md"), "utf8"), /from=Alice/);

    for (const page of pages) {
      assert.equal(await page.evaluate(() => window.__x), undefined);
      assert.equal(await page.locator("#shareNotices img").count(), 0);
    }
  } finally {
    for (const page of pages) await page.close();
    await v.stop();
  }
});
