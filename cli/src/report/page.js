/* varnock-cli report: draws the page from its data (the JSON of #report-data)
   with uPlot. Every chart shares one time axis, in seconds from the log's
   first time: zooming one (drag to select) or resetting it (double-click)
   moves them all, and the cursor shows each chart's values at its time.
   A bucket i of the time grid spans [i, i + 1) x grid.width seconds. */
(function () {
  "use strict";

  const data = JSON.parse(document.getElementById("report-data").textContent);
  const root = document.getElementById("report");
  const width = data.grid.width;
  const timed = data.times.origin !== null;
  const full = timed
    ? [data.grid.low * width, (data.grid.high + 1) * width]
    : [0, 1];
  const charts = [];
  let syncing = false;
  // For the tests and for anyone who opens the console.
  window.varnockReport = { data: data, charts: charts, resetZoom: resetZoom };

  // ---- small pieces ----

  function el(tag, attrs) {
    const node = document.createElement(tag);
    if (attrs) {
      for (const [key, value] of Object.entries(attrs)) {
        if (value === undefined || value === null || value === false) continue;
        if (key === "text") node.textContent = value;
        else if (key === "className") node.className = value;
        else node.setAttribute(key, value === true ? "" : value);
      }
    }
    for (let i = 2; i < arguments.length; i++) {
      const child = arguments[i];
      if (child === null || child === undefined) continue;
      node.append(child instanceof Node ? child : String(child));
    }
    return node;
  }
  function hex2(n) {
    return "0x" + n.toString(16).toUpperCase().padStart(2, "0");
  }
  function count(n) {
    return Number(n).toLocaleString("en-US");
  }
  function bytes(n) {
    if (n === null || n === undefined) return "\u2013";
    if (n < 1024) return n + " B";
    if (n < 1048576) return (n / 1024).toFixed(1) + " KiB";
    return (n / 1048576).toFixed(1) + " MiB";
  }
  function seconds(s) {
    if (s === null || s === undefined) return "\u2013";
    return (Math.round(s * 1000) / 1000).toString() + " s";
  }
  function cssVar(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }
  const palette = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf",
    "#e377c2", "#8c564b", "#bcbd22", "#7f7f7f"];
  function colour(i) {
    return palette[i % palette.length];
  }
  const buses = new Set(data.buses.map((b) => b.iface));
  function source(iface, sa) {
    const address = sa === null || sa === undefined ? "" : hex2(sa);
    return buses.size > 1 ? (iface || "\u2013") + " " + address : address;
  }
  function section(id, title) {
    const node = el("section", { id: id, "aria-labelledby": id + "-h" },
      el("h2", { id: id + "-h", text: title }));
    main.append(node);
    toc.append(el("li", null, el("a", { href: "#" + id, text: title })));
    return node;
  }

  // ---- tables: real tables, sorted by a click on a heading, filtered by typing ----

  function cellText(value) {
    if (value === null || value === undefined) return "\u2013";
    if (Array.isArray(value)) return value.join(", ");
    if (typeof value === "boolean") return value ? "yes" : "no";
    return String(value);
  }
  function flatten(row, prefix, into) {
    for (const [key, value] of Object.entries(row)) {
      if (value !== null && typeof value === "object" && !Array.isArray(value)) {
        flatten(value, prefix + key + ".", into);
      } else {
        into[prefix + key] = value;
      }
    }
    return into;
  }
  // rows: objects; options: caption, columns (keys, else those of the rows),
  // marks (row => text or ""), id.
  function table(parent, rows, options) {
    const flat = rows.map((row) => flatten(row, "", {}));
    let columns = options.columns;
    if (!columns) {
      columns = [];
      for (const row of flat) {
        for (const key of Object.keys(row)) if (!columns.includes(key)) columns.push(key);
      }
    }
    const marks = options.marks ? rows.map(options.marks) : null;
    if (marks) columns = ["marks"].concat(columns);
    const box = el("div", { className: "table-box" });
    const search = el("input", { type: "search", placeholder: "Filter rows",
      "aria-label": "Filter the rows of " + options.caption });
    const shown = el("span", { className: "count", "aria-live": "polite" });
    box.append(el("div", { className: "table-tools" }, search, shown));
    const tableNode = el("table", { id: options.id },
      el("caption", { text: options.caption }));
    const headRow = el("tr");
    const headers = columns.map((column, c) => {
      const th = el("th", { scope: "col", "aria-sort": "none" },
        el("button", { type: "button", text: column }));
      th.firstChild.addEventListener("click", () => sortBy(c));
      headRow.append(th);
      return th;
    });
    tableNode.append(el("thead", null, headRow));
    const body = el("tbody");
    const items = flat.map((row, r) => {
      const values = columns.map((column) => column === "marks" ? marks[r] : row[column]);
      const tr = el("tr", { className: marks && marks[r] ? "marked" : null });
      values.forEach((value, c) => {
        const td = el("td", { className: typeof value === "number" ? "num" : null });
        if (marks && c === 0) td.append(el("span", { className: "mark", text: value }));
        else td.textContent = cellText(value);
        tr.append(td);
      });
      body.append(tr);
      return { tr: tr, values: values, text: values.map(cellText).join("\u0000").toLowerCase() };
    });
    tableNode.append(body);
    box.append(el("div", { className: "table-scroll" }, tableNode));
    parent.append(box);
    function update() {
      const query = search.value.trim().toLowerCase();
      let n = 0;
      for (const item of items) {
        const visible = query === "" || item.text.includes(query);
        item.tr.hidden = !visible;
        if (visible) n++;
      }
      shown.textContent = n === items.length ? count(n) + " rows" : count(n) + " of " + count(items.length) + " rows";
    }
    let sorted = -1, ascending = true;
    function sortBy(c) {
      ascending = sorted === c ? !ascending : true;
      sorted = c;
      headers.forEach((th, i) => th.setAttribute("aria-sort",
        i === c ? (ascending ? "ascending" : "descending") : "none"));
      const order = items.slice().sort((a, b) => {
        const x = a.values[c], y = b.values[c];
        let d;
        if (x === null || x === undefined) d = y === null || y === undefined ? 0 : 1;
        else if (y === null || y === undefined) d = -1;
        else if (typeof x === "number" && typeof y === "number") d = x - y;
        else d = cellText(x).localeCompare(cellText(y), "en", { numeric: true });
        return ascending ? d : -d;
      });
      for (const item of order) body.append(item.tr);
    }
    search.addEventListener("input", update);
    update();
    return tableNode;
  }

  // ---- charts on one time axis ----

  function propagate(plot) {
    if (syncing) return;
    syncing = true;
    const min = plot.scales.x.min, max = plot.scales.x.max;
    for (const chart of charts) {
      if (chart.plot !== plot) chart.plot.setScale("x", { min: min, max: max });
    }
    syncing = false;
  }
  function resetZoom() {
    syncing = true;
    for (const chart of charts) chart.plot.setScale("x", { min: full[0], max: full[1] });
    syncing = false;
  }
  // The width of a chart in `parent`, read once per parent: reading it
  // lays the page out.
  const widths = new Map();
  function chartWidth(parent) {
    if (!widths.has(parent)) widths.set(parent, Math.max(320, (parent.clientWidth || 800) - 18));
    return widths.get(parent);
  }
  function saveName(title) {
    return title.replace(/[^A-Za-z0-9._-]+/g, "_").replace(/^_+|_+$/g, "") || "chart";
  }
  // spec: title, unit, kind, x, series [{label, values, stepped, lineWidth}],
  // height, axis (y axis options: values, splits, size, range), legend.
  function chart(parent, spec) {
    const figure = el("figure", { className: "chart" });
    const head = el("div", { className: "chart-head" },
      el("h3", null, spec.title, spec.unit ? el("span", { className: "unit", text: " [" + spec.unit + "]" }) : null));
    const save = el("button", { type: "button", className: "save", text: "PNG",
      "aria-label": "Save the chart " + spec.title + " as a PNG image" });
    head.append(save);
    const target = el("div");
    figure.append(head, target);
    parent.append(figure);
    const fg = cssVar("--fg"), grid = cssVar("--grid");
    const axis = Object.assign({ stroke: fg, grid: { stroke: grid }, ticks: { stroke: grid } }, spec.axis || {});
    const opts = {
      width: chartWidth(parent),
      height: spec.height || 220,
      scales: { x: { time: false, auto: false, range: (u, min, max) => [min, max] },
        y: spec.range ? { range: spec.range } : {} },
      axes: [{ stroke: fg, grid: { stroke: grid }, ticks: { stroke: grid },
        values: (u, splits) => splits.map((s) => +s.toPrecision(6) + " s") }, axis],
      series: [{ label: "time", value: (u, v) => v === null || v === undefined ? "\u2013" : v.toFixed(3) + " s" }]
        .concat(spec.series.map((s, i) => ({
          label: s.label,
          stroke: s.colour || colour(i),
          width: s.lineWidth || 1.5,
          spanGaps: false,
          points: { show: false },
          paths: s.stepped ? uPlot.paths.stepped({ align: 1 }) : undefined,
          value: s.value,
        }))),
      cursor: {
        sync: { key: "varnock", setSeries: false, scales: ["x", null] },
        drag: { x: true, y: false, setScale: true },
        bind: { dblclick: () => () => { resetZoom(); return null; } },
      },
      legend: { show: spec.legend !== false, live: true },
      hooks: { setScale: [(u, key) => { if (key === "x") propagate(u); }] },
    };
    const plot = new uPlot(opts, [spec.x].concat(spec.series.map((s) => s.values)), target);
    syncing = true;
    plot.setScale("x", { min: charts.length ? charts[0].plot.scales.x.min : full[0],
      max: charts.length ? charts[0].plot.scales.x.max : full[1] });
    syncing = false;
    save.addEventListener("click", () => {
      plot.ctx.canvas.toBlob((blob) => {
        const link = el("a", { href: URL.createObjectURL(blob), download: saveName(spec.title) + ".png" });
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 1000);
      }, "image/png");
    });
    const entry = { title: spec.title, kind: spec.kind, plot: plot, figure: figure, spec: spec };
    charts.push(entry);
    return entry;
  }
  window.addEventListener("resize", () => {
    for (const c of charts) {
      const w = c.figure.clientWidth - 18;
      if (w > 0 && Math.abs(w - c.plot.width) > 2) c.plot.setSize({ width: w, height: c.plot.height });
    }
  });

  // Rows of runs ([first, last] buckets) as lines one above the other.
  function runChart(parent, title, kind, rows, emptyText) {
    if (rows.length === 0) {
      parent.append(el("p", { className: "note", text: emptyText }));
      return;
    }
    const slots = new Set();
    for (const row of rows) {
      for (let i = 0; i < row.runs.length; i += 2) {
        slots.add(row.runs[i] * 4);
        slots.add((row.runs[i + 1] + 1) * 4);
        slots.add((row.runs[i + 1] + 1) * 4 + 1);
      }
    }
    const order = Array.from(slots).sort((a, b) => a - b);
    const at = new Map(order.map((s, i) => [s, i]));
    const x = order.map((s) => s / 4 * width);
    const n = rows.length;
    const series = rows.map((row, r) => {
      const values = new Array(x.length);
      const y = n - 1 - r;
      for (let i = 0; i < row.runs.length; i += 2) {
        values[at.get(row.runs[i] * 4)] = y;
        values[at.get((row.runs[i + 1] + 1) * 4)] = y;
        values[at.get((row.runs[i + 1] + 1) * 4 + 1)] = null;
      }
      return { label: row.label, values: values, lineWidth: 7, colour: row.colour,
        value: (u, v) => v === null || v === undefined ? "" : "on" };
    });
    const labels = rows.map((row) => row.label);
    const longest = labels.reduce((m, l) => Math.max(m, l.length), 0);
    chart(parent, {
      title: title, kind: kind, x: x, series: series, legend: false,
      height: Math.min(60 + n * 18, 1200),
      range: [-0.75, n - 0.25],
      axis: {
        size: Math.min(360, 16 + longest * 7),
        splits: () => labels.map((l, i) => i),
        values: (u, splits) => splits.map((s) => labels[n - 1 - s] || ""),
        grid: { show: false },
      },
    });
  }

  // ---- the page ----

  const inputNames = data.inputs.map((i) => i.name);
  root.append(el("header", null,
    el("h1", { text: "Varnock report" }),
    el("p", { text: inputNames.length ? inputNames.join(", ") : "no input" })));
  const nav = el("nav", { className: "toc", "aria-label": "Contents" });
  const toc = el("ol");
  nav.append(toc);
  const main = el("main");
  root.append(nav, main);

  // Overview
  {
    const s = section("overview", "Overview");
    const facts = el("dl", { className: "facts" });
    function fact(name, value) {
      facts.append(el("dt", { text: name }), el("dd", null, value));
    }
    fact("Made by", "varnock-cli " + data.version);
    fact("Command", el("code", { text: data.command }));
    const c = data.counts;
    if (timed) {
      const t = data.times;
      const span = t.last - t.first;
      fact("Span", t.first_text
        ? t.first_text + " to " + t.last_text + " (" + seconds(span) + ")"
        : seconds(t.first) + " to " + seconds(t.last) + " on the log's clock (" + seconds(span) + ")");
    } else {
      fact("Span", "no frame has a time");
    }
    fact("Lines", count(c.lines) + " (" + count(c.lines_refused) + " refused: no format knows them)");
    fact("Frames", count(c.frames) + ": " + count(c.frames_29bit) + " 29-bit, " + count(c.frames_11bit) +
      " 11-bit, " + count(c.error_frames) + " error frames, " + count(c.remote_frames) + " remote, " +
      count(c.fd_frames) + " FD");
    for (const bus of data.buses) {
      fact("Bus " + (bus.iface || "(none named)"), count(bus.frames) + " frames; load peak " +
        bus.peak_load + " %, mean " + bus.mean_load + " % of " + count(bus.bitrate) + " bit/s");
    }
    fact("Transport", count(c.transport_incomplete) + " sessions ended incomplete");
    if (data.dbc) {
      const d = data.dbc;
      fact("DBC files", d.files.join(", "));
      fact("DBC messages", count(d.matched) + " of " + count(d.messages) + " matched the log, " +
        count(d.not_matched) + " not; " + count(d.frames_29bit_unmatched) + " 29-bit and " +
        count(d.frames_11bit_unmatched) + " 11-bit frames matched none");
    }
    fact("Time buckets", timed ? seconds(width) + " wide, " + count(data.grid.high - data.grid.low + 1) : "\u2013");
    s.append(facts);
    table(s, data.inputs, { caption: "Inputs", id: "inputs-table",
      columns: ["name", "format", "size", "lines", "frames"] });
    const notes = [];
    function note(n, text) {
      if (n) notes.push(count(n) + " " + text);
    }
    note(data.summary_left_out, "traffic rows left out of the page (see summary)");
    note(data.nodes_left_out, "node rows left out of the page (see nodes)");
    note(data.dtcs_left_out, "trouble code rows left out of the page (see dtcs)");
    note(data.nodes_untracked_frames, "frames not counted among the nodes (too many buses)");
    note(data.dtcs_dropped, "trouble code reports not counted (too many codes or buses)");
    note(data.buses_untracked_frames, "frames not counted in the bus load (too many buses)");
    note(data.faults_dropped, "trouble code reports not on the fault timeline (too many codes)");
    if (data.dbc) note(data.dbc.samples_dropped, "signal values not plotted (too many series)");
    for (const text of notes) s.append(el("p", { className: "warn", text: text }));
  }

  // Bus load
  {
    const s = section("load", "Bus load");
    const loadNote = el("p", { className: "note" });
    s.append(loadNote);
    if (!timed || data.buses.length === 0) {
      s.append(el("p", { className: "note", text: "No frame with a time." }));
    } else {
      // The buckets in groups of a power of two, each at least 0.1 s and
      // about a 500th of the log: a frame takes a fraction of a
      // millisecond, and the load of a few frames says little.
      const span = (data.grid.high - data.grid.low + 1) * width;
      let group = 1;
      while (group * width < Math.max(0.1, span / 500) && group < 1 << 20) group *= 2;
      const low = Math.floor(data.grid.low / group), high = Math.floor(data.grid.high / group);
      const groupWidth = group * width;
      const x = [];
      for (let i = low; i <= high; i++) x.push((i + 0.5) * groupWidth);
      const load = [], rate = [];
      data.buses.forEach((bus, b) => {
        const l = new Array(x.length).fill(0), f = new Array(x.length).fill(0);
        for (let j = 0; j < bus.buckets.length; j += 3) {
          const at = Math.floor(bus.buckets[j] / group) - low;
          f[at] += bus.buckets[j + 1] / groupWidth;
          l[at] += 100 * bus.buckets[j + 2] / (bus.bitrate * groupWidth);
        }
        load.push({ label: (bus.iface || "bus") + " load", values: l, colour: colour(b),
          value: (u, v) => v === null || v === undefined ? "\u2013" : v.toFixed(1) + " %" });
        rate.push({ label: (bus.iface || "bus") + " frames/s", values: f, colour: colour(b),
          value: (u, v) => v === null || v === undefined ? "\u2013" : Math.round(v) + " /s" });
      });
      loadNote.textContent = "Each frame's bits on the wire, stuff bits and interframe space " +
        "included, per " + seconds(groupWidth) + ", in percent of the bus's bit rate.";
      chart(s, { title: "Load", unit: "%", kind: "load", x: x, series: load, height: 200,
        axis: { values: (u, splits) => splits.map((v) => v + " %") } });
      chart(s, { title: "Frames per second", unit: "1/s", kind: "load", x: x, series: rate, height: 180 });
      table(s, data.buses, { caption: "Buses", id: "buses-table",
        columns: ["iface", "bitrate", "frames", "bits", "error_frames", "peak_load", "peak_second", "mean_load"] });
    }
  }

  // Traffic
  {
    const s = section("traffic", "Traffic");
    s.append(el("p", { className: "note", text: "The rows of summary: one per interface, PGN, source and " +
      "transport. Marked: a period that jitters (its longest over 1.5 times its mean, or its " +
      "shortest under half of it) and a row that stops before the log ends (its last frame " +
      "more than three periods, and a second, before the log's last)." }));
    const end = data.times.last;
    function lastSeconds(row) {
      if (typeof row.last_seconds === "number") return row.last_seconds;
      if (data.times.as_written && row.last !== null && /^[0-9.]+$/.test(row.last)) return parseFloat(row.last);
      return null;
    }
    // The acronym beside the name: the rows are summary's own otherwise.
    const rows = data.summary.map((row, i) => {
      const out = {};
      for (const [key, value] of Object.entries(row)) {
        out[key] = value;
        if (key === "name") out.acronym = data.summary_acronyms[i];
      }
      return out;
    });
    table(s, rows, { caption: "Traffic", id: "summary-table", marks: (row) => {
      const found = [];
      const p = row.period_ms;
      if (p !== null && p > 0 && row.frames >= 3 &&
          (row.period_max_ms > 1.5 * p || row.period_min_ms < 0.5 * p)) found.push("jitter");
      const last = lastSeconds(row);
      if (timed && last !== null && p !== null && end - last > Math.max(3 * p / 1000, 1)) found.push("stopped");
      return found.join(", ");
    } });
  }

  // Nodes
  {
    const s = section("nodes", "Nodes");
    table(s, data.nodes, { caption: "Nodes", id: "nodes-table" });
    const names = new Map(data.nodes.map((n) => [n.iface + "/" + n.sa, n]));
    const rows = data.heard.slice(0, 256).map((h, i) => {
      const node = names.get(h.iface + "/" + h.sa);
      const label = [source(h.iface, h.sa), node && node.function ? node.function : null]
        .filter((t) => t).join(" ");
      return { label: label, runs: h.runs, colour: colour(i) };
    });
    s.append(el("h3", { text: "When each source was heard" }));
    if (data.heard.length > rows.length) {
      s.append(el("p", { className: "note", text: "The first " + rows.length + " of " + data.heard.length + " sources." }));
    }
    runChart(s, "Sources heard", "heard", rows, "No 29-bit frame with a time.");
  }

  // Faults
  {
    const s = section("faults", "Faults");
    table(s, data.dtcs, { caption: "Trouble codes", id: "dtcs-table" });
    s.append(el("h3", { text: "DM1 and DM2 over time" }));
    s.append(el("p", { className: "note", text: "A code from the first message of its source " +
      "that lists it to the last one in a row that does; the lamps while they are on." }));
    const rows = data.faults.slice(0, 512).map((f) => {
      const who = source(f.iface, f.sa) + " " + f.message;
      if (f.lamp) return { label: who + " lamp " + f.lamp, runs: f.runs, colour: cssVar("--mark") };
      return { label: who + " SPN " + f.spn + (f.name ? " " + f.name : "") + " FMI " + f.fmi +
        " (" + f.fmi_text + ")", runs: f.runs, colour: cssVar("--bad") };
    });
    runChart(s, "Trouble codes and lamps", "faults", rows, "No DM1 or DM2 message listed a code or a lamp on.");
  }

  // Transport
  {
    const s = section("transport", "Transport");
    table(s, data.transport.kinds, { caption: "Sessions by kind", id: "transport-table" });
    if (data.transport.reasons.length) {
      table(s, data.transport.reasons, { caption: "Sessions ended incomplete", id: "reasons-table" });
    }
    s.append(el("p", { className: "note", text: count(data.transport.stray_packets) +
      " data packets belonged to no open session." }));
  }

  // Signals
  if (data.dbc) {
    const s = section("signals", "Signals");
    s.append(el("p", { className: "note", text: "Each bucket's first, smallest, largest and last " +
      "value: spikes stay however long the log. Drag across a chart to zoom every chart; " +
      "double-click to see the whole log again." }));
    const search = el("input", { type: "search", placeholder: "Filter charts by name", "aria-label": "Filter charts by name" });
    const reset = el("button", { type: "button", className: "reset", text: "Whole log" });
    reset.addEventListener("click", resetZoom);
    const shown = el("span", { className: "count", "aria-live": "polite" });
    s.append(el("div", { className: "charts-tools" }, search, reset, shown));
    const lanes = el("div");
    s.append(lanes);
    const made = [];
    for (const c of data.charts) {
      const isEnum = c.enum !== null;
      const title = c.message + (c.pgn !== null ? " (PGN " + c.pgn + ")" : " (0x" + c.id.toString(16).toUpperCase() + ")") + (isEnum ? " \u00b7 " + c.series[0].signal : "");
      const texts = isEnum ? new Map(c.enum.map(([v, t]) => [v, t])) : null;
      // Each bucket as points inside it: one value at its middle, else
      // first, the extremes in the order they went, last; as slots of
      // eighths of a bucket, in order.
      const points = c.series.map((series) => {
        const slots = [], values = [];
        for (let i = 0; i < series.k.length; i++) {
          const k = series.k[i] * 8, v = series.v[i];
          if (v === null || typeof v === "number") {
            slots.push(k + 4);
            values.push(v);
          } else {
            const up = v[0] <= v[3];
            slots.push(k + 1, k + 3, k + 5, k + 7);
            values.push(v[0], up ? v[1] : v[2], up ? v[2] : v[1], v[3]);
          }
        }
        return { slots: slots, values: values };
      });
      // The chart's x: every series' slots merged (most often they are one
      // message's, the same for all).
      const same = points.every((p) => p.slots.length === points[0].slots.length &&
        p.slots.every((slot, i) => slot === points[0].slots[i]));
      let order;
      if (same) {
        order = points[0].slots;
      } else {
        const all = new Float64Array(points.reduce((n, p) => n + p.slots.length, 0));
        let n = 0;
        for (const p of points) for (const slot of p.slots) all[n++] = slot;
        all.sort();
        order = [];
        for (let i = 0; i < all.length; i++) if (i === 0 || all[i] !== all[i - 1]) order.push(all[i]);
      }
      const x = order.map((slot) => slot / 8 * width);
      const series = c.series.map((sr, i) => {
        let values = points[i].values;
        if (!same) {
          const slots = points[i].slots;
          values = new Array(x.length);
          let j = 0;
          for (let at = 0; at < order.length && j < slots.length; at++) {
            if (order[at] === slots[j]) values[at] = points[i].values[j++];
          }
        }
        const label = (isEnum ? "" : sr.signal + " ") + source(sr.iface, sr.sa);
        return { label: label.trim() || sr.signal, values: values, stepped: isEnum,
          value: (u, v) => v === null || v === undefined ? "\u2013"
            : texts && texts.has(v) ? texts.get(v) + " (" + v + ")" : String(v) };
      });
      const spec = { title: title, unit: c.unit, kind: "signal", x: x, series: series, height: isEnum ? 180 : 210 };
      if (isEnum) {
        const values = c.enum.map(([v]) => v);
        const longest = c.enum.reduce((m, [, t]) => Math.max(m, t.length), 0);
        spec.range = (u, min, max) => [Math.min(min, ...values) - 0.5, Math.max(max, ...values) + 0.5];
        spec.axis = { size: Math.min(260, 20 + longest * 7),
          splits: (u) => values.filter((v) => v >= u.scales.y.min && v <= u.scales.y.max),
          values: (u, splits) => splits.map((v) => texts.get(v) || String(v)) };
      }
      const entry = chart(lanes, spec);
      made.push({ entry: entry, text: (title + " " + c.series.map((sr) => sr.signal).join(" ")).toLowerCase() });
    }
    function filter() {
      const query = search.value.trim().toLowerCase();
      let n = 0;
      for (const m of made) {
        const visible = query === "" || m.text.includes(query);
        m.entry.figure.hidden = !visible;
        if (visible) n++;
      }
      shown.textContent = made.length === 0 ? "no signal changed" : n + " of " + made.length + " charts";
    }
    search.addEventListener("input", filter);
    filter();
    s.append(el("h3", { text: "Signals that never changed" }));
    if (data.constants.length) {
      table(s, data.constants, { caption: "Constant signals", id: "constants-table",
        columns: ["message", "signal", "iface", "sa", "value", "unit", "text", "status", "samples"] });
    } else {
      s.append(el("p", { className: "note", text: "None." }));
    }
  }
  toc.append(el("li", null, el("a", { href: "#licences", text: "Licences" })));

  // The charts' colours follow the system's scheme.
  const scheme = window.matchMedia("(prefers-color-scheme: dark)");
  scheme.addEventListener("change", () => {
    const fg = cssVar("--fg"), grid = cssVar("--grid");
    for (const c of charts) {
      for (const axis of c.plot.axes) {
        axis.stroke = () => fg;
        if (axis.grid) axis.grid.stroke = () => grid;
        if (axis.ticks) axis.ticks.stroke = () => grid;
      }
      c.plot.redraw(false, true);
    }
  });
})();
