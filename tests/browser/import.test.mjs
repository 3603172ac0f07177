// The log import, the waiting banner and the log folder forms in a real
// browser: the dialog's progress and counters, a second import of the same
// log, the banner going once a log is written, outside text (a folder's
// name, the hostile log's names, a picked path) staying text wherever it
// lands, and Browse with the desktop's file dialog on a private Xvfb.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { HOSTILE, launchBrowser, settled, startVantorel, until } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// importThroughDialog opens the dialog on the Encounters page, picks the
// log of that name and imports it; it resolves once the import finished.
async function importThroughDialog(page, url, name) {
  await page.goto(`${url}/encounters`);
  await page.getByRole("button", { name: "Import log" }).click();
  const dialog = page.locator("#importModal");
  await dialog.getByText("Import a log").waitFor();
  await settled(page);
  await dialog.locator("label.import-log", { hasText: name }).locator("input[type=radio]").check();
  await dialog.getByRole("button", { name: "Import", exact: true }).click();
  await dialog.locator(".import-progress progress").waitFor();
  await dialog.getByText(/^Finished importing /).waitFor();
  await settled(page);
  return dialog;
}

test("a log imported through the dialog, then again", async () => {
  const v = await startVantorel({ log: "app/sample.txt", args: ["-live"], config: { log_directory: "." } });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const dialog = await importThroughDialog(page, v.url, "eq2log_Kaelis.txt");
    // This copy has no file dialog: no Browse button.
    assert.equal(await page.getByRole("button", { name: "Browse…" }).count(), 0);
    const counts = await dialog.locator(".import-counts").innerText();
    assert.match(counts, /Fights found\s*6/);
    assert.match(counts, /Added\s*6/);
    assert.match(counts, /Already had\s*0/);
    await dialog.getByRole("link", { name: "Show imported fights" }).click();
    await until(async () => (await page.locator("#modalContainer").innerHTML()) === "", "the dialog to close");
    await page.locator(".enc-import-file", { hasText: "eq2log_Kaelis.txt" }).waitFor();
    assert.match(page.url(), /\/encounters\?session=import-[^&]+&view=session$/);

    const again = await importThroughDialog(page, v.url, "eq2log_Kaelis.txt");
    const second = await again.locator(".import-counts").innerText();
    assert.match(second, /Added\s*0/);
    assert.match(second, /Already had\s*6/);
    assert.equal(await again.getByText("Show imported fights").count(), 0);
    await page.close();
  } finally {
    await v.stop();
  }
});

// startXvfb starts a private X server and resolves with its display.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let number = "";
    proc.on("error", () => reject(new Error("Xvfb is missing; scripts/setup installs it")));
    proc.stdio[3].on("data", (d) => {
      number += d;
      if (number.includes("\n")) resolve({ display: `:${number.trim()}`, stop: () => proc.kill("SIGTERM") });
    });
  });
}

test("Browse opens the desktop's file dialog and fills the path in", async () => {
  const x = await startXvfb();
  const entryDir = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-entry-"));
  const entry = path.join(entryDir, "entry");
  const v = await startVantorel({
    log: "app/sample.txt",
    args: ["-live"],
    config: { log_directory: "." },
    env: {
      VANTOREL_UI: "x11",
      DISPLAY: x.display,
      NO_AT_BRIDGE: "1",
      ASAN_OPTIONS: "detect_leaks=0",
      VANTOREL_UI_TEST_ENTRY: entry,
    },
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${v.url}/encounters`);
    await page.getByRole("button", { name: "Import log" }).click();
    const dialog = page.locator("#importModal");
    await dialog.getByText("Import a log").waitFor();
    await settled(page);
    await dialog.getByRole("button", { name: "Browse…" }).click();
    // The dialog is up on the desktop; the test answers it as the user.
    const title = "Choose an EQ2 log to import";
    await until(
      async () =>
        spawnSync("xdotool", ["search", "--name", title], { env: { ...process.env, DISPLAY: x.display } }).status === 0,
      "the file dialog",
    );
    const picked = `/srv/eq2 "logs" & ${HOSTILE}.txt`;
    fs.writeFileSync(entry, `dialog ${picked}\n`);
    await until(async () => (await page.locator("#importOther").inputValue()) === picked, "the picked path");
    assert.equal(await page.evaluate(() => window.__x), undefined);
    await page.screenshot({ path: "import-browse.png" });
    await page.close();
  } finally {
    await v.stop();
    x.stop();
    fs.rmSync(entryDir, { recursive: true, force: true });
  }
});

test("the banner waits for a log file", async () => {
  const v = await startVantorel({ args: ["-live"], config: { log_directory: "logs" }, dirs: ["logs"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${v.url}/live`);
    const banner = page.locator("#setupBanner");
    await banner.getByText("Waiting for an EQ2 log file.").waitFor();
    assert.match(await banner.innerText(), /type \/log in game to start logging/);
    assert.equal(await banner.getByRole("link", { name: "Set the logs folder" }).getAttribute("href"), "/settings");
    fs.writeFileSync(
      path.join(v.dir, "logs", "eq2log_Bryn.txt"),
      "(1734202800)[Sat Dec 14 19:00:00 2024] You have entered Qeynos.\n",
    );
    await until(async () => (await banner.innerText()).trim() === "", "the banner to go");
    await page.close();
  } finally {
    await v.stop();
  }
});

test("outside names stay text in the banner, the forms, the dialog and the tree", async () => {
  const folder = `logs ${HOSTILE} "q" 'a' &`;
  const v = await startVantorel({ args: ["-live"], config: { log_directory: folder }, dirs: [folder] });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${v.url}/settings`);
    const banner = page.locator("#setupBanner");
    await banner.getByText("Waiting for an EQ2 log file.").waitFor();
    assert.ok((await banner.innerText()).includes(folder));
    assert.equal(await page.locator("#logDirectory").inputValue(), folder);
    assert.ok((await page.locator("#logSettings").innerText()).includes("EQ2 logs"));

    // A save keeps the name as typed.
    await page.locator("#logSettings").getByRole("button", { name: "Save folders" }).click();
    await page.locator("#logSettings .badge-ok").waitFor();
    assert.equal(await page.locator("#logDirectory").inputValue(), folder);

    fs.copyFileSync(
      path.join(process.env.VANTOREL_TESTDATA, "web", "hostile.txt"),
      path.join(v.dir, folder, "eq2log_Kaelis.txt"),
    );
    await until(async () => (await banner.innerText()).trim() === "", "the banner to go");
    const dialog = await importThroughDialog(page, v.url, "eq2log_Kaelis.txt");
    assert.match(await dialog.locator(".import-counts").innerText(), /Added\s*[1-9]/);
    await dialog.getByRole("link", { name: "Show imported fights" }).click();
    const tree = page.locator(".enc-tree");
    await until(async () => (await tree.innerText()).includes(HOSTILE), "the hostile names in the tree");
    assert.equal(await page.locator("img[src=x]").count(), 0);
    assert.equal(await page.evaluate(() => window.__x), undefined);
    await page.close();
  } finally {
    await v.stop();
  }
});
