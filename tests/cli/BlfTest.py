#!/usr/bin/env python3
"""varnock-cli on Vector BLF logs, end to end and against python-can.

    BlfTest.py PROGRAM DATA_DIR [unittest arguments]

DATA_DIR holds truck.blf, truck-stored.blf and handmade.blf (made by
data/make-blf.py: python-can's BLF writer, compressed and stored, objects
across containers; and a file packed by hand with the frame objects python-can
does not write). Each frame varnock-cli gives, in its text output (candump's
log format, every frame) and its JSON (the 29-bit ones), must be the frame
python-can's BLF reader gives: identifier, 11 or 29 bits, error, remote, CAN
FD, bit-rate switch, error state, channel, length, data, direction, and the
time within 1 us, in two time zones (a BLF's start is local time). Then what
the differential cannot show: object numbers, --strict, standard input,
summary and the other log subcommands, and damaged files.

The differential needs Debian's python3-can: without it in this interpreter,
the script runs itself again under /usr/bin/python3; without it anywhere,
those tests are skipped and the others run.
"""

import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import can
except ImportError:
    SYSTEM_PYTHON = "/usr/bin/python3"
    if (os.path.exists(SYSTEM_PYTHON) and not os.environ.get("VARNOCK_PYTHON_CAN_REEXEC")
            and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON)):
        os.environ["VARNOCK_PYTHON_CAN_REEXEC"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(__file__), *sys.argv[1:]])
    can = None

PROGRAM = ""
DATA = ""
FILES = ["truck.blf", "truck-stored.blf", "handmade.blf"]
# A zone whose offset is not 0: the start date of a BLF is its writer's local time.
ZONES = ["UTC0", "EST5EDT,M3.2.0,M11.1.0"]
TIME_TOLERANCE = 1e-6

# A line of varnock-cli's text output for a BLF frame: candump's log format
# and the annotation.
CANDUMP = re.compile(r"\((\d+\.\d{6})\) (\d+) ([0-9A-F]{3}|[0-9A-F]{8})#(R\d?|#[0-9A-F][0-9A-F]*|"
                     r"[0-9A-F]*)( [RT])? ; .*")


def run(*args, stdin=b"", env=None):
    return subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, timeout=120,
                          env=env)


def records(stdout):
    return [json.loads(line) for line in stdout.decode("utf-8").splitlines()]


def zone_env(zone):
    return dict(os.environ, TZ=zone)


def load_generator():
    spec = importlib.util.spec_from_file_location("make_blf", os.path.join(DATA, "make-blf.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def read_with_python_can(path, zone):
    """python-can's reading, in the time zone `zone` (it reads the start as local time)."""
    os.environ["TZ"] = zone
    try:
        import time
        time.tzset()
        return list(can.BLFReader(path))
    finally:
        os.environ.pop("TZ")
        time.tzset()


def text_differences(msg, line):
    """What a line of the text output says otherwise than python-can's message."""
    m = CANDUMP.fullmatch(line)
    if not m:
        return [f"not a candump line: {line!r}"]
    stamp, channel, ident, payload, direction = m.groups()
    found = []
    if abs(float(stamp) - msg.timestamp) > TIME_TOLERANCE:
        found.append(f"time {stamp} != {msg.timestamp:.9f}")
    if int(channel) != msg.channel + 1:  # python-can numbers channels from 0, the file from 1
        found.append(f"channel {channel} != {msg.channel + 1}")
    if msg.is_error_frame:
        if (ident, payload, direction) != ("20000080", "0000000000000000", None):
            found.append(f"error frame written as {ident}#{payload}")
        return found
    want_id = f"{msg.arbitration_id:08X}" if msg.is_extended_id else f"{msg.arbitration_id:03X}"
    if ident != want_id:
        found.append(f"identifier {ident} != {want_id}")
    if msg.is_remote_frame:
        want = "R" + (str(msg.dlc) if msg.dlc else "")
    elif msg.is_fd:
        want = "#%X" % ((1 if msg.bitrate_switch else 0) | (2 if msg.error_state_indicator else 0))
        want += msg.data.hex().upper()
    else:
        want = msg.data.hex().upper()
    if payload != want:
        found.append(f"payload {payload} != {want}")
    if direction != (" R" if msg.is_rx else " T"):
        found.append(f"direction {direction!r}, python-can: {'Rx' if msg.is_rx else 'Tx'}")
    return found


def json_differences(msg, rec, handmade):
    found = []
    if rec["id"] != f"{msg.arbitration_id:08X}":
        found.append(f"id {rec['id']}")
    if abs(float(rec["time"]) - msg.timestamp) > TIME_TOLERANCE:
        found.append(f"time {rec['time']} != {msg.timestamp:.9f}")
    if float(rec["seconds"]) != float(rec["time"]):
        found.append(f"seconds {rec['seconds']} != time {rec['time']}")
    if not handmade and len(rec["time"].split(".")[1]) != 9:  # python-can writes 1 ns stamps
        found.append(f"time {rec['time']} not at full precision")
    want = {"iface": str(msg.channel + 1), "dir": "Rx" if msg.is_rx else "Tx", "len": msg.dlc,
            "remote": msg.is_remote_frame, "fd": msg.is_fd,
            "data": None if msg.is_remote_frame else msg.data.hex().upper()}
    found += [f"{key} {rec[key]!r} != {value!r}" for key, value in want.items() if rec[key] != value]
    return found


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnock-blf-test-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(DATA, name)

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertOneMessage(self, stderr, *parts):
        text = stderr.decode("utf-8")
        self.assertRegex(text, r"\Avarnock-cli: [^\n]*\n\Z")
        for part in parts:
            self.assertIn(part, text)


class AgainstPythonCan(Case):
    def setUp(self):
        super().setUp()
        if can is None:
            self.skipTest("python-can is not installed (Debian package python3-can)")

    def test_every_frame_is_python_cans(self):
        for name in FILES:
            for zone in ZONES:
                with self.subTest(name, zone=zone):
                    path = self.path(name)
                    messages = read_with_python_can(path, zone)
                    self.assertGreater(len(messages), 8)
                    text = run("log", path, env=zone_env(zone))
                    json_run = run("log", "--json", path, env=zone_env(zone))
                    self.assertEqual((text.returncode, text.stderr), (0, b""))
                    self.assertEqual((json_run.returncode, json_run.stderr), (0, b""))
                    lines = text.stdout.decode().splitlines()
                    self.assertEqual(len(lines), len(messages))
                    problems = [f"frame {n}: {p}" for n, (msg, line) in
                                enumerate(zip(messages, lines), 1)
                                for p in text_differences(msg, line)]
                    j1939 = [m for m in messages if m.is_extended_id and not m.is_error_frame]
                    recs = records(json_run.stdout)
                    self.assertEqual(len(recs), len(j1939))
                    problems += [f"record {rec['line']}: {p}" for msg, rec in zip(j1939, recs)
                                 for p in json_differences(msg, rec, name == "handmade.blf")]
                    self.assertEqual(problems[:10], [], f"{len(problems)} differences")

    def test_truck_blf_holds_the_truck_log(self):
        # The same frames as the candump log python-can wrote it from, the
        # times moved on by 1,700,000,000 s and written to the nanosecond.
        from_blf = records(run("log", "--json", self.path("truck.blf"), env=zone_env("UTC0")).stdout)
        from_log = records(run("log", "--json", self.path("truck.log")).stdout)
        self.assertEqual(len(from_blf), 2099)
        for blf, log in zip(from_blf, from_log):
            self.assertLessEqual(abs(float(blf["time"]) - 1_700_000_000 - float(log["time"])), 1e-6)
            for key in ("line", "id", "data", "len", "pgn", "sa", "da", "name"):
                self.assertEqual(blf[key], log[key], key)


class Numbers(Case):
    def test_records_are_numbered_by_object(self):
        # The application text (4) and the unnamed type (8) count too.
        generator = load_generator()
        recs = records(run("log", "--json", self.path("handmade.blf")).stdout)
        j1939 = [n for n in generator.HANDMADE_FRAME_NUMBERS if n != 3 and n != 9]  # 11-bit, error
        self.assertEqual([r["line"] for r in recs], j1939)
        csv = run("log", "--csv", self.path("handmade.blf")).stdout.decode().splitlines()
        self.assertEqual([int(row.split(",")[1]) for row in csv[1:]], j1939)

    def test_times_keep_their_precision(self):
        recs = records(run("log", "--json", self.path("handmade.blf"), env=zone_env("UTC0")).stdout)
        by_line = {r["line"]: r for r in recs}
        # 2021-10-15 00:41:24.935 UTC and 1,000,250 ns; the CAN FD frame counts 10 us.
        self.assertEqual(by_line[2]["time"], "1634258484.936000250")
        self.assertEqual(by_line[2]["seconds"], 1634258484.936000250)
        self.assertEqual(by_line[5]["time"], "1634258484.938000")
        # truck-stored.blf has no start date (python-can writes none for times from 0).
        first = records(run("log", "--json", self.path("truck-stored.blf")).stdout)[1]
        self.assertEqual((first["time"], first["seconds"]), ("0.005001000", 0.005001))


class Strict(Case):
    def test_objects_that_are_no_frames_are_named_once_by_strict(self):
        path = self.path("handmade.blf")
        quiet = run("log", path)
        self.assertEqual((quiet.returncode, quiet.stderr), (0, b""))
        strict = run("log", "--strict", path)
        self.assertEqual(strict.returncode, 1)
        self.assertEqual(strict.stdout, quiet.stdout)
        self.assertEqual(strict.stderr.decode().splitlines(), [
            f"varnock-cli: {path}: object 4: 1 object of type 65 (application text) skipped: "
            "not a CAN frame",
            f"varnock-cli: {path}: object 8: 1 object of type 4000 skipped: not a CAN frame",
        ])
        self.assertEqual(run("summary", "--strict", self.path("truck.blf")).returncode, 0)


class Inputs(Case):
    def test_standard_input_and_any_name(self):
        data = open(self.path("truck.blf"), "rb").read()
        from_file = records(run("log", "--json", self.path("truck.blf")).stdout)
        for args, stdin in [(("-",), data), ((self.file("truck.log", data),), b"")]:
            with self.subTest(args[0]):
                result = run("log", "--json", *args, stdin=stdin)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                got = records(result.stdout)
                self.assertEqual([{**r, "file": ""} for r in got],
                                 [{**r, "file": ""} for r in from_file])

    def test_gzip_compressed(self):
        # A gzipped BLF reads as the BLF does; its offsets are those in the BLF
        # data, but where the gzip data itself is damaged.
        import gzip
        for name in FILES:
            data = open(self.path(name), "rb").read()
            packed = gzip.compress(data)
            path = self.file(name + ".gz", packed)
            for command in [("log",), ("log", "--json"), ("summary", "--json")]:
                with self.subTest(name, command=command):
                    plain = run(*command, self.path(name))
                    for args, stdin in [((path,), b""), (("-",), packed)]:
                        result = run(*command, *args, stdin=stdin)
                        self.assertEqual((result.returncode, result.stderr), (0, b""))
                        self.assertEqual(re.sub(rb'"file":"[^"]*"', b"", result.stdout),
                                         re.sub(rb'"file":"[^"]*"', b"", plain.stdout))
        data = open(self.path("truck.blf"), "rb").read()
        second = data.index(b"LOBJ", 200)
        damaged = data[:second + 40] + bytes(16) + data[second + 56:]
        result = run("log", self.file("damaged.blf.gz", gzip.compress(damaged)))
        self.assertEqual(result.returncode, 1)
        self.assertOneMessage(result.stderr, f": offset {second}: the log container's zlib data "
                              "is corrupt")
        self.assertEqual(result.stdout, run("log", self.file("damaged.blf", damaged)).stdout)
        # Cut short, the gzip data names where, and the last object read before.
        cut = gzip.compress(data)[:5000]
        result = run("log", "--json", self.file("cut.blf.gz", cut))
        self.assertEqual(result.returncode, 1)
        last = records(result.stdout)[-1]["line"]
        self.assertOneMessage(result.stderr, "cut.blf.gz: offset 5000: the gzip data ends early "
                              f"(a truncated file?), found after object {last}\n")

    def test_text_output_reads_back_as_the_same_frames(self):
        # The text output is a candump log: summary reads it to the same rows.
        for name in FILES:
            with self.subTest(name):
                converted = self.file(name + ".log", run("log", self.path(name)).stdout)
                again = run("summary", "--json", "--strict", converted)
                self.assertEqual(again.returncode, 0, again.stderr)
                original = run("summary", "--json", self.path(name))
                keys = ("pgn", "sa", "frames", "das")
                self.assertEqual([[r[k] for k in keys] for r in records(again.stdout)],
                                 [[r[k] for k in keys] for r in records(original.stdout)])

    def test_every_log_subcommand_reads_blf(self):
        # Each subcommand that reads logs gives for the BLF what it gives for
        # the same frames as text (times there have 6 decimals, not 9).
        converted = self.file("truck.log", run("log", self.path("truck.blf")).stdout)
        tried = 0
        for command in ["summary", "messages", "dtcs", "nodes"]:
            if run(command, "--help").returncode != 0:
                continue  # not in this build
            tried += 1
            with self.subTest(command):
                blf = run(command, "--json", self.path("truck.blf"))
                text = run(command, "--json", converted)
                self.assertEqual((blf.returncode, blf.stderr), (text.returncode, text.stderr))
                self.assertEqual(len(blf.stdout.splitlines()), len(text.stdout.splitlines()))
                for a, b in zip(records(blf.stdout), records(text.stdout)):
                    self.assertTrue(close(a, b), f"{a}\n!=\n{b}")
        self.assertGreaterEqual(tried, 1)


def close(a, b):
    """Equal, numbers and numeric text within 2 ms, file names aside."""
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(k == "file" or close(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    try:
        if isinstance(a, (int, float, str)) and not isinstance(a, bool) and a != b:
            return abs(float(a) - float(b)) <= 2e-3
    except ValueError:
        pass
    return a == b


class Damage(Case):
    def full(self, name):
        return records(run("log", "--json", self.path(name)).stdout)

    def check_damaged(self, name, data, *parts):
        """Exit 1, one message with the offset, and every record a prefix of the whole file's."""
        result = run("log", "--json", self.file(name, data))
        self.assertEqual(result.returncode, 1)
        self.assertOneMessage(result.stderr, name, ": offset ", *parts)
        return [{**r, "file": ""} for r in records(result.stdout)]

    def test_a_cut_or_damaged_file_gives_every_frame_before_the_damage(self):
        for name in ["truck.blf", "truck-stored.blf"]:
            data = open(self.path(name), "rb").read()
            whole = [{**r, "file": ""} for r in self.full(name)]
            for cut in [10, 100, 150, 160, len(data) // 3, len(data) // 2, len(data) - 5]:
                with self.subTest(name, cut=cut):
                    got = self.check_damaged(name, data[:cut])
                    self.assertEqual(got, whole[:len(got)])
                    if cut >= len(data) // 2:
                        self.assertGreater(len(got), len(whole) // 3)

    def test_what_each_damage_is_called(self):
        data = open(self.path("truck.blf"), "rb").read()
        second = data.index(b"LOBJ", 200)  # the second log container
        cases = [
            ("header.blf", data[:60], "offset 60: the file ends inside its BLF header"),
            ("zero.blf", b"LOGG" + bytes(140), "offset 4: a BLF file header of 0 bytes"),
            ("signature.blf", data[:144] + b"LOBX" + data[148:],
             "offset 144: no object (LOBJ) starts here"),
            ("method.blf", data[:160] + b"\x05" + data[161:], "compressed by method 5"),
            ("corrupt.blf", data[:second + 40] + bytes(16) + data[second + 56:],
             f"offset {second}: the log container's zlib data is corrupt"),
            ("cut.blf", data[:second + 200], f"offset {second}: the file ends inside this log "
             "container (a truncated file?)"),
        ]
        whole = len(self.full("truck.blf"))
        for name, damaged, message in cases:
            with self.subTest(name):
                got = self.check_damaged(name, damaged, message)
                if name in ("corrupt.blf", "cut.blf"):
                    self.assertTrue(300 < len(got) < whole, len(got))  # the first container's

    def test_reading_goes_on_after_a_damaged_container(self):
        # truck.blf's zlib containers of 16 KiB, one or two of them damaged:
        # each is named, and the frames read are every frame but those with a
        # byte in a damaged container, numbered on from the last read. Its
        # objects are CAN_MESSAGEs of 48 bytes, one after the other.
        data = open(self.path("truck.blf"), "rb").read()
        containers = []  # (offset in the file, where its data starts in the objects' stream)
        at, stream = 144, 0
        while at < len(data):
            containers.append((at, stream))
            size = int.from_bytes(data[at + 8:at + 12], "little")
            stream += int.from_bytes(data[at + 24:at + 28], "little")
            at += size + size % 4
        containers.append((at, stream))
        whole = [{**r, "file": "", "line": 0} for r in self.full("truck.blf")]
        self.assertEqual((len(containers), stream), (8, 48 * len(whole)))

        for picked in [[1], [2, 3], [1, 4], [6]]:
            with self.subTest(containers=picked):
                file = data
                for n in picked:  # the zlib data overwritten
                    at = containers[n][0]
                    file = file[:at + 40] + bytes(16) + file[at + 56:]
                lost = [(containers[n][1], containers[n + 1][1]) for n in picked]
                expected = [r for k, r in enumerate(whole)
                            if not any(48 * k < end and 48 * k + 48 > begin for begin, end in lost)]
                path = self.file("damaged.blf", file)
                for args, stdin in [((path,), b""), (("-",), file)]:
                    result = run("log", "--json", *args, stdin=stdin)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode().splitlines(), [
                        f"varnock-cli: {args[0]}: offset {containers[n][0]}: the log "
                        "container's zlib data is corrupt" for n in picked])
                    got = records(result.stdout)
                    self.assertEqual([r["line"] for r in got], list(range(1, len(got) + 1)))
                    self.assertEqual(len(got), len(expected))
                    self.assertTrue([{**r, "file": "", "line": 0} for r in got] == expected)


if __name__ == "__main__":
    PROGRAM, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
