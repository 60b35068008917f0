#!/usr/bin/env node
// varnock-cli report's pages opened in headless Chromium (Debian's
// chromium, driven by puppeteer-core from cli/web): the real truck log
// without a DBC, with the scaled one and with Debian's J1939 DBC, and the
// inputs that go wrong. Each page must load with no console error, no
// uncaught exception and no request for anything; every chart must draw;
// the tables must hold the rows `summary --json`, `nodes --json` and
// `dtcs --json` give; zooming one chart must move every chart; the signal
// series must hold, bucket by bucket, the first, smallest, largest and last
// value of `signals --json`.
//
//   node ReportBrowserTest.js PROGRAM DATA_DIR WEB_DIR
//
// Exits 77 (skipped) where Chromium is not installed.

"use strict";

const assert = require("node:assert/strict");
const { execFileSync, spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { createRequire } = require("node:module");
const { test, after } = require("node:test");

const [PROGRAM, DATA, WEB] = process.argv.slice(2).map((p) => path.resolve(p));
const CHROMIUM = "/usr/bin/chromium";
const J1939_DBC = "/usr/lib/python3/dist-packages/canmatrix/j1939.dbc";
if (!fs.existsSync(CHROMIUM)) {
  console.log("skipped: no " + CHROMIUM);
  process.exit(77);
}
const puppeteer = createRequire(path.join(WEB, "package.json"))("puppeteer-core");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "varnock-report-"));
const TRUCK = path.join(DATA, "truck.log");

function run(args, input) {
  const result = spawnSync(PROGRAM, args, { input: input, maxBuffer: 1 << 30 });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr.toString() };
}
function jsonLines(args) {
  return execFileSync(PROGRAM, args, { maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "ignore"] }).toString()
    .split("\n").filter((l) => l).map((l) => JSON.parse(l));
}
function page(name, args) {
  const file = path.join(work, name + ".html");
  const result = run(["report", ...args, "-o", file]);
  assert.equal(result.status, 0, result.stderr);
  // Only what `signals` says too: the DBC's own warnings, values beyond a
  // frame's data.
  const dbc = args.indexOf("--dbc") >= 0 ? args[args.indexOf("--dbc") + 1] : null;
  const rest = result.stderr.split("\n").filter((l) => !(dbc && l.startsWith("varnock-cli: " + dbc + ":")));
  assert.match(rest.join("\n"), /^(varnock-cli: \d+ signal values not decoded: .*\n)?$/);
  return file;
}

let browser;
async function open(file, scheme) {
  if (!browser) {
    browser = await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), "varnock-chromium-")),
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
  }
  const tab = await browser.newPage();
  const problems = [];
  tab.on("console", (m) => {
    if (m.type() === "error") problems.push("console error: " + m.text());
  });
  tab.on("pageerror", (e) => problems.push("exception: " + e.message));
  tab.on("request", (r) => {
    if (r.url() !== "file://" + file) problems.push("request: " + r.url());
  });
  await tab.setViewport({ width: 1280, height: 900 });
  if (scheme) await tab.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
  await tab.goto("file://" + file, { waitUntil: "load" });
  await tab.waitForFunction(() => window.varnockReport !== undefined);
  return { tab, problems };
}
after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Each chart's series must have drawn pixels in its plot: the plot area
// with every series shown and with all hidden must differ.
async function chartsDrew(tab) {
  // uPlot draws what a change asks for once the script's task is done.
  return tab.evaluate(async () => {
    const drawn = () => new Promise((resolve) => setTimeout(resolve, 0));
    const results = [];
    for (const c of window.varnockReport.charts) {
      const u = c.plot;
      const { left, top, width, height } = u.bbox;
      const grab = () => u.ctx.getImageData(left, top, Math.max(1, width), Math.max(1, height)).data;
      const shown = grab();
      for (let i = 1; i < u.series.length; i++) u.setSeries(i, { show: false });
      await drawn();
      const hidden = grab();
      for (let i = 1; i < u.series.length; i++) u.setSeries(i, { show: true });
      await drawn();
      let differ = 0;
      for (let i = 0; i < shown.length; i += 4) {
        if (shown[i] !== hidden[i] || shown[i + 1] !== hidden[i + 1] || shown[i + 2] !== hidden[i + 2] ||
            shown[i + 3] !== hidden[i + 3]) differ++;
      }
      results.push({ title: c.title, kind: c.kind, pixels: differ });
    }
    return results;
  });
}

async function tableRows(tab, id) {
  return tab.evaluate((id) => {
    const table = document.getElementById(id);
    if (!table) return null;
    const heads = Array.from(table.tHead.rows[0].cells).map((c) => c.textContent);
    return { heads, rows: Array.from(table.tBodies[0].rows).map((r) => Array.from(r.cells).map((c) => c.textContent)) };
  }, id);
}

// The page's rows are the subcommand's, in its order, and its table shows
// them all, each key's value in its column.
async function checkTable(tab, data, key, id, args) {
  const expected = jsonLines(args);
  assert.deepEqual(data[key], expected, key + " rows differ from " + args.join(" "));
  const shown = await tableRows(tab, id);
  assert.equal(shown.rows.length, expected.length, id + " shows every row");
  for (const column of ["sa", "pgn", "spn", "frames"]) {
    const at = shown.heads.indexOf(column);
    if (at < 0) continue;
    assert.deepEqual(shown.rows.map((r) => r[at]), expected.map((r) => String(r[column])), id + " column " + column);
  }
}

// The buckets of `signals --json`'s values, per series, as the page makes them.
function expectedBuckets(data, signalRows) {
  const origin = data.times.origin;
  const level = data.grid.level;
  const series = new Map();
  for (const row of signalRows) {
    const key = [row.message, row.signal, row.iface, row.sa].join("/");
    if (!series.has(key)) series.set(key, { values: [], buckets: new Map() });
    const s = series.get(key);
    s.values.push(row.status === "ok" ? row.value : row.status);
    if (row.seconds === null) continue;
    const k = Math.floor((row.seconds - origin) * Math.pow(2, -level));
    if (!s.buckets.has(k)) s.buckets.set(k, []);
    if (row.value !== null) s.buckets.get(k).push(row.value);
  }
  return series;
}

function checkSignals(data, signalRows) {
  const expected = expectedBuckets(data, signalRows);
  let compared = 0;
  const plotted = new Set();
  for (const chart of data.charts) {
    for (const s of chart.series) {
      const key = [chart.message, s.signal, s.iface, s.sa].join("/");
      plotted.add(key);
      const want = expected.get(key);
      assert.ok(want, "no signals rows for " + key);
      assert.equal(s.samples, want.values.length, key + " samples");
      const ks = Array.from(want.buckets.keys()).sort((a, b) => a - b);
      assert.deepEqual(s.k, ks, key + " buckets");
      s.k.forEach((k, i) => {
        const values = want.buckets.get(k);
        const v = s.v[i];
        if (values.length === 0) {
          assert.equal(v, null, key + " bucket " + k + " has no value");
          return;
        }
        const four = [values[0], Math.min(...values), Math.max(...values), values[values.length - 1]];
        if (typeof v === "number") {
          assert.deepEqual([v, v, v, v], four, key + " bucket " + k);
        } else {
          assert.deepEqual(v, four, key + " bucket " + k);
        }
        compared++;
      });
    }
  }
  // Every signal of the DBC that the log carries is plotted or listed as
  // constant, and a constant one has one value throughout.
  const constants = new Map(data.constants.map((c) => [[c.message, c.signal, c.iface, c.sa].join("/"), c]));
  for (const [key, s] of expected) {
    if (plotted.has(key)) {
      assert.ok(new Set(s.values).size > 1, key + " is plotted but never changes");
      continue;
    }
    const c = constants.get(key);
    assert.ok(c, key + " is neither plotted nor listed as constant");
    assert.equal(new Set(s.values).size, 1, key + " is listed as constant but changes");
    assert.equal(c.status === "ok" ? c.value : c.status, s.values[0], key + " constant value");
    assert.equal(c.samples, s.values.length);
  }
  assert.equal(plotted.size + constants.size, expected.size);
  return compared;
}

async function checkZoom(tab) {
  const before = await tab.evaluate(() => window.varnockReport.charts.map((c) => [c.plot.scales.x.min, c.plot.scales.x.max]));
  // A drag across the middle of the first chart's plot, as a person zooms.
  const box = await tab.evaluate(() => {
    const over = window.varnockReport.charts[0].plot.over;
    over.scrollIntoView();
    const r = over.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  await tab.mouse.move(box.x + box.w * 0.3, box.y + box.h / 2);
  await tab.mouse.down();
  await tab.mouse.move(box.x + box.w * 0.5, box.y + box.h / 2, { steps: 5 });
  await tab.mouse.up();
  const zoomed = await tab.evaluate(() => window.varnockReport.charts.map((c) => [c.plot.scales.x.min, c.plot.scales.x.max]));
  for (let i = 0; i < zoomed.length; i++) {
    assert.notDeepEqual(zoomed[i], before[i], "chart " + i + " did not follow the zoom");
    assert.deepEqual(zoomed[i], zoomed[0], "chart " + i + " shows another range");
  }
  assert.ok(zoomed[0][1] - zoomed[0][0] < (before[0][1] - before[0][0]) * 0.5);
  // A double-click shows the whole log on every chart again.
  await tab.mouse.click(box.x + box.w * 0.5, box.y + box.h / 2, { clickCount: 2 });
  const reset = await tab.evaluate(() => window.varnockReport.charts.map((c) => [c.plot.scales.x.min, c.plot.scales.x.max]));
  assert.deepEqual(reset, before);
}

async function checkPage(file, options) {
  assert.ok(fs.statSync(file).size < 10 * 1000 * 1000, "page over 10 MB");
  const { tab, problems } = await open(file);
  const data = await tab.evaluate(() => window.varnockReport.data);
  const drew = await chartsDrew(tab);
  for (const d of drew) assert.ok(d.pixels > 0, "chart " + d.title + " drew nothing");
  if (options.args) {
    await checkTable(tab, data, "summary", "summary-table", ["summary", "--json", ...options.args]);
    await checkTable(tab, data, "nodes", "nodes-table", ["nodes", "--json", ...options.args]);
    await checkTable(tab, data, "dtcs", "dtcs-table", ["dtcs", "--json", ...options.args]);
  }
  if (drew.length > 1) await checkZoom(tab);
  // A chart saved as PNG.
  if (drew.length > 0) {
    const saved = await tab.evaluate(() => new Promise((resolve) => {
      URL.createObjectURL = (blob) => { resolve({ type: blob.type, size: blob.size }); return "blob:none"; };
      HTMLAnchorElement.prototype.click = function () {};
      document.querySelector("button.save").click();
    }));
    assert.equal(saved.type, "image/png");
    assert.ok(saved.size > 1000);
  }
  await tab.close();
  assert.deepEqual(problems, []);
  return { data, drew };
}

test("the truck log without a DBC", async () => {
  const file = page("plain", [TRUCK]);
  const { data, drew } = await checkPage(file, { args: [TRUCK] });
  assert.equal(data.dbc, null);
  assert.deepEqual(drew.map((d) => d.kind), ["load", "load", "heard", "faults"]);
  assert.ok(data.summary.length > 10 && data.nodes.length > 3 && data.dtcs.length > 0);
  // The page in the dark scheme: dark background, no problem.
  const { tab, problems } = await open(file, "dark");
  const background = await tab.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, "rgb(15, 20, 25)");
  const tables = await tab.evaluate(() => Array.from(document.querySelectorAll(".table-box table")).map((t) => [
    t.caption && t.caption.textContent, t.querySelectorAll("th[scope=col]").length]));
  assert.ok(tables.length >= 6 && tables.every(([caption, heads]) => caption && heads > 0),
    "every table has a caption and headings");
  // Typing in a table's filter keeps the rows that hold the text.
  const kept = await tab.evaluate(() => {
    const input = document.querySelector("#traffic input[type=search]");
    input.value = "EEC1";
    input.dispatchEvent(new Event("input"));
    return Array.from(document.querySelectorAll("#summary-table tbody tr")).filter((r) => !r.hidden).map((r) => r.textContent);
  });
  assert.ok(kept.length >= 1 && kept.every((t) => t.includes("EEC1")));
  await tab.close();
  assert.deepEqual(problems, []);
});

for (const [name, dbc] of [["scaled", path.join(DATA, "truck-scaled.dbc")], ["j1939", J1939_DBC]]) {
  test("the truck log with the " + name + " DBC", { skip: !fs.existsSync(dbc) && "no " + dbc }, async () => {
    const file = page(name, [TRUCK, "--dbc", dbc]);
    const { data, drew } = await checkPage(file, { args: [TRUCK] });
    assert.ok(data.charts.length > 0);
    assert.equal(drew.filter((d) => d.kind === "signal").length, data.charts.length);
    const compared = checkSignals(data, jsonLines(["signals", "--json", "--dbc", dbc, TRUCK]));
    assert.ok(compared > 100, "only " + compared + " buckets compared");
  });
}

test("signals chosen by name, and the chart filter", async () => {
  const dbc = path.join(DATA, "truck-scaled.dbc");
  const file = page("chosen", [TRUCK, "--dbc", dbc, "--signal", "Engine*"]);
  const { tab, problems } = await open(file);
  const data = await tab.evaluate(() => window.varnockReport.data);
  assert.ok(data.charts.length > 0);
  for (const c of data.charts) for (const s of c.series) assert.match(s.signal, /^Engine/);
  const visible = await tab.evaluate(() => {
    const input = document.querySelector("#signals input[type=search]");
    input.value = "no chart has this name";
    input.dispatchEvent(new Event("input"));
    return window.varnockReport.charts.filter((c) => c.kind === "signal" && !c.figure.hidden).length;
  });
  assert.equal(visible, 0);
  await tab.close();
  assert.deepEqual(problems, []);
  checkSignals(data, jsonLines(["signals", "--json", "--dbc", dbc, "--signal", "Engine*", TRUCK]));
});

test("inputs that go wrong give a page or a clear error", async () => {
  const write = (name, text) => {
    const file = path.join(work, name);
    fs.writeFileSync(file, text);
    return file;
  };
  const empty = write("empty.log", "# no frames\n\n");
  const standard = write("standard.log", "(1.000000) can0 123#1122\n(1.010000) can0 7FF#\n(1.020000) can0 123#1133\n");
  const one = write("one.log", "(1634254884.935126) can1 0CF00400#219B9BDD2F000F9B\n");
  const nothing = write("nothing.dbc", 'VERSION ""\n\nBU_:\n\nBO_ 2364540158 Nothing: 8 Vector__XXX\n' +
    ' SG_ Value : 0|8@1+ (1,0) [0|255] "" Vector__XXX\n');
  // One PGN, 200,000 frames, 10 ms apart: the buckets widen many times.
  const many = [];
  for (let i = 0; i < 200000; i++) {
    many.push("(" + (1000 + i / 100).toFixed(6) + ") can0 0CF00400#" + (i % 256).toString(16).toUpperCase().padStart(2, "0") + "FF" + (i % 7 === 0 ? "FF" : "20") + "FFFFFFFFFF");
  }
  const long = write("one-pgn.log", many.join("\n") + "\n");
  const scaled = path.join(DATA, "truck-scaled.dbc");
  for (const [name, args, check] of [
    ["empty", [empty], (d) => assert.equal(d.counts.frames, 0)],
    ["standard", [standard], (d) => assert.equal(d.counts.frames_11bit, 3)],
    ["nothing", [TRUCK, "--dbc", nothing], (d) => {
      assert.equal(d.dbc.matched, 0);
      assert.equal(d.charts.length, 0);
    }],
    ["one", [one, "--dbc", scaled], (d) => {
      assert.equal(d.counts.frames, 1);
      assert.equal(d.times.first_text, "2021-10-14 23:41:24.935 UTC");
    }],
    ["one-pgn", [long, "--dbc", scaled], (d) => {
      assert.equal(d.summary.length, 1);
      assert.ok(d.grid.high - d.grid.low < 2048);
      assert.ok(d.charts.length > 0);
    }],
  ]) {
    const file = page(name, args);
    const { data } = await checkPage(file, {});
    check(data);
  }
  // A path that cannot be written: a clear error, status 1, nothing left.
  const missing = path.join(work, "no-such-folder", "page.html");
  const failed = run(["report", TRUCK, "-o", missing]);
  assert.equal(failed.status, 1);
  assert.match(failed.stderr, /^varnock-cli: .*no-such-folder\/page\.html: cannot write: No such file or directory\n$/);
  assert.ok(!fs.existsSync(path.dirname(missing)));
  // A page written over an older one leaves no temporary file beside it.
  const again = path.join(work, "again.html");
  fs.writeFileSync(again, "old");
  assert.equal(run(["report", one, "-o", again]).status, 0);
  assert.match(fs.readFileSync(again, "utf8"), /^<!DOCTYPE html>/);
  assert.deepEqual(fs.readdirSync(work).filter((f) => f.startsWith("again")), ["again.html"]);
  // A named pipe is written to, never replaced by a file renamed over it (as
  // /dev/null would be).
  {
    const fifo = path.join(work, "page.fifo");
    execFileSync("mkfifo", [fifo]);
    const received = path.join(work, "received.html");
    const reader = spawn("sh", ["-c", 'cat "$1" > "$2"', "sh", fifo, received]);
    const readerDone = new Promise((resolve) => reader.on("exit", resolve));
    assert.equal(run(["report", one, "-o", fifo]).status, 0);
    assert.equal(await readerDone, 0);
    assert.ok(fs.statSync(fifo).isFIFO());
    assert.match(fs.readFileSync(received, "utf8"), /^<!DOCTYPE html>[\s\S]*<\/html>\n$/);
    assert.deepEqual(fs.readdirSync(work).filter((f) => f.startsWith("page.fifo")), ["page.fifo"]);
  }
  // Standard output, from standard input, is the same page as -o's but for
  // the command line it shows.
  const piped = run(["report"], fs.readFileSync(one));
  assert.equal(piped.status, 0);
  assert.match(piped.stdout.toString(), /"name":"standard input"/);
  // Usage errors.
  for (const args of [["--bitrate", "fast"], ["--signal", "x"], ["--dbc", scaled, "--signal", "NoSuchSignal"]]) {
    const bad = run(["report", one, ...args]);
    assert.equal(bad.status, 2, args.join(" "));
    assert.match(bad.stderr, /^varnock-cli: /);
    assert.equal(bad.stdout.length, 0);
  }
});
