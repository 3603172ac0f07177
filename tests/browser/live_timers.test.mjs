// A timer started between pulls on the Live page: the Timers panel of the
// default Fight set waits for combat, so the floating timer card shows it;
// a Timers panel that shows out of combat holds it instead of the card.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, settled, startVantorel, until } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const cases = [
  { name: "the default panels", config: {}, card: true },
  {
    name: "a Timers panel shown out of combat",
    config: { live_panels: [{ kind: "hud", mode: "dps" }, { kind: "hud", mode: "timers", out_of_combat: true }] },
    card: false,
  },
];

for (const c of cases) {
  test(`a timer started between pulls shows on the Live page, with ${c.name}`, async () => {
    const v = await startVantorel({
      log: "web/hostile.txt",
      args: ["-simulate", "-speed", "1000", "-file", "eq2log_Kaelis.txt"],
      config: c.config,
    });
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      await until(async () => {
        const view = await (await fetch(`${v.url}/api/live/view`)).json();
        return view.title && !view.active;
      }, "the log's fights to end");
      await page.goto(`${v.url}/live`);
      await page.locator("#livePanels .lpanel-mode-timers").waitFor({ state: "attached" });
      assert.equal(await page.getAttribute('[data-live-set="fight"]', "aria-pressed"), "true");

      const res = await fetch(`${v.url}/triggers/quick/test`, {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: "name=Ward+of+Ages&seconds=300",
      });
      assert.match(await res.text(), /Started Ward of Ages/);

      const card = page.locator("#alertTimers .timer-card", { hasText: "Ward of Ages" });
      const panel = page.locator("#livePanels .lpanel-mode-timers");
      if (c.card) {
        await until(() => card.isVisible(), "the floating timer card");
        assert.equal(await panel.isVisible(), false);
      } else {
        await until(async () => (await panel.isVisible()) && (await panel.textContent()).includes("Ward of Ages"),
          "the Timers panel holding the timer");
        assert.equal(await card.isVisible(), false);
      }
      // Dismissed, it leaves both. The panel redraws its rows as the timer
      // ticks, so a click can land on a row just replaced: click again
      // until the timer has gone.
      const dismiss = page.locator(c.card ? "#alertTimers .timer-dismiss" : "#livePanels .lt-dismiss").first();
      await settled(page);
      await until(async () => {
        if (await dismiss.isVisible()) await dismiss.click({ timeout: 2000 }).catch(() => {});
        return !(await card.isVisible()) && !((await panel.textContent()) || "").includes("Ward of Ages");
      }, "the timer gone");
    } finally {
      await page.close();
      await v.stop();
    }
  });
}
