#!/usr/bin/env python3
"""varnock-cli on ASAM MDF 4 bus logs (.MF4), end to end.

    Mf4Test.py PROGRAM DATA_DIR [unittest arguments]

PROGRAM may be a Windows build (varnock-cli.exe): on Linux it runs through
Wine, or through the command in VARNOCK_CLI_WRAPPER.

The two real files in DATA_DIR (see its README) are read here a second way, by
a reading of their blocks in this script, and every frame varnock-cli gives
must be that reading's, in time order; their figures, transport transfers and
signals are checked besides. Files of the layouts they lack are written by
mf4writer.py from frames chosen here, and read back frame by frame: sorted
data groups, DZ blocks (deflate, transposed), DL and HL lists, record ids of
2, 4 and 8 bytes, CAN FD frames of 64 bytes, remote and error frames, data
bytes in VLSD groups and SD blocks. Then --strict, standard input, every log
subcommand, and damaged files: each ends with one message
"varnock-cli: FILE: offset N: reason", exit 1, after the frames before it.
"""

import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mf4writer  # noqa: E402

PROGRAM = ""
COMMAND = []  # the command line that runs the program
DATA = ""
REAL = ["truck-2bus-bam.MF4", "truck-per-type-groups.MF4"]
START = 1_700_000_000_000_000_000  # the writer's start, ns since 1970 (UTC)
LINE = re.compile(r"\((\d+\.\d{6})\) (\d+) ([0-9A-F]{3}|[0-9A-F]{8})#(R\d?|#[0-9A-F][0-9A-F]*|"
                  r"[0-9A-F]*)( [RT])? ; .*")


def run(*args, stdin=b"", env=None):
    return subprocess.run([*COMMAND, *args], input=stdin, capture_output=True, timeout=300,
                          env=env)


def records(stdout):
    return [json.loads(line) for line in stdout.decode("utf-8").splitlines()]


# ---- The real files read a second way ---------------------------------------


def block(f, at):
    _, _, length, count = struct.unpack_from("<4s4sQQ", f, at)
    links = struct.unpack_from("<%dQ" % count, f, at + 24)
    return links, f[at + 24 + 8 * count:at + length]


def text(f, at):
    return block(f, at)[1].split(b"\0")[0].decode() if at else ""


def conversion(f, at):
    if not at:
        return lambda x: x
    d = block(f, at)[1]
    kind, count = d[0], struct.unpack_from("<H", d, 6)[0]
    values = struct.unpack_from("<%dd" % count, d, 24)
    if kind == 1:
        return lambda x: values[0] + values[1] * x
    table = dict(zip(values[0::2], values[1::2]))  # kind 5, a value table
    return lambda x: table[x]


def channels(f, at, out):
    while at:
        links, d = block(f, at)
        ctype, _, dtype, bit, byte, bits = struct.unpack_from("<BBBBII", d)
        out.append(dict(name=text(f, links[2]), type=ctype, dtype=dtype, byte=byte, bit=bit,
                        bits=bits, conv=conversion(f, links[4]), data=links[5]))
        if links[1] and block(f, links[1])[1] and f[links[1] + 2:links[1] + 4] == b"CN":
            channels(f, links[1], out)
        at = links[0]
    return out


def value(ch, rec, index):
    if ch["type"] in (3, 6):
        raw = index
    elif ch["dtype"] == 4:
        raw = struct.unpack_from("<d", rec, ch["byte"])[0]
    else:
        n = (ch["bit"] + ch["bits"] + 7) // 8
        raw = int.from_bytes(rec[ch["byte"]:ch["byte"] + n], "little") >> ch["bit"]
        raw &= (1 << ch["bits"]) - 1
    return ch["conv"](raw)


def read_real(path):
    """The start (ns) and the frames of one of the real files, in time order.

    Only what they use: one data group of 1-byte record ids in one DT block
    that runs to the end of the file, VLSD groups, linear conversions and
    value tables, virtual channels."""
    with open(path, "rb") as file:
        f = file.read()
    links, hd = block(f, 64)
    start = struct.unpack_from("<Q", hd)[0]
    dg_links, _ = block(f, links[0])
    groups, at, order = {}, dg_links[1], 0
    while at:
        cg_links, cg = block(f, at)
        rid, _, flags, _, _, size = struct.unpack_from("<QQHHII", cg)
        groups[rid] = dict(at=at, vlsd=flags & 1, size=size, order=order, index=0, stream={}, next=0,
                           chans=channels(f, cg_links[1], []))
        order += 1
        at = cg_links[0]
    by_offset = {g["at"]: g for g in groups.values()}
    data, pos, fixed = f[dg_links[2] + 24:], 0, []
    while pos < len(data):
        g = groups[data[pos]]
        pos += 1
        if g["vlsd"]:
            n = struct.unpack_from("<I", data, pos)[0]
            g["stream"][g["next"]] = data[pos + 4:pos + 4 + n]
            g["next"] += 4 + n
            pos += 4 + n
        else:
            fixed.append((g, data[pos:pos + g["size"]]))
            pos += g["size"]
    frames = []
    for g, rec in fixed:
        fields, index = {}, g["index"]
        g["index"] += 1
        for ch in g["chans"]:
            name = ch["name"].split(".")[-1]
            if ch["type"] == 2:
                fields["time"] = value(ch, rec, index)
            elif ch["type"] == 1:
                fields[name] = by_offset[ch["data"]]["stream"][value(ch, rec, index)]
            elif name == "DataBytes":
                fields[name] = rec[ch["byte"]:ch["byte"] + ch["bits"] // 8]
            elif "." in ch["name"]:
                fields[name] = value(ch, rec, index)
        if "ID" not in fields:
            continue
        length = int(fields["DataLength"])
        frames.append(dict(t=round(fields["time"] * 1e9), order=g["order"],
                           bus=int(fields["BusChannel"]), id=int(fields["ID"]),
                           ext=bool(fields["IDE"]), dir=int(fields["Dir"]),
                           data=bytes(fields["DataBytes"][:length])))
    frames.sort(key=lambda fr: (fr["t"], fr["order"]))
    return start, frames


# ---- What varnock-cli should write for the frames given to mf4writer ----------


def expected_line(frame, start=START):
    ns = start + frame["t"]
    stamp = "%d.%06d" % (ns // 10**9, ns % 10**9 // 1000)
    kind = frame.get("kind", "data")
    if kind == "error":
        return "(%s) %d 20000080#0000000000000000" % (stamp, frame.get("bus", 1))
    ident = ("%08X" if frame.get("ext", True) else "%03X") % frame["id"]
    if kind == "remote":
        payload = "R" + (str(frame["len"]) if frame["len"] else "")
    else:
        payload = frame.get("data", b"").ljust(frame["len"], b"\0").hex().upper()
        if frame.get("fd"):
            payload = "#%X" % ((1 if frame.get("brs") else 0) | (2 if frame.get("esi") else 0)) + payload
    return "(%s) %d %s#%s %s" % (stamp, frame.get("bus", 1), ident, payload,
                                 "T" if frame.get("dir") else "R")


def candump(stdout):
    """The candump part of each line of the text output."""
    return [line.split(" ; ")[0] for line in stdout.decode().splitlines()]


def frame(t, kind="data", bus=1, ident=0x18FEF100, data=b"", fd=False, ext=True, **more):
    length = len(data) if kind != "remote" else more.pop("len", 0)
    dlc = mf4writer.FD_LENGTHS.index(length) if fd or length <= 8 else 15
    out = dict(t=t, kind=kind, bus=bus, id=ident, ext=ext, fd=fd, dlc=dlc, len=length, data=data)
    out.update(more)
    return out


def mixed_frames(count=60):
    """Data frames on two buses, 11- and 29-bit, Tx and Rx, every 10th a remote
    request and every 15th an error frame, times 1.5 ms apart."""
    out = []
    for i in range(count):
        t = 1_000_000 + 1_500_000 * i + 123
        if i % 15 == 7:
            out.append(frame(t, "error", bus=1 + i % 2))
        elif i % 10 == 3:
            out.append(frame(t, "remote", bus=1 + i % 2, ident=0x18EA00F9, len=3, dir=1))
        else:
            out.append(frame(t, bus=1 + i % 2, ident=(0x0CF00400 + i) if i % 4 else 0x123 + i,
                             ext=i % 4 != 0, dir=i % 3 == 0,
                             data=bytes((i * 7 + k) & 0xFF for k in range(i % 9))))
    return out


def fd_frames():
    out = []
    for i, size in enumerate([64, 12, 8, 0, 48, 64, 20]):
        out.append(frame(5_000_000 * (i + 1), bus=2, ident=0x18FF0000 + i, fd=True,
                         brs=i % 2 == 0, esi=i == 4, data=bytes((i + k) & 0xFF for k in range(size))))
    out.append(frame(40_000_000, ident=0x1CECFF00, data=b"\x20\x12\x00\x03\xff\xe3\xfe\x00"))
    return out


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnock-mf4-test-")
        self.addCleanup(shutil.rmtree, self.dir)

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def real(self, name):
        return os.path.join(DATA, name)

    def assertOneMessage(self, stderr, *parts):
        text = stderr.decode("utf-8")
        self.assertRegex(text, r"\Avarnock-cli: [^\n]*\n\Z")
        for part in parts:
            self.assertIn(part, text)


# The real BAMs' packets come 40 to 47 ms apart.
REAL_ANOMALIES = {
    "truck-2bus-bam.MF4": b"varnock-cli: 28 transport anomalies: 28 BAM packets less than 50 ms "
                          b"after the one before (--strict names each)\n",
}


class RealFiles(Case):
    def test_every_frame_is_the_blocks_reading(self):
        for name in REAL:
            with self.subTest(name):
                start, frames = read_real(self.real(name))
                result = run("log", self.real(name))
                self.assertEqual((result.returncode, result.stderr),
                                 (0, REAL_ANOMALIES.get(name, b"")))
                want = [expected_line(dict(fr, len=len(fr["data"])), start) for fr in frames]
                got = candump(result.stdout)
                self.assertEqual(len(got), len(want))
                wrong = [(n, a, b) for n, (a, b) in enumerate(zip(got, want), 1) if a != b]
                self.assertEqual(wrong[:5], [])

    def test_figures(self):
        # Frames per bus and identifier size, PGNs and sources, over the time span.
        cases = {
            "truck-2bus-bam.MF4": ({("1", True): 1403, ("2", True): 412}, 16, 5, 186),
            "truck-per-type-groups.MF4": ({("1", True): 139136, ("9", False): 11275}, 55, 21, 401),
        }
        for name, (buses, pgns, sources, span) in cases.items():
            with self.subTest(name):
                recs = records(run("log", "--json", self.real(name)).stdout)
                lines = candump(run("log", self.real(name)).stdout)
                counted = {}
                for line in lines:
                    m = LINE.fullmatch(line + " ; x")
                    key = (m.group(2), len(m.group(3)) == 8)
                    counted[key] = counted.get(key, 0) + 1
                self.assertEqual(counted, buses)
                self.assertEqual(len({r["pgn"] for r in recs}), pgns)
                self.assertEqual(len({r["sa"] for r in recs}), sources)
                self.assertEqual(int(float(recs[-1]["time"]) - float(recs[0]["time"])), span)
                self.assertEqual([r["line"] for r in recs[:3]], [1, 2, 3])

    def test_times_are_the_utc_start_plus_the_master_at_its_precision(self):
        # The first file's start is 2021-06-01 11:43:49 UTC with a time zone of
        # +120 min that is not added; its time is a float of nanoseconds. The
        # second counts microseconds.
        first = records(run("log", "--json", self.real(REAL[0])).stdout)[0]
        self.assertEqual((first["time"], first["seconds"]), ("1622547830.084000000", 1622547830.084))
        first = records(run("log", "--json", self.real(REAL[1])).stdout)[0]
        self.assertEqual(first["time"], "1701363725.986550")

    def test_transport_transfers_are_reassembled_whole(self):
        # Each BAM transfer the log announces (TP.CM, control byte 32: size,
        # packets, PGN) comes out whole, its data the TP.DT frames' bytes.
        path = self.real(REAL[0])
        frames = records(run("log", "--json", path).stdout)
        announced = [(int(f["data"][14:16] + f["data"][12:14] + f["data"][10:12], 16),
                      int(f["data"][4:6] + f["data"][2:4], 16))
                     for f in frames if f["pgn"] == 0xEC00 and f["data"].startswith("20")]
        recs = records(run("messages", "--json", path).stdout)
        bam = [(r["pgn"], r["len"]) for r in recs if r["transport"] == "bam" and r["complete"]]
        self.assertEqual(bam, announced)
        self.assertEqual(sorted(set(p for p, _ in bam)), [65251, 65260])
        self.assertEqual(len(bam), 16)

    def test_signals_with_the_demo_dbc(self):
        # Engine speed (EEC1, bytes 3-4, 0.125 rpm) as the frames give it.
        path = self.real(REAL[1])
        result = run("signals", "--json", "--dbc", self.real("j1939-demo.dbc"), path)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        speeds = [r for r in records(result.stdout) if r["signal"] == "EngineSpeed"]
        eec1 = [r for r in records(run("log", "--json", "--pgn", "61444", path).stdout)]
        self.assertGreater(len(speeds), 1000)
        self.assertEqual(len(speeds), len(eec1))
        for s, r in zip(speeds[::97], eec1[::97]):
            raw = int(r["data"][8:10] + r["data"][6:8], 16)
            self.assertEqual((s["line"], float(s["value"])), (r["line"], raw * 0.125))

    def test_every_log_subcommand_reads_them(self):
        # What each gives for the file, it gives for its frames as a candump log.
        for name in REAL:
            converted = self.file(name + ".log", run("log", self.real(name)).stdout)
            for command in ["summary", "messages", "dtcs", "nodes", "signals"]:
                with self.subTest(name, command=command):
                    extra = ["--dbc", self.real("j1939-demo.dbc")] if command == "signals" else []
                    mf4 = run(command, "--json", *extra, self.real(name))
                    log = run(command, "--json", *extra, converted)
                    counts = command in ("summary", "messages", "dtcs")
                    said = REAL_ANOMALIES.get(name, b"") if counts else b""
                    self.assertEqual((mf4.returncode, mf4.stderr), (0, said))
                    self.assertEqual(log.stderr, said)
                    a, b = records(mf4.stdout), records(log.stdout)
                    self.assertEqual(len(a), len(b))
                    self.assertTrue(all(close(x, y) for x, y in zip(a, b)))

    def test_report_names_the_format(self):
        for name in REAL:
            with self.subTest(name):
                page = os.path.join(self.dir, name + ".html")
                got = run("report", self.real(name), "-o", page)
                self.assertEqual((got.returncode, got.stderr),
                                 (0, REAL_ANOMALIES.get(name, b"")))
                with open(page, encoding="utf-8") as f:
                    data = re.search(r'<script type="application/json" id="report-data">(.*?)'
                                     r'</script>', f.read(), re.S).group(1)
                frames = len(run("log", self.real(name)).stdout.splitlines())  # a line each
                self.assertEqual(json.loads(data)["inputs"],
                                 [{"name": self.real(name), "format": "MF4",
                                   "size": os.path.getsize(self.real(name)), "lines": frames,
                                   "frames": frames}])


def close(a, b):
    """Equal, numbers and numeric text within 1 us (the log's times have 6
    decimals), file names aside."""
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(k == "file" or close(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    try:
        if isinstance(a, (int, float, str)) and not isinstance(a, bool) and a != b:
            return abs(float(a) - float(b)) <= 1e-3
    except ValueError:
        pass
    return a == b


class Layouts(Case):
    CASES = [
        ("sorted, a data group per bus", dict(ids=0, split="bus")),
        ("a group per kind, records in chunks out of order", dict(split="kind", chunk=4)),
        ("a group per bus and kind in data groups of their own", dict(ids=1, split="bus",
                                                                       each_dg=True)),
        ("DZ blocks in DL lists", dict(data="dz", block=100, per_list=2)),
        ("transposed DZ blocks behind an HL block", dict(ids=0, split="bus", data="dz-transposed",
                                                         block=90, hl=True)),
        ("record ids of 2 bytes", dict(ids=2, chunk=3)),
        ("record ids of 4 bytes", dict(ids=4, data="dz", block=77)),
        ("record ids of 8 bytes", dict(ids=8, each_dg=True)),
        ("data bytes in a VLSD group, not finalized", dict(bytes_in="vlsd", unfinalized=True,
                                                           place="b", time="f64ns")),
        ("data bytes in SD blocks of DZ lists", dict(bytes_in="sd", data="dz", block=50)),
        ("fields of their own, a virtual bus, 48-bit us", dict(composed=False, virtual_bus=True,
                                                              split="bus", time="u48us")),
        ("DT lists not finalized", dict(unfinalized=True, block=64, per_list=4)),
    ]

    def test_each_layout_reads_back_frame_by_frame(self):
        frames = mixed_frames()
        want = [expected_line(f) for f in sorted(frames, key=lambda f: f["t"])]
        for name, options in self.CASES:
            with self.subTest(name):
                path = self.file("layout.MF4", mf4writer.write(frames, **options))
                result = run("log", path)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(candump(result.stdout), want)

    def test_vlsd_records_out_of_the_loggers_pairing(self):
        # Among frames whose VLSD record follows their own (which the reader
        # decodes together), some whose VLSD record comes before theirs, and
        # some that give the offset of the record before and have none: each
        # frame has its own bytes, or those it points to, and so have the
        # frames after it. In one DT block, and in DZ blocks that cut pairs.
        frames = mixed_frames(48)
        data = [i for i, f in enumerate(frames) if f["kind"] == "data"]
        before, shared = set(data[5:9]), {data[9], data[14], data[15], data[30]}
        want = [dict(f) for f in frames]
        for i in sorted(shared):
            want[i]["data"] = want[data[data.index(i) - 1]]["data"][:want[i]["len"]]
        want = [expected_line(f) for f in want]
        for options in [dict(), dict(data="dz", block=100, per_list=2),
                        dict(ids=2, unfinalized=True, time="f64ns")]:
            with self.subTest(**options):
                path = self.file("pairs.MF4", mf4writer.write(
                    frames, bytes_in="vlsd", place="b", vlsd_before=before, vlsd_shared=shared,
                    **options))
                result = run("log", path)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(candump(result.stdout), want)

    def test_can_fd_frames_of_64_bytes(self):
        frames = fd_frames()
        want = [expected_line(f) for f in frames]
        for options in [dict(width=64), dict(width=64, data="dz-transposed", ids=0),
                        dict(bytes_in="vlsd")]:
            with self.subTest(**options):
                path = self.file("fd.MF4", mf4writer.write(frames, **options))
                self.assertEqual(candump(run("log", path).stdout), want)
                recs = records(run("log", "--json", path).stdout)
                self.assertEqual([r["len"] for r in recs], [64, 12, 8, 0, 48, 64, 20, 8])
                self.assertEqual([r["fd"] for r in recs], [True] * 7 + [False])

    def test_times_at_the_precision_held_from_a_utc_or_local_start(self):
        frames = [frame(1_234_567_891, ident=0x18FEF100, data=b"\x01")]
        cases = [(dict(time="u64ns"), "UTC0", "1700000001.234567891"),
                 (dict(time="u48us"), "UTC0", "1700000001.234567"),
                 # A local start: the wall clock's 1700000000 in New York is 5 h later in UTC.
                 (dict(local=True), "EST5EDT,M3.2.0,M11.1.0", "1700018001.234567891"),
                 (dict(), "EST5EDT,M3.2.0,M11.1.0", "1700000001.234567891")]
        for options, zone, time in cases:
            with self.subTest(zone=zone, **options):
                path = self.file("time.MF4", mf4writer.write(frames, **options))
                out = run("log", "--json", path, env=dict(os.environ, TZ=zone)).stdout
                self.assertEqual(records(out)[0]["time"], time)
                self.assertIn(b'"seconds":' + time.encode() + b"}", out)

    def test_frames_of_one_time_keep_the_order_of_their_groups(self):
        frames = [frame(1000, bus=2, ident=0x18FEF102), frame(1000, bus=1, ident=0x18FEF101),
                  frame(2000, bus=1, ident=0x18FEF103)]
        path = self.file("ties.MF4", mf4writer.write(frames, ids=0, split="bus"))
        ids = [r["id"] for r in records(run("log", "--json", path).stdout)]
        self.assertEqual(ids, ["18FEF102", "18FEF101", "18FEF103"])  # bus 2's group is first

    def test_strict_names_the_groups_skipped_once(self):
        path = self.file("extra.MF4", mf4writer.write(mixed_frames(20), extra=("lin", "signal")))
        quiet = run("log", path)
        self.assertEqual((quiet.returncode, quiet.stderr), (0, b""))
        strict = run("summary", "--strict", path)
        self.assertEqual(strict.returncode, 1)
        self.assertEqual(strict.stderr.decode().splitlines(), [
            f"varnock-cli: {path}: data group 1, channel group LIN_Frame (record id 4): "
            "20 records skipped: a LIN bus group"])
        self.assertEqual(run("log", "--strict", self.real(REAL[0])).returncode, 0)

    def test_standard_input_is_read_from_a_copy(self):
        data = mf4writer.write(mixed_frames(), data="dz", block=100, unfinalized=True)
        from_file = run("log", "--json", self.file("a.MF4", data))
        piped = run("log", "--json", "-", stdin=data)
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))
        self.assertEqual([{**r, "file": ""} for r in records(piped.stdout)],
                         [{**r, "file": ""} for r in records(from_file.stdout)])
        # Any name: the signature tells.
        self.assertEqual(run("log", "--json", self.file("a.log", data)).stdout.count(b"\n"),
                         from_file.stdout.count(b"\n"))

    def test_an_mdf_3_file_is_named(self):
        data = mf4writer.write(mixed_frames(5), version=330)
        result = run("log", self.file("old.mdf", data))
        self.assertEqual(result.returncode, 1)
        self.assertOneMessage(result.stderr, "offset 8: an MDF file of version 3.30")


class Damage(Case):
    def check_damaged(self, name, data, *parts):
        """Exit 1, one message with the offset and `parts`, and the records
        (file names aside), which must be frames of the whole file in its order."""
        result = run("log", "--json", self.file(name, data))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertOneMessage(result.stderr, name, ": offset ", *parts)
        return [{**r, "file": ""} for r in records(result.stdout)]

    def test_a_cut_file_gives_the_frames_before_the_cut(self):
        frames = mixed_frames(200)
        for options in [dict(), dict(ids=0, split="bus", data="dz", block=300),
                        dict(bytes_in="vlsd", block=500, each_dg=True)]:
            data = mf4writer.write(frames, **options)
            whole = records(run("log", "--json", self.file("whole.MF4", data)).stdout)
            # The frames, numbered in the order they come, without their numbers.
            whole = [{**r, "file": "", "line": 0} for r in whole]
            first = min(data.find(b"##" + kind) for kind in [b"DT", b"DZ", b"DL"] if b"##" + kind
                        in data)  # the data come after the groups' blocks
            for cut in [40, 70, first // 2, first + 30] + [first + (len(data) - first) * k // 8
                                                           for k in range(1, 8)] + [len(data) - 1]:
                with self.subTest(cut=cut, **options):
                    got = [{**r, "line": 0} for r in self.check_damaged("cut.MF4", data[:cut])]
                    it = iter(whole)
                    self.assertTrue(all(r in it for r in got), "frames out of the whole's order")
                    if cut >= first + (len(data) - first) * 3 // 4:
                        self.assertGreater(len(got), len(whole) // 4)

    def test_what_each_damage_is_called(self):
        frames = mixed_frames(40)
        plain = bytearray(mf4writer.write(frames))
        zipped = bytearray(mf4writer.write(frames, data="dz", block=200))
        listed = bytearray(mf4writer.write(frames, block=200, per_list=1))
        hd, dg = 64, struct.unpack_from("<Q", plain, 64 + 24)[0]
        cg = struct.unpack_from("<Q", plain, dg + 32)[0]
        cn = struct.unpack_from("<Q", plain, cg + 32)[0]
        dt = struct.unpack_from("<Q", plain, dg + 40)[0]
        dz = zipped.index(b"##DZ", zipped.index(b"##DZ") + 1)  # the second
        dl = listed.index(b"##DL")

        def patched(data, at, fmt, value):
            out = bytearray(data)
            struct.pack_into(fmt, out, at, value)
            return bytes(out)

        cases = [
            ("outside.MF4", patched(plain, dg + 40, "<Q", 1 << 40),
             f"offset {dg}: a link to a data block (##DT, ##DZ, ##DL, ##HL) at offset "
             f"{1 << 40}, outside the file"),
            ("type.MF4", patched(plain, dg + 40, "<Q", cn),
             f"offset {dg}: a link to a data block (##DT, ##DZ, ##DL, ##HL), where offset {cn} "
             "holds a ##CN block"),
            ("place.MF4", patched(plain, cn + 92, "<I", 200),
             f"offset {cn}: the channel Timestamp ends at byte 208 of a record of"),
            ("short.MF4", patched(plain, cn + 8, "<Q", 30), f"offset {cn}: a ##CN block that "
             "gives its length as 30 bytes"),
            ("corrupt.MF4", zipped[:dz + 60] + bytes(8) + zipped[dz + 68:],
             f"offset {dz}: the DZ block's zlib data is corrupt"),
            ("huge.MF4", patched(zipped, dz + 32, "<Q", 1 << 40),
             f"offset {dz}: a DZ block of"),
            ("dzloop.MF4", patched(listed, dl + 24, "<Q", dl),
             f"offset {dl}: the chain of data list blocks (##DL) comes back"),
            ("cnloop.MF4", patched(plain, cn + 24, "<Q", cn),
             f"offset {cn}: the chain of channel blocks (##CN) comes back"),
            ("dgloop.MF4", patched(plain, dg + 24, "<Q", dg),
             f"offset {dg}: the chain of data group blocks (##DG) comes back"),
            ("recordid.MF4", patched(plain, dt + 24, "<B", 99),
             f"offset {dt + 24}: a record of id 99, which no channel group"),
            ("header.MF4", plain[:50], "offset 50: the file ends inside its ID block"),
            ("hd.MF4", patched(plain, hd, "4s", b"##XX"), "where offset 64 holds a ##XX block"),
        ]
        whole = len(records(run("log", "--json", self.file("whole.MF4", bytes(plain))).stdout))
        for name, data, message in cases:
            with self.subTest(name):
                got = self.check_damaged(name, bytes(data), message)
                if name in ("corrupt.MF4", "dzloop.MF4"):
                    self.assertTrue(0 < len(got) < whole, len(got))  # the first blocks' frames


if __name__ == "__main__":
    PROGRAM, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    windows = PROGRAM.lower().endswith(".exe") and os.name == "posix"
    COMMAND = [*shlex.split(os.environ.get("VARNOCK_CLI_WRAPPER", "wine" if windows else "")),
               PROGRAM]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
