// The Triggers page's inbox and sharing tabs: the cards of the offers a
// simulated log shares (a hostile sender's among them, which stay text),
// their buttons, and the count badge following each action; the sharing
// settings saved and shown back.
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

const SENDER = `${HOSTILE} 'Q' "R" & Co`;

async function openTab(v, tab) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on("dialog", (d) => d.accept());
  await page.goto(`${v.url}/triggers?tab=${tab}`);
  await until(() => page.evaluate(() => document.getElementById("statusConn").classList.contains("connected")), "the socket");
  return page;
}

const badge = (page) =>
  page.evaluate(() => {
    const b = document.querySelector(".trig-tabs [data-inbox-count]");
    return b.hidden ? "hidden" : b.textContent;
  });
const buttons = (card) => card.locator(".share-actions button").allTextContents();
const message = (page) => page.locator("#triggerInbox [role=status]").textContent();

test("the inbox's cards and badge follow the shares and the buttons", async () => {
  const v = await startVantorel({
    log: "web/shares.txt",
    args: ["-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt"],
    dirs: ["timelines"],
  });
  try {
    // Every share waits: nobody is trusted.
    await until(() => fs.existsSync(path.join(v.dir, "trigger_inbox.json")) &&
      JSON.parse(fs.readFileSync(path.join(v.dir, "trigger_inbox.json"), "utf8")).length === 4, "four offers");
    const page = await openTab(v, "inbox");
    await until(async () => (await page.locator("li.share-offer").count()) === 4, "the cards");
    assert.equal(await badge(page), "4");

    const from = (who) => page.locator("li.share-offer", { has: page.locator(".share-from", { hasText: who }) });
    const trigger = from(SENDER).filter({ hasNot: page.locator(".guide-err") });
    const damaged = from(SENDER).filter({ has: page.locator(".guide-err") });
    assert.equal(await trigger.locator(".share-name").textContent(), SENDER);
    assert.deepEqual(await buttons(trigger), ["Accept", "Reject", `Always accept from ${SENDER}`, `Block ${SENDER}`]);
    assert.deepEqual(await buttons(damaged), ["Reject", `Block ${SENDER}`]);
    const guide = from("Alice").filter({ hasText: "Guide: Halls of Fate" });
    assert.deepEqual(await buttons(guide), ["Install", "Reject", "Always accept from Alice", "Block Alice"]);

    await trigger.getByRole("button", { name: "Accept", exact: true }).click();
    // The badge follows the engine's change event, which can come before
    // the button's own answer: wait for both.
    await until(async () => (await badge(page)) === "3", "the badge after accepting");
    await until(async () => (await message(page)) === `Added ${SENDER} to shared.md.`, "the answer to accepting");
    assert.match(fs.readFileSync(path.join(v.dir, "timelines", "shared.md"), "utf8"), /onerror=window.__x=1/);

    await damaged.getByRole("button", { name: `Block ${SENDER}` }).click();
    await until(async () => (await badge(page)) === "2", "the badge after blocking");
    await until(async () => (await message(page)) === `Blocked ${SENDER}; rejected 1 share.`, "the answer to blocking");

    await page.getByRole("button", { name: "Reject all" }).click();
    await until(async () => (await badge(page)) === "hidden", "the badge hidden");
    await until(async () => (await message(page)) === "Inbox cleared.", "the answer to clearing");
    assert.equal(await page.locator("#triggerInbox h2").textContent(), "No shared triggers waiting");

    const config = JSON.parse(fs.readFileSync(path.join(v.dir, "config.json"), "utf8"));
    assert.deepEqual(config.trigger_sharing, { blocked: [SENDER] });
    assert.equal(await page.evaluate(() => window.__x), undefined);
    assert.equal(await page.locator("#page img").count(), 0);
    await page.close();

    // The blocked sender shows on the sharing tab, as text.
    const sharing = await openTab(v, "sharing");
    await until(async () => (await sharing.locator("textarea[name=blocked]").count()) === 1, "the sharing form");
    assert.equal(await sharing.locator("textarea[name=blocked]").inputValue(), SENDER);
    await sharing.fill("textarea[name=trusted]", "Alice\nalice; Bob");
    await sharing.check("input[name=to][value=channel]");
    await sharing.fill("input[name=channel]", "MyChan");
    await sharing.getByRole("button", { name: "Save" }).click();
    await until(async () => (await sharing.locator("#triggerSharing .badge-ok").count()) === 1, "Saved");
    assert.equal(await sharing.locator("textarea[name=trusted]").inputValue(), "Alice\nBob");
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(v.dir, "config.json"), "utf8")).trigger_sharing, {
      trusted: ["Alice", "Bob"],
      blocked: [SENDER],
      share_to: "MyChan",
    });
    assert.equal(await sharing.evaluate(() => window.__x), undefined);
    await sharing.close();
  } finally {
    await v.stop();
  }
});
