#!/usr/bin/env node
// The screenshot of scripts/report-screenshot.sh: PAGE.html opened in
// headless Chromium (puppeteer-core from cli/web), the signals in view.
//
//   node report-screenshot.js PAGE.html OUTPUT.png

"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { createRequire } = require("node:module");

const [page, out] = process.argv.slice(2).map((p) => path.resolve(p));
const puppeteer = createRequire(path.join(__dirname, "..", "cli", "web", "package.json"))("puppeteer-core");

(async () => {
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), "varnock-chromium-")),
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1280, height: 1000 });
  await tab.goto("file://" + page, { waitUntil: "load" });
  await tab.evaluate(() => document.getElementById("signals").scrollIntoView());
  // The cursor over the first signal chart, where it shows every value.
  const box = await tab.evaluate(() => {
    const chart = window.varnockReport.charts.find((c) => c.kind === "signal");
    const r = chart.plot.over.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  await tab.mouse.move(box.x + box.w * 0.2, box.y + box.h / 2);
  await tab.mouse.down();
  await tab.mouse.move(box.x + box.w * 0.6, box.y + box.h / 2, { steps: 5 });
  await tab.mouse.up();
  await tab.mouse.move(box.x + box.w * 0.4, box.y + box.h / 2);
  await tab.screenshot({ path: out });
  await browser.close();
})();
