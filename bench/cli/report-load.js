#!/usr/bin/env node
// How long headless Chromium takes to show a varnock-cli report page whole:
// from the start of its loading to the frame after its script has drawn
// every chart. Prints the median of RUNS loads in milliseconds.
//
//   node report-load.js PAGE.html [RUNS]

"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { createRequire } = require("node:module");

const page = path.resolve(process.argv[2]);
const runs = Number(process.argv[3] || 5);
const web = path.join(__dirname, "..", "..", "cli", "web");
const puppeteer = createRequire(path.join(web, "package.json"))("puppeteer-core");

(async () => {
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), "varnock-chromium-")),
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const times = [];
  let charts = 0;
  for (let i = 0; i < runs; i++) {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1280, height: 900 });
    const start = Date.now();
    await tab.goto("file://" + page, { waitUntil: "load" });
    charts = await tab.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => resolve(window.varnockReport.charts.length))));
    times.push(Date.now() - start);
    await tab.close();
  }
  await browser.close();
  times.sort((a, b) => a - b);
  console.log(times[Math.floor(times.length / 2)] + " " + charts);
})();
