// Bytes a browser moves for a fight's page: a first visit with an empty
// cache, then a second visit in the same browser, and the fight's log with
// and without gzip.
//
//   VANTOREL_PROGRAM=build-rel/src/app/vantorel VANTOREL_TESTDATA=testdata \
//   VANTOREL_BROWSER_TMP=build-rel/visit-tmp NODE_PATH=node_modules \
//     node bench/page_visit.mjs
//
// The program replays the bundled sample night; the bytes counted are what
// came over the wire (headers and bodies, compressed where they were).
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, startVantorel, until } from "../tests/browser/harness.mjs";

const v = await startVantorel({ log: "app/sample.txt", args: ["-simulate", "-speed", "50", "-file", "eq2log_Kaelis.txt"] });
const browser = await launchBrowser();
try {
  const sessions = path.join(v.dir, "data", "sessions");
  await until(async () => (await (await fetch(`${v.url}/api/status`)).json()).totalEncounters >= 1, "a saved fight");
  await until(async () => fs.existsSync(sessions) && fs.readdirSync(sessions).length > 0, "the session folder");
  const fight = `/encounters/${fs.readdirSync(sessions)[0]}/1`;
  await until(async () => (await fetch(`${v.url}${fight}`)).status === 200, "the saved fight's page");

  const context = await browser.newContext();
  // visit opens the page in a new tab and sums the bytes of every answer.
  async function visit() {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    let bytes = 0;
    const statuses = {};
    cdp.on("Network.responseReceived", (e) => {
      statuses[e.response.status] = (statuses[e.response.status] || 0) + 1;
    });
    cdp.on("Network.loadingFinished", (e) => (bytes += e.encodedDataLength));
    await page.goto(`${v.url}${fight}`, { waitUntil: "networkidle" });
    await page.close();
    return { bytes, statuses };
  }
  const first = await visit();
  const second = await visit();
  const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
  console.log(`first visit:  ${kb(first.bytes)}  answers by status ${JSON.stringify(first.statuses)}`);
  console.log(`second visit: ${kb(second.bytes)}  answers by status ${JSON.stringify(second.statuses)}`);

  const log = async (headers) => {
    const r = await fetch(`${v.url}${fight}/log`, { headers });
    const body = Buffer.from(await r.arrayBuffer());
    return `${r.status} ${r.headers.get("content-encoding") || "identity"} ${kb(body.length)}`;
  };
  // Node's fetch unpacks gzip itself: ask for the raw bytes through a
  // header it doesn't add, and count what came.
  console.log(`fight log, identity: ${await log({ "Accept-Encoding": "identity" })}`);
  const raw = await new Promise((resolve, reject) => {
    import("node:http").then(({ default: http }) => {
      http
        .get(`${v.url}${fight}/log`, { headers: { "Accept-Encoding": "gzip" } }, (res) => {
          let n = 0;
          res.on("data", (d) => (n += d.length));
          res.on("end", () => resolve(`${res.statusCode} ${res.headers["content-encoding"] || "identity"} ${kb(n)}`));
        })
        .on("error", reject);
    });
  });
  console.log(`fight log, gzip:     ${raw}`);
} finally {
  await browser.close();
  await v.stop();
}
