#!/usr/bin/env python3
"""End-to-end tests of the built varnock-cli: exit codes, messages, lossless
text output, JSON read by Python's json module and jq, CSV by its csv module.

    EndToEndTest.py PROGRAM VERSION [unittest arguments]

PROGRAM may be a Windows build (varnock-cli.exe): on Linux it runs through
Wine, or through the command in VARNOCK_CLI_WRAPPER. The cases that do not
apply to Windows say why and are skipped for it.
"""

import csv
import io
import json
import os
import pty
import re
import shlex
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = ""
VERSION = ""
# The command line that runs the program, and whether it is a Windows build.
COMMAND = []
WINDOWS = False

LOG_KEYS = ["file", "line", "time", "iface", "dir", "id", "priority", "edp", "dp", "pf", "ps",
            "sa", "da", "pgn", "name", "len", "data", "remote", "fd", "seconds"]
ID_KEYS = ["id", "priority", "edp", "dp", "pf", "ps", "sa", "da", "pgn", "name", "acronym"]
SUMMARY_KEYS = ["iface", "pgn", "sa", "transport", "frames", "incomplete", "name", "das", "first",
                "last", "first_seconds", "last_seconds", "period_ms", "period_min_ms",
                "period_max_ms", "went_back"]

REQUEST_LINE = ("18EA21F9  pri 6  EDP 0  DP 0  PF 0xEA (234)  PS 0x21 (33)  SA 0xF9 (249)  "
                "DA 0x21 (33)  PGN 59904 (0xEA00)  RQST  Request")
EEC1_NOTE = " ; pri 3 PGN 61444 (0xF004) SA 0x00 (0) DA global  Electronic Engine Controller 1"

# An annotation or note appended before a line's ending.
ANNOTATION = re.compile(rb" ; (pri [0-7] PGN .*|11-bit identifier [0-9A-F]{3}, not J1939|"
                        rb"error frame, not J1939)$")


def run(*args, stdin=b"", **kwargs):
    return subprocess.run([*COMMAND, *args], input=stdin, capture_output=True, timeout=120,
                          **kwargs)


def lines_with_endings(data):
    """The lines as the program reads them: each up to and with its line feed."""
    lines = [line + b"\n" for line in data.split(b"\n")]
    lines[-1] = lines[-1][:-1]
    return lines if lines[-1] else lines[:-1]


def strip_annotations(output):
    """The output with every annotation taken out: the input, if it was lossless."""
    stripped = []
    for line in lines_with_endings(output):
        ending = b"\r\n" if line.endswith(b"\r\n") else b"\n" if line.endswith(b"\n") else b""
        body = line[: len(line) - len(ending)]
        stripped.append(ANNOTATION.sub(b"", body) + ending)
    return b"".join(stripped)


def json_records_of(result):
    """The JSON records of a run as objects."""
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]


def json_records(stdout):
    records = []
    for line in stdout.decode("utf-8").splitlines():
        pairs = json.loads(line, object_pairs_hook=list)
        records.append(pairs)
    return records


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnock-cli-test-")
        self.addCleanup(shutil.rmtree, self.dir)

    def file(self, name, data):
        path = os.path.join(os.fsencode(self.dir), os.fsencode(name))
        with open(path, "wb") as f:
            f.write(data)
        return path

    def skipOnWindows(self, why):
        if WINDOWS:
            self.skipTest(f"not for Windows: {why}")

    def assertOneMessage(self, stderr, *parts):
        """stderr is one line starting with varnock-cli: that holds every part."""
        text = stderr.decode("utf-8")
        self.assertRegex(text, r"\Avarnock-cli: [^\n]*\n\Z")
        for part in parts:
            self.assertIn(part, text)

    def assertUsageError(self, result, *parts):
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertOneMessage(result.stderr, *parts)


    def stderr_on_terminal(self, args, stdout=subprocess.DEVNULL, status=0):
        """What the program writes to standard error when it is a terminal."""
        master, slave = pty.openpty()
        try:
            process = subprocess.Popen([*COMMAND, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                                       stderr=slave)
            os.close(slave)
            if stdout == subprocess.PIPE:
                process.stdout.close()  # a reader that went away at once
            seen = b""
            while True:
                ready, _, _ = select.select([master], [], [], 60)
                if not ready:
                    break
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal closed with the program
                    break
                if not chunk:
                    break
                seen += chunk
            self.assertEqual(process.wait(timeout=60), status)
            return seen
        finally:
            os.close(master)


class ProgramTest(Case):
    def test_version_is_the_projects(self):
        result = run("--version")
        self.assertEqual((result.returncode, result.stdout), (0, f"varnock-cli {VERSION}\n".encode()))

    def test_help_for_the_program_and_each_subcommand(self):
        for sub in ([], ["id"], ["pgn"], ["compose"], ["names"], ["log"], ["summary"]):
            with self.subTest(sub=sub):
                result = run(*sub, "--help")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertIn(b"Usage: varnock-cli", result.stdout)
        summary = run("summary", "--help").stdout.decode()
        self.assertIn("-tz", summary)
        self.assertIn("never decrease", summary)
        self.assertIn("TZ", summary)
        self.assertIn("seconds", run("log", "--help").stdout.decode())

    def test_a_failed_write_is_reported(self):
        for args in (["names"], ["log"], ["--help"], ["--version"], ["summary", "--help"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = subprocess.run([*COMMAND, *args], input=SAMPLE * 10000, stdout=full,
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertOneMessage(result.stderr, "standard output: No space left on device")

    def test_usage_errors_exit_2_with_one_line(self):
        cases = [
            ([], ["subcommand is required"]),
            (["frob"], ["unknown subcommand 'frob'", "id, pgn, compose, names, log, summary"]),
            (["id"], ["ID is required", "varnock-cli id --help"]),
            (["log", "--bogus"], ["--bogus", "varnock-cli log --help"]),
            (["log", "--json", "--csv"], ["--json", "--csv"]),
            (["names", "--json", "--csv"], ["--json", "--csv"]),
            (["log", "--pgn"], ["--pgn"]),
            (["log", "--pgn", "59937"], ["--pgn", "PGN 59904 (0xEA00) with destination address 0x21 (33)"]),
            (["log", "--pgn", "262144"], ["--pgn", "0 to 262143"]),
            (["summary", "--sa", "256"], ["--sa", "0 to 255"]),
            (["summary", "--da", "x"], ["--da", "not a number", "or global"]),
            (["log", "--da", "Global"], ["--da", "not a number", "or global"]),
        ]
        for args, parts in cases:
            with self.subTest(args=args):
                self.assertUsageError(run(*args), *parts)


class IdTest(Case):
    def test_identifier_lines(self):
        result = run("id", "18EA21F9", "0x0CF00400", "0")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.decode().splitlines(), [
            REQUEST_LINE,
            "0CF00400  pri 3  EDP 0  DP 0  PF 0xF0 (240)  PS 0x04 (4)  SA 0x00 (0)  DA global  "
            "PGN 61444 (0xF004)  EEC1  Electronic Engine Controller 1",
            "00000000  pri 0  EDP 0  DP 0  PF 0x00 (0)  PS 0x00 (0)  SA 0x00 (0)  DA 0x00 (0)  "
            "PGN 0 (0x0000)  TSC1  Torque/Speed Control 1",
        ])
        self.assertEqual(run("id", "--dec", "417997305").stdout.decode(), REQUEST_LINE + "\n")

    def test_the_page_of_edp_1_and_dp_1_is_no_j1939(self):
        """EDP 1 with DP 1 is ISO 15765-3's page: no PGN, in every style; the
        other three pages have theirs."""
        ids = ["1B00FEF1", "1A00FEF1", "1900FEF1"]
        lines = run("id", *ids).stdout.decode().splitlines()
        self.assertEqual(lines[0], "1B00FEF1  pri 6  EDP 1  DP 1  PF 0x00 (0)  PS 0xFE (254)  "
                                   "SA 0xF1 (241)  DA 0xFE (254)  no J1939 PGN: EDP 1 with DP 1 "
                                   "is ISO 15765-3")
        self.assertIn("  PGN 131072 (0x20000)", lines[1])
        self.assertIn("  PGN 65536 (0x10000)", lines[2])
        records = [dict(r) for r in json_records(run("id", "--json", *ids).stdout)]
        self.assertEqual([(r["edp"], r["dp"], r["pgn"], r["name"], r["acronym"])
                          for r in records],
                         [(1, 1, None, None, None), (1, 0, 131072, None, None),
                          (0, 1, 65536, None, None)])
        rows = list(csv.DictReader(io.StringIO(run("id", "--csv", *ids).stdout.decode())))
        self.assertEqual([r["pgn"] for r in rows], ["", "131072", "65536"])

    def test_bad_arguments_are_named_and_the_others_decoded(self):
        result = run("id", "18EA21F9", "XYZ", "20000000", "123456789", "0CF00400")
        self.assertEqual(result.returncode, 1)
        self.assertEqual([line[:8] for line in result.stdout.decode().splitlines()],
                         ["18EA21F9", "0CF00400"])
        messages = result.stderr.decode().splitlines()
        self.assertEqual(len(messages), 3)
        for message, part in zip(messages, ["'XYZ': not a hexadecimal number",
                                            "'20000000': more than 29 bits",
                                            "'123456789': more than 8 hex digits"]):
            self.assertTrue(message.startswith("varnock-cli: "), message)
            self.assertIn(part, message)

    def test_json_and_csv(self):
        records = json_records(run("id", "--json", "18EA21F9", "0CF00400").stdout)
        self.assertEqual([[key for key, _ in r] for r in records], [ID_KEYS, ID_KEYS])
        self.assertEqual(dict(records[0]), {
            "id": "18EA21F9", "priority": 6, "edp": 0, "dp": 0, "pf": 234, "ps": 33, "sa": 249,
            "da": 33, "pgn": 59904, "name": "Request", "acronym": "RQST"})
        self.assertIsNone(dict(records[1])["da"])
        rows = list(csv.reader(io.StringIO(run("id", "--csv", "18EA21F9", "0CF00400").stdout.decode())))
        self.assertEqual(rows[0], ID_KEYS)
        self.assertEqual(rows[2], ["0CF00400", "3", "0", "0", "240", "4", "0", "", "61444",
                                   "Electronic Engine Controller 1", "EEC1"])


class PgnTest(Case):
    def test_pdu1_pgn_with_a_low_byte_is_refused_with_a_suggestion(self):
        result = run("pgn", "65265", "59937", "0xEA00")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode().splitlines(), [
            "65265 (0xFEF1)  EDP 0  DP 0  PF 0xFE (254)  PS 0xF1 (241)  PDU2  "
            "CCVS  Cruise Control/Vehicle Speed",
            "59904 (0xEA00)  EDP 0  DP 0  PF 0xEA (234)  PS 0x00 (0)  PDU1  RQST  Request",
        ])
        self.assertOneMessage(result.stderr, "PGN 59937 (0xEA21)",
                              "PGN 59904 (0xEA00) with destination address 0x21 (33)")

    def test_json_has_the_pdu(self):
        records = json_records(run("pgn", "--json", "59904", "65265").stdout)
        self.assertEqual([[key for key, _ in r] for r in records],
                         [["edp", "dp", "pf", "ps", "pgn", "name", "pdu", "acronym"]] * 2)
        self.assertEqual([dict(r)["pdu"] for r in records], [1, 2])


class ComposeTest(Case):
    def test_identifiers(self):
        cases = [
            (["--priority", "6", "--sa", "0xF9", "--pgn", "59904", "--da", "0x21"], REQUEST_LINE),
            (["--priority", "6", "--sa", "249", "--edp", "0", "--dp", "0", "--pf", "234",
              "--ps", "33"], REQUEST_LINE),
            (["--priority", "3", "--sa", "0", "--pgn", "61444"], "0CF00400"),
            # A PDU1 PGN without a destination goes to all.
            (["--priority", "6", "--sa", "0xF9", "--pgn", "0xEA00"], "18EAFFF9"),
            (["--priority", "7", "--sa", "255", "--pgn", "262143"], "1FFFFFFF"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                result = run("compose", *args)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(result.stdout.decode().startswith(want), result.stdout)
        record = json_records(run("compose", "--json", "--priority", "6", "--sa", "0xF9",
                                  "--pgn", "59904", "--da", "0x21").stdout)
        self.assertEqual(record, [list(zip(ID_KEYS, ["18EA21F9", 6, 0, 0, 234, 33, 249, 33,
                                                     59904, "Request", "RQST"]))])

    def test_usage_errors_name_the_option_and_its_range(self):
        good = {"--priority": "6", "--sa": "0"}
        cases = [
            ({"--priority": "8", "--pgn": "61444"}, ["--priority", "0 to 7"]),
            ({"--sa": "256", "--pgn": "61444"}, ["--sa", "0 to 255"]),
            ({"--sa": "-1", "--pgn": "61444"}, ["--sa"]),
            ({"--pgn": "262144"}, ["--pgn", "0 to 262143"]),
            ({"--pgn": "PGN"}, ["--pgn", "not a number"]),
            ({"--pgn": "59904", "--da": "300"}, ["--da", "0 to 255"]),
            ({"--pgn": "61444", "--da": "3"}, ["--da", "PDU2", "61444 (0xF004)"]),
            ({"--pgn": "59937"}, ["--pgn", "PGN 59904 (0xEA00) with destination address 0x21 (33)"]),
            ({"--edp": "2", "--dp": "0", "--pf": "0", "--ps": "0"}, ["--edp", "0 to 1"]),
            ({"--edp": "0", "--dp": "0", "--pf": "256", "--ps": "0"}, ["--pf", "0 to 255"]),
            ({"--pf": "234"}, ["--edp", "--dp", "--ps"]),
            ({}, ["--pgn", "--pf"]),
            ({"--pgn": "61444", "--pf": "240"}, ["--pgn", "--pf"]),
            ({"--da": "3", "--pf": "240"}, ["--da"]),
            ({"--priority": None, "--pgn": "61444"}, ["--priority", "required"]),
        ]
        for options, parts in cases:
            with self.subTest(options=options):
                args = []
                for name, value in {**good, **options}.items():
                    if value is not None:
                        args += [name, value]
                self.assertUsageError(run("compose", *args), *parts)


class NamesTest(Case):
    def test_all_names_or_those_containing_a_text(self):
        result = run("names")
        lines = result.stdout.decode("utf-8").splitlines()
        self.assertEqual((result.returncode, len(lines)), (0, len(json_records(run("names", "--json").stdout))))
        self.assertEqual(re.split(r"  +", lines[0]), ["0 (0x0000)", "TSC1", "Torque/Speed Control 1"])
        self.assertEqual(run("names", "eLeCtRoNiC eNgInE cOnTrOlLeR 1").stdout.decode(),
                         "61444 (0xF004)  EEC1  Electronic Engine Controller 1\n")

    def test_the_acronyms_people_type(self):
        # The text, a PGN it finds and the acronym shown for it. Another DBC's CCVS1 is CCVS.
        cases = [("DM1", 65226, "DM1"), ("eec1", 61444, "EEC1"), ("CCVS1", 65265, "CCVS"),
                 ("ccvs", 65265, "CCVS"), ("TP.CM", 60416, "TP.CM"), ("RQST", 59904, "RQST"),
                 ("VI", 65260, "VI"), ("ACLM", 60928, "ACLM"), ("DM29", 40448, "DM29")]
        for text, pgn, acronym in cases:
            with self.subTest(text=text):
                result = run("names", "--json", text)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                records = {dict(r)["pgn"]: dict(r) for r in json_records(result.stdout)}
                self.assertEqual(records[pgn]["acronym"], acronym)
        self.assertEqual(run("names", "DM1").stdout.decode().splitlines()[-3:], [
            "65226 (0xFECA)  DM1   Diagnostic Message #1 Active Diagnostic Trouble Codes",
            "65235 (0xFED3)  DM11  Diagnostic Message #11",
            "65236 (0xFED4)  DM12  Diagnostic Message #12"])

    def test_a_hyphen_matches_the_dashes_of_the_names(self):
        en_dash = run("names", "\u2013").stdout.decode("utf-8").splitlines()
        self.assertEqual(len(en_dash), 14)
        self.assertTrue(all("\u2013" in line for line in en_dash))
        self.assertEqual(run("names", "Protocol - Data").stdout.decode("utf-8").splitlines(), [
            "50944 (0xC700)  ETP.DT  Extended Transport Protocol \u2013 Data Transfer",
            "60160 (0xEB00)  TP.DT   Transport Protocol \u2013 Data Transfer"])
        # An en dash and an em dash.
        self.assertEqual(run("names", "protocol - connection").stdout.decode("utf-8").splitlines(), [
            "51200 (0xC800)  ETP.CM  Extended Transport Protocol \u2013 Connection Mgt",
            "60416 (0xEC00)  TP.CM   Transport Protocol \u2014 Connection Mgmt"])
        # A dash in the text is itself only.
        self.assertEqual(run("names", "Protocol \u2013 Connection").stdout.decode("utf-8"),
                         "51200 (0xC800)  ETP.CM  Extended Transport Protocol \u2013 Connection Mgt\n")

    def test_nothing_found_exits_1(self):
        result = run("names", "no such parameter group")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", b""))

    def test_text_json_and_csv_hold_the_same_rows(self):
        records = [dict(r) for r in json_records(run("names", "--json").stdout)]
        self.assertEqual({tuple(r) for r in records}, {("pgn", "name", "acronym")})
        self.assertTrue(any(r["name"] is None for r in records))
        self.assertTrue(any(r["acronym"] is None for r in records))
        lines = run("names").stdout.decode("utf-8").splitlines()
        acronym_at, name_at = lines[0].index("TSC1"), lines[0].index("Torque")
        self.assertEqual(len(lines), len(records))
        for line, r in zip(lines, records):
            self.assertEqual(line[:acronym_at].rstrip(), f"{r['pgn']} (0x{r['pgn']:04X})")
            self.assertEqual(line[acronym_at:name_at].strip(), r["acronym"] or "")
            self.assertEqual(line[name_at:], r["name"] or "")
        rows = list(csv.reader(io.StringIO(run("names", "--csv").stdout.decode("utf-8"))))
        self.assertEqual(rows[0], ["pgn", "name", "acronym"])
        self.assertEqual(rows[1:], [[str(r["pgn"]), r["name"] or "", r["acronym"] or ""]
                                    for r in records])


SAMPLE = (
    b"(1634254884.935126) can1 0CF00400#FFFFFFFF00FFFFFF\r\n"
    b"# comment\n"
    b"(1634254884.936000) can1 18EA00F9#R3 T\n"
    b"\n"
    b"(1634254884.937000) can1 0CF00400##1112233445566778899AABBCC R\n"
    b"(1634254884.938000) can1 123#1122\n"
    b"(1634254884.939000) can1 20000004#0004000000000000\n"
    b"  can0  18EA21F9   [3]  00 EE 00\n"
    b"not a log line\n"
    b"0x18FEF100"
)


class LogTest(Case):
    def test_text_is_lossless_with_annotations_before_the_ending(self):
        result = run("log", stdin=SAMPLE)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, (
            b"(1634254884.935126) can1 0CF00400#FFFFFFFF00FFFFFF" + EEC1_NOTE.encode() + b"\r\n"
            b"# comment\n"
            b"(1634254884.936000) can1 18EA00F9#R3 T ; pri 6 PGN 59904 (0xEA00) SA 0xF9 (249) "
            b"DA 0x00 (0)  Request\n"
            b"\n"
            b"(1634254884.937000) can1 0CF00400##1112233445566778899AABBCC R" + EEC1_NOTE.encode()
            + b"\n"
            b"(1634254884.938000) can1 123#1122 ; 11-bit identifier 123, not J1939\n"
            b"(1634254884.939000) can1 20000004#0004000000000000 ; error frame, not J1939\n"
            b"  can0  18EA21F9   [3]  00 EE 00 ; pri 6 PGN 59904 (0xEA00) SA 0xF9 (249) "
            b"DA 0x21 (33)  Request ; request for PGN 60928 (0xEE00) Address Claimed Message\n"
            b"not a log line\n"
            b"0x18FEF100 ; pri 6 PGN 65265 (0xFEF1) SA 0x00 (0) DA global  "
            b"Cruise Control/Vehicle Speed"))

    def test_hostile_inputs_come_out_as_they_went_in(self):
        frame = b"(1.000000) can0 18FEF100#0102"
        cases = {
            "empty": b"",
            "binary and NUL": bytes(range(256)) * 4 + b"\n\x00\x00\n" + frame + b"\x00\n",
            "CRLF": (frame + b"\r\n") * 3 + b"\r\n",
            "no final newline": frame + b"\n" + frame,
            "lone CR": frame + b"\r" + frame + b"\r",
            "3-digit and 9-digit identifiers": b"(1.0) can0 123#11\n(1.0) can0 118FEF100#11\n",
            "odd hex digits": b"(1.0) can0 18FEF100#112\n18FEF10\n",
            "length disagrees": b"  can0  18FEF100   [8]  01 02 03 04 05 06 07\n",
            "1 MiB line": frame + b"#" * (1 << 20) + b"\n" + frame + b"\n",
            "invalid UTF-8": b"\xff\xfe\xc0\xaf " + frame + b"\n",
        }
        for name, data in cases.items():
            with self.subTest(input=name):
                result = run("log", stdin=data)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(strip_annotations(result.stdout), data)
                self.assertEqual(len(lines_with_endings(result.stdout)),
                                 len(lines_with_endings(data)))

    def test_which_hostile_lines_are_frames(self):
        cases = [
            (b"(1.0) can0 123#11\n", b" ; 11-bit identifier 123, not J1939\n"),
            (b"(1.0) can0 118FEF100#11\n", b"\n"),
            (b"(1.0) can0 18FEF100#112\n", b"\n"),
            (b"  can0  18FEF100   [8]  01 02 03 04 05 06 07\n", b"\n"),
            # A frame at the start of a line too long for the buffer is no frame.
            (b"18FEF100" + b" " * (1 << 20) + b"\n", b"\n"),
        ]
        for data, ending in cases:
            with self.subTest(line=data[:40]):
                self.assertEqual(run("log", stdin=data).stdout, data[:-1] + ending)

    def test_strict_names_file_and_line(self):
        data = (b"(1.0) can0 18FEF100#0102\n# fine\n  can0  18FEF100   [8]  01 02 03\n"
                b"rubbish\n" + b"x" * (1 << 21) + b"\n")
        path = self.file("bus.log", data)
        for source, name in ((["-"], "-"), ([path], path.decode())):
            with self.subTest(source=name):
                result = run("log", "--strict", *source, stdin=data)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(strip_annotations(result.stdout), data)
                messages = result.stderr.decode().splitlines()
                self.assertEqual(len(messages), 3, messages)
                self.assertTrue(messages[0].startswith(f"varnock-cli: {name}:3: candump screen"))
                self.assertTrue(messages[1].startswith(f"varnock-cli: {name}:4: "))
                self.assertTrue(messages[2].startswith(f"varnock-cli: {name}:5: line longer than"))
        self.assertEqual(run("log", "--strict", stdin=b"(1.0) can0 18FEF100#01\n").returncode, 0)

    def test_json_lines(self):
        path = self.file("bus.log", SAMPLE)
        result = run("log", "--json", "-", path, stdin=SAMPLE)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        records = json_records(result.stdout)
        self.assertTrue(all([key for key, _ in r] == LOG_KEYS for r in records))
        records = [dict(r) for r in records]
        self.assertEqual([(r["file"], r["line"]) for r in records],
                         [(f, n) for f in ("-", path.decode()) for n in (1, 3, 5, 8, 10)])
        first, remote, fd, screen, bare = records[:5]
        self.assertEqual(first, {
            "file": "-", "line": 1, "time": "1634254884.935126", "iface": "can1", "dir": None,
            "id": "0CF00400", "priority": 3, "edp": 0, "dp": 0, "pf": 240, "ps": 4, "sa": 0,
            "da": None, "pgn": 61444, "name": "Electronic Engine Controller 1", "len": 8,
            "data": "FFFFFFFF00FFFFFF", "remote": False, "fd": False,
            "seconds": 1634254884.935126})
        self.assertEqual((remote["dir"], remote["len"], remote["data"], remote["remote"],
                          remote["da"]), ("Tx", 3, None, True, 0))
        self.assertEqual((fd["dir"], fd["len"], fd["data"], fd["fd"]),
                         ("Rx", 12, "112233445566778899AABBCC", True))
        self.assertEqual((screen["time"], screen["iface"], screen["da"], screen["data"],
                          screen["seconds"]), (None, "can0", 33, "00EE00", None))
        self.assertEqual((bare["id"], bare["len"], bare["data"], bare["name"]),
                         ("18FEF100", None, None, "Cruise Control/Vehicle Speed"))

    def test_seconds_put_every_format_on_one_axis(self):
        def seconds(name, tz, *options):
            result = run("log", *options, os.path.join(DATA, name), env=dict(os.environ, TZ=tz))
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            if options == ("--csv",):
                return [row["seconds"] for row in csv.DictReader(io.StringIO(result.stdout.decode()))]
            return [dict(r)["seconds"] for r in json_records(result.stdout)]

        # The same frames in candump's log format and as log2asc wrote them in
        # UTC, times since its date line: the same seconds since 1970.
        log = seconds("remote-requests.log", "UTC0", "--json")
        self.assertEqual(len(log), 50)
        self.assertEqual(log[:3], [1700000000.0, 1700000000.005001, 1700000000.00558])
        self.assertEqual(seconds("log2asc-fd.asc", "UTC0", "--json"), log)
        self.assertEqual(seconds("log2asc-fd.asc", "UTC0", "--csv")[:2],
                         ["1700000000.000000", "1700000000.005001"])
        # Read in Berlin, the date line's wall clock is an hour earlier in UTC.
        self.assertEqual(seconds("log2asc-fd.asc", "CET-1CEST,M3.5.0,M10.5.0/3", "--json")[1],
                         1700000000.005001 - 3600)
        # A TRC's $STARTTIME, 2023-12-13 12:00, plus its offsets in milliseconds.
        trc = seconds("fd-2-1.trc", "UTC0", "--json")
        self.assertEqual(trc[0], 1702468800.008281)
        # candump -tz times since the start, as written.
        self.assertEqual(seconds("truck-screen.log", "UTC0", "--json")[:2], [0.0, 0.005001])

    def test_jq_reads_the_json(self):
        if shutil.which("jq") is None:
            self.skipTest("jq is not installed")
        out = run("log", "--json", stdin=SAMPLE).stdout
        jq = subprocess.run(["jq", "-r", ".pgn"], input=out, capture_output=True, check=True)
        self.assertEqual(jq.stdout.decode().split(), ["61444", "59904", "61444", "59904", "65265"])

    def test_csv_has_the_json_columns(self):
        rows = list(csv.DictReader(io.StringIO(run("log", "--csv", stdin=SAMPLE).stdout.decode())))
        # Numbers with a fraction (seconds) as their text: the same in both.
        records = [json.loads(line, parse_float=str) for line in
                   run("log", "--json", stdin=SAMPLE).stdout.decode().splitlines()]
        self.assertEqual(len(rows), len(records))
        self.assertEqual(list(rows[0]), LOG_KEYS)

        def text(value):
            return "" if value is None else str(value).lower() if isinstance(value, bool) else str(value)

        for row, record in zip(rows, records):
            self.assertEqual(row, {key: text(value) for key, value in record.items()})

    def test_file_names_of_any_bytes(self):
        self.skipOnWindows("these names hold quotes, backslashes and control characters, which "
                           "no Windows file name can (WindowsTest has names in any script)")
        names = [b'quote"back\\slash', b"new\nline,comma", b"tab\tand\x01control",
                 b"invalid \xff utf-8", "en \u2013 dash".encode()]
        paths = [self.file(name, b"(1.0) can0 18FEF100#01\n") for name in names]
        result = run("log", "--json", *paths)
        self.assertEqual(result.returncode, 0, result.stderr)
        files = [dict(r)["file"] for r in json_records(result.stdout)]
        want = [os.fsdecode(p).encode("utf-8", "surrogateescape").decode("utf-8", "replace")
                for p in paths]
        self.assertEqual(files, want)
        rows = list(csv.DictReader(io.StringIO(run("log", "--csv", *paths).stdout.decode("utf-8"))))
        self.assertEqual([row["file"] for row in rows], want)

    def test_filters_keep_only_matching_frames(self):
        data = (b"(1.0) can0 0CF00400#01\n(1.1) can0 18EA21F9#00EE00\n(1.2) can0 18EAFF00#00EE00\n"
                b"# comment\n(1.3) can0 123#11\n")
        cases = [
            (["--pgn", "59904"], [2, 3]),
            (["--pgn", "0xEA00", "--pgn", "61444"], [1, 2, 3]),
            (["--sa", "0"], [1, 3]),
            (["--da", "0x21"], [2]),
            # 255 is every frame that goes to all: the PDU1 one to 255 and the PDU2 EEC1.
            (["--da", "255"], [1, 3]),
            (["--da", "global"], [1, 3]),
            (["--da", "0x21", "--da", "0xFF"], [1, 2, 3]),
            (["--pgn", "59904", "--sa", "0xF9"], [2]),
        ]
        source = lines_with_endings(data)
        for options, kept in cases:
            with self.subTest(options=options):
                result = run("log", *options, stdin=data)
                self.assertEqual(strip_annotations(result.stdout),
                                 b"".join(source[n - 1] for n in kept))
                records = json_records(run("log", "--json", *options, stdin=data).stdout)
                self.assertEqual([dict(r)["line"] for r in records], kept)

    def test_unreadable_files_are_named_and_the_others_read(self):
        good = self.file("good.log", b"(1.0) can0 0CF00400#01\n")
        missing = os.path.join(self.dir, "missing.log")
        result = run("log", missing, self.dir, good)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"(1.0) can0 0CF00400#01" + EEC1_NOTE.encode() + b"\n")
        self.assertEqual(result.stderr.decode().splitlines(), [
            f"varnock-cli: {missing}: No such file or directory",
            f"varnock-cli: {self.dir}: Is a directory",
        ])

    def test_a_closed_pipe_ends_quietly(self):
        path = self.file("big.log", b"(1634254884.935126) can1 0CF00400#FFFFFFFF00FFFFFF\n" * 400000)
        shell = subprocess.run(
            ["bash", "-c", 'set -o pipefail; "$@" | head -1; echo "status ${PIPESTATUS[0]}"',
             "bash", *COMMAND, "log", path], capture_output=True, timeout=120)
        self.assertEqual(shell.stderr, b"")
        self.assertEqual(shell.stdout, b"(1634254884.935126) can1 0CF00400#FFFFFFFF00FFFFFF"
                         + EEC1_NOTE.encode() + b"\nstatus 0\n")

    def test_a_live_log_shows_each_line_as_it_comes(self):
        process = subprocess.Popen([*COMMAND, "log"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            for _ in range(3):
                process.stdin.write(b"(1.0) can0 0CF00400#01\n")
                process.stdin.flush()
                ready, _, _ = select.select([process.stdout], [], [], 30)
                self.assertTrue(ready, "the line was held back while the input stayed open")
                self.assertEqual(process.stdout.readline(),
                                 b"(1.0) can0 0CF00400#01" + EEC1_NOTE.encode() + b"\n")
        finally:
            process.stdin.close()
            process.stdout.close()
            self.assertEqual(process.wait(timeout=30), 0)

    def test_memory_does_not_grow_with_the_input(self):
        block = b"(1634254884.935126) can1 18EA21F9#FFFFFFFF00FFFFFF\n" * 20000

        def peak_kib(blocks, *options):
            process = subprocess.Popen([*COMMAND, *options], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            for _ in range(blocks):
                process.stdin.write(block)
            process.stdin.close()
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            self.assertEqual(process.returncode, 0, process.stderr.read())
            process.stderr.close()
            return usage.ru_maxrss

        for options in (["log"], ["log", "--json"], ["summary"]):
            with self.subTest(options=options):
                small, large = peak_kib(1, *options), peak_kib(64, *options)  # 1 MiB, 64 MiB
                self.assertLess(large - small, 1024, (small, large))

    def test_progress_only_on_a_terminal(self):
        path = self.file("big.log", b"")
        with open(path, "r+b") as f:
            f.truncate((64 << 20) + 1)  # sparse: NUL bytes, read as pieces of one long line

        shown = self.stderr_on_terminal(["log", path])
        self.assertIn(b"varnock-cli: " + path + b": ", shown)
        self.assertIn(b"100%", shown)
        self.assertEqual(self.stderr_on_terminal(["log", "--no-progress", path]), b"")
        self.assertEqual(run("log", path).stderr, b"")

    def test_progress_never_stays_behind(self):
        # Every piece of the sparse file's one long line is reported with
        # --strict while progress is shown: each message starts on a cleared line.
        path = self.file("big.log", b"")
        with open(path, "r+b") as f:
            f.truncate((64 << 20) + 1)
        shown = self.stderr_on_terminal(["log", "--strict", path], status=1)
        message = b"varnock-cli: " + path + b":1: line longer than"
        self.assertIn(message, shown)
        self.assertNotRegex(shown, rb"%varnock-cli")
        # Under Wine the terminal shows Wine's console, which draws the screen
        # with sequences of its own: the last bytes are not the program's.
        if not WINDOWS:
            self.assertTrue(shown.endswith(b"\n") or shown.endswith(b"\r\x1b[K"), shown[-40:])
        # A reader that goes away at once ends the program quietly, its progress cleared.
        ended = self.stderr_on_terminal(["log", path], stdout=subprocess.PIPE)
        self.assertNotIn(b"varnock-cli: " + path + b":1", ended)
        if b"%" in ended and not WINDOWS:
            self.assertTrue(ended.endswith(b"\r\x1b[K"), ended[-40:])


DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


class OneTimeAxisTest(Case):
    """summary's, nodes' and dtcs' first_seconds and last_seconds are log's
    seconds of the same frames (and messages' of the same messages), for every
    kind of timestamp: they join on one axis."""

    def jsons(self, *args):
        result = run(*args, env=dict(os.environ, TZ="UTC0"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line, parse_float=str) for line in result.stdout.decode().splitlines()]

    def test_rows_take_the_seconds_of_log(self):
        asc_relative = self.file("relative.asc", (
            b"date Tue Nov 14 22:13:20 2023\nbase hex  timestamps relative\n"
            b"   0.000100 1  18FEF100x       Rx   d 8 00 00 00 00 00 00 00 00\n"
            b"   0.010000 1  18FEF100x       Rx   d 8 00 00 00 00 00 00 00 00\n"
            b"   0.020000 2  18FEF100x       Rx   d 8 00 00 00 00 00 00 00 00\n"))
        dated = self.file("dated.log", (
            b" (2023-11-14 22:13:20.000100)  can0  18FEF100   [8]  00 00 00 00 00 00 00 00\n"
            b" (2023-11-14 22:13:20.010100)  can0  18FEF100   [8]  00 00 00 00 00 00 00 00\n"))
        inputs = [os.path.join(DATA, name) for name in (
            "truck.log", "truck-screen.log", "truck.blf", "fd-2-0.trc", "log2asc-fd.asc",
            "truck-2bus-bam.MF4")] + [asc_relative, dated]
        for path in inputs:
            with self.subTest(path=os.path.basename(path)):
                frames = {}  # (iface, sa) and (iface, pgn, sa): the seconds of their frames
                for r in self.jsons("log", "--json", path):
                    if r["seconds"] is None:
                        continue
                    for key in ((r["iface"], r["sa"]), (r["iface"], r["pgn"], r["sa"])):
                        frames.setdefault(key, []).append(r["seconds"])
                self.assertTrue(frames)
                rows = [r for r in self.jsons("summary", "--json", path)
                        if r["transport"] == "single"]
                self.assertTrue(rows)
                for r in rows:
                    seconds = frames[(r["iface"], r["pgn"], r["sa"])]
                    self.assertEqual((r["first_seconds"], r["last_seconds"]),
                                     (seconds[0], seconds[-1]), r)
                for r in self.jsons("nodes", "--json", path):
                    seconds = frames[(r["iface"], r["sa"])]
                    self.assertEqual((r["first_seconds"], r["last_seconds"]),
                                     (seconds[0], seconds[-1]), r)
                # Each code's first and last message among DM1's messages.
                listed = {}
                for m in self.jsons("messages", "--json", "--pgn", "65226", path):
                    for dtc in (m["decoded"] or {}).get("dtcs", []):
                        key = (m["iface"], m["sa"], dtc["spn"], dtc["fmi"])
                        listed.setdefault(key, []).append(m["seconds"])
                for r in self.jsons("dtcs", "--json", "--pgn", "65226", path):
                    seconds = listed[(r["iface"], r["sa"], r["spn"], r["fmi"])]
                    self.assertEqual((r["first_seconds"], r["last_seconds"]),
                                     (seconds[0], seconds[-1]), r)


class ScreenStampTimeOutTest(Case):
    """candump -tz times and -td deltas, written alike, are told apart the
    same way in messages, dtcs and summary: a DM1 by BAM whose last packet
    comes 950 ms after the one before times out (T1, 750 ms) in both."""

    @staticmethod
    def screen(stamps):
        frames = ["18FEF100   [8]  00 00 00 00 00 00 00 00", "18FEF100   [8]  00 00 00 00 00 00 00 00",
                  "1CECFF00   [8]  20 0E 00 02 FF CA FE 00", "1CEBFF00   [8]  01 43 FF BF 00 09 08 54",
                  "1CEBFF00   [8]  02 00 09 08 ED 14 1F 01"]
        return "".join(" (%s)  can0  %s\n" % (stamp, frame)
                       for stamp, frame in zip(stamps, frames)).encode()

    def test_time_outs_on_screen_stamps(self):
        inputs = {
            "-tz": self.screen(["000.010000", "000.015000", "000.016000", "000.066000", "001.016000"]),
            # The same as deltas: the second stamp decreases.
            "-td": self.screen(["000.010000", "000.005000", "000.001000", "000.050000", "000.950000"]),
        }
        for kind, data in inputs.items():
            with self.subTest(kind=kind):
                path = self.file("screen.log", data)
                [message] = [dict(m) for m in json_records(
                    run("messages", "--json", "--pgn", "65226", path).stdout)]
                self.assertFalse(message["complete"])
                self.assertTrue(message["reason"].startswith("time-out T1: 950 ms"), message)
                self.assertEqual(run("dtcs", "--json", path).stdout, b"")
                # The session counts as incomplete on its row, and as no frame.
                rows = [dict(r) for r in json_records(run("summary", "--json", path).stdout)]
                self.assertEqual([(r["transport"], r["frames"], r["incomplete"])
                                  for r in rows if r["pgn"] == 65226], [("bam", 0, 1)])
        # Stamps that never decrease and come in time: the message completes.
        path = self.file("screen.log", self.screen(
            ["000.010000", "000.015000", "000.016000", "000.066000", "000.116000"]))
        [message] = [dict(m) for m in json_records(
            run("messages", "--json", "--pgn", "65226", path).stdout)]
        self.assertTrue(message["complete"], message)


class InputEncodingTest(Case):
    """Inputs that are more than plain lines: a byte order mark, gzip, UTF-16,
    varnock-cli's own annotated output, the format lines that are no frames."""

    def records(self, *args, stdin=b""):
        result = run("log", "--json", "--strict", *args, stdin=stdin)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return json_records(result.stdout)

    def test_a_byte_order_mark_loses_no_frame(self):
        plain = self.file("plain.log", (TIMED[:400]))
        marked = self.file("marked.log", b"\xef\xbb\xbf" + TIMED[:400])
        self.assertEqual(len(self.records(marked)), len(self.records(plain)))
        # The text output keeps the mark, as it keeps every byte.
        self.assertTrue(run("log", marked).stdout.startswith(b"\xef\xbb\xbf(1000.000000)"))

    def test_gzip_from_a_file_and_from_standard_input(self):
        import gzip
        plain = self.records(self.file("plain.log", TIMED))
        packed = gzip.compress(TIMED[:500]) + gzip.compress(TIMED[500:])  # two members
        path = self.file("packed.log.gz", packed)
        self.assertEqual(strip(self.records(path)), strip(plain))
        self.assertEqual(strip(self.records("-", stdin=packed)), strip(plain))
        self.assertEqual(run("log", path).stdout.count(b"\n"), TIMED.count(b"\n"))

    def test_gzip_larger_than_one_read(self):
        import gzip
        import random
        rng = random.Random(7)
        text = b"".join(b"(%d.%06d) can0 18FEF1%02X#%016X\n" % (1000 + i, i, i % 256, rng.getrandbits(64))
                        for i in range(60000))
        packed = gzip.compress(text)
        self.assertGreater(len(packed), 256 << 10)
        result = run("log", "--json", self.file("big.log.gz", packed))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(len(json_records(result.stdout)), 60000)

    def test_damaged_gzip_writes_what_it_read_then_says_so(self):
        # The message names the offset in the compressed data where the damage
        # was found, at or after where it starts, and the last line written
        # before it: what zlib inflated of a damaged member up to there is
        # checked by nothing (truck.log, damaged mid-way, gives lines 1,013 to
        # 1,813 as garbage before the damage is found).
        import gzip
        packed = gzip.compress(TIMED * 20)
        truck = gzip.compress(open(os.path.join(DATA, "truck.log"), "rb").read())
        middle = len(truck) // 2
        for name, data, damage, problem in [
            ("cut.gz", packed[: len(packed) * 2 // 3], len(packed) * 2 // 3,
             "the gzip data ends early (a truncated file?)"),
            ("header.gz", packed[:12], 12, "the gzip data ends early (a truncated file?)"),
            ("corrupt.gz", packed[:40] + bytes(64) + packed[104:], 40, "the gzip data is corrupt"),
            ("truck.log.gz", truck[:middle] + bytes(64) + truck[middle + 64:], middle,
             "the gzip data is corrupt"),
            ("trailing.gz", packed + b"junk", len(packed),
             "data after the end of the gzip stream, not read"),
        ]:
            with self.subTest(name):
                path = self.file(name, data)
                result = run("log", path)
                self.assertEqual(result.returncode, 1)
                lines = len(result.stdout.splitlines())
                last = f"after line {lines}" if lines else "before the first line"
                message = re.fullmatch(
                    rf"varnock-cli: {re.escape(os.fsdecode(path))}: offset (\d+): {re.escape(problem)}, found "
                    rf"{last}\n", result.stderr.decode())
                self.assertIsNotNone(message, result.stderr)
                offset = int(message.group(1))
                if name == "corrupt.gz" or name == "truck.log.gz":
                    self.assertTrue(damage <= offset < len(data), offset)
                else:
                    self.assertEqual(offset, damage)
                if name == "trailing.gz":
                    self.assertEqual(lines, 20 * TIMED.count(b"\n"))
                    self.assertEqual(len(json_records(run("log", "--json", path).stdout)), 20 * 53)

    def test_encodings_that_are_no_text_are_named(self):
        import gzip
        text = TIMED[:200].decode()
        for name, data, named in [
            ("utf16.log", b"\xff\xfe" + text.encode("utf-16-le"), "UTF-16"),
            ("utf16be.log", text.encode("utf-16-be"), "UTF-16"),
            ("utf32.log", text.encode("utf-32"), "UTF-32"),
            ("log.blf", b"LOGG" + bytes(140), "BLF"),
            # What gzip data holds is told as a file's bytes are.
            ("utf16.log.gz", gzip.compress(b"\xff\xfe" + text.encode("utf-16-le")), "UTF-16"),
            ("twice.log.gz", gzip.compress(gzip.compress(text.encode())), "gzip data compressed "
             "twice"),
            ("log.bz2", b"BZh91AY&SY", "bzip2"),
            ("log.xz", b"\xfd7zXZ\x00\x00", "xz"),
        ]:
            with self.subTest(name):
                for args, stdin in [((self.file(name, data),), b""), (("-",), data)]:
                    result = run("log", "--json", *args, stdin=stdin)
                    self.assertEqual((result.returncode, result.stdout), (1, b""))
                    self.assertOneMessage(result.stderr, named)

    def test_annotated_output_reads_back(self):
        screen = b"".join(b"(%03d.%06d)  can0  0CF00400   [2]  11 22\n" % (0, i * 1000)
                          for i in range(5))
        trc = (b";$FILEVERSION=2.1\n"
               b"      1      1059.900 DT 1 18FEF100 Rx -  2    AA BB\n"
               b"      2      1069.900 DT 1 18FEF100 Rx -  2    AA BB\n")
        for name, data in [("log.log", TIMED), ("screen.log", screen), ("trace.trc", trc)]:
            with self.subTest(name):
                annotated = self.file("annotated-" + name, run("log", self.file(name, data)).stdout)
                original = run("summary", "--json", self.file(name, data))
                again = run("summary", "--json", "--strict", annotated)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual([r[1:] for r in json_records(again.stdout)],
                                 [r[1:] for r in json_records(original.stdout)])

    def test_format_lines_that_are_no_frames_are_not_reported(self):
        lines = (b"interface = can0, family = 29, type = 3, proto = 1\n"
                 b"<0x18eeff01> [8] 05 a0 be 00 00 ff ff ff\n"
                 b"     2)      1842      0008  4  ERROR 00 19 08 08 \n"
                 b"     3)      1843  FFFFFFFF  4  00 00 00 04 -- -- -- --  BUSLIGHT \n"
                 b"     5)      1346.8  Warng  FFFFFFFF  4  00 00 00 04  BUSHEAVY \n")
        self.assertEqual(len(self.records(self.file("mixed.log", lines))), 1)


class LogNotesTest(Case):
    def test_transported_and_decoded_messages_are_noted_on_their_lines(self):
        truck = os.path.join(DATA, "truck.log")
        output = run("log", truck).stdout
        lines = output.split(b"\n")
        self.assertIn(b"(000.297948) can0 1CEBFF00#02000908ED141F01 ; pri 7 PGN 60160 (0xEB00) "
                      b"SA 0x00 (0) DA 0xFF (255)  Transport Protocol \xe2\x80\x93 Data Transfer"
                      b" ; packet 2 of 2 ; BAM PGN 65226 (0xFECA) DM1 from 0x00: 14 bytes "
                      b"43FFBF00090854000908ED141F01 ; MIL on, RSL off, AWL off, PL not available; "
                      b"SPN 191 FMI 9 (abnormal update rate) OC 8", lines[211])
        self.assertTrue(any(b"request for PGN 65257 (0xFEE9)" in line for line in lines))
        # Still every input line, byte for byte.
        with open(truck, "rb") as f:
            self.assertEqual(strip_annotations(output), f.read())

    def test_a_session_that_times_out_is_noted_where_that_is_found(self):
        log = (b"(1.000000) can0 1CECFF00#200E0002FFCAFE00\n"
               b"(1.050000) can0 1CEBFF00#0143FFBF00090854\n"
               b"(3.000000) can0 1CEBFF00#02000908ED141F01\n")
        lines = run("log", self.file("late.log", log)).stdout.split(b"\n")
        self.assertTrue(lines[2].endswith(
            b"; BAM PGN 65226 (0xFECA) DM1 from 0x00 incomplete (14 bytes): "
            b"time-out T1: 1950 ms without a data packet"), lines[2])


    def test_a_filter_keeps_the_lines_that_complete_its_messages(self):
        """The filters apply to a transported message as messages applies them:
        the line that completes or ends one that they keep is written with its
        note, the other transport lines are not."""
        truck = os.path.join(DATA, "truck.log")
        cases = os.path.join(DATA, "transport-cases.log")
        for log, filters in ((truck, ["--pgn", "65226"]), (truck, ["--pgn", "65226", "--sa", "0"]),
                             (truck, ["--pgn", "65251"]), (truck, ["--pgn", "65226", "--sa", "3"]),
                             (cases, ["--pgn", "65226"]), (cases, ["--pgn", "61184", "--da", "32"])):
            with self.subTest(log=os.path.basename(log), filters=filters):
                full = run("log", log).stdout.split(b"\n")
                kept = [r["line"] for r in json_records_of(run("messages", "--json", *filters, log))]
                self.assertNotEqual(kept, [])
                self.assertEqual(run("log", *filters, log).stdout,
                                 b"".join(full[n - 1] + b"\n" for n in kept))
        # Only the notes of the messages kept: the TP.DT lines themselves are,
        # without the DM1's.
        lines = run("log", "--pgn", "60160", "--sa", "0", truck).stdout.decode().splitlines()
        self.assertEqual(len(lines), 2 + 2 + 5 + 2)  # three DM1s and an EC1
        self.assertTrue(all(" ; BAM PGN" not in line for line in lines))
        self.assertTrue(lines[1].endswith(" ; packet 2 of 2"), lines[1])

    def test_transport_frames_say_what_they_are(self):
        """Each TP.CM and TP.DT line (and ETP's) says what it is, after its
        annotation and before the notes of the messages it ends."""
        lines = run("log", os.path.join(DATA, "transport-cases.log")).stdout.decode().splitlines()
        # An ETP connection of 2,000 bytes of PGN 61184 that the responder
        # aborts, then frames of no session.
        etp = (b"(1.0) can0 1CC82010#14D007000000EF00\n"
               b"(1.1) can0 1CC81020#15FF01000000EF00\n"
               b"(1.2) can0 1CC82010#16FF00000000EF00\n"
               b"(1.3) can0 1CC72010#0101020304050607\n"
               b"(1.4) can0 1CC81020#FF02FFFFFF00EF00\n"
               b"(1.5) can0 1CC82010#17D007000000EF00\n"
               b"(1.6) can0 1CEC1020#FF0AFFFFFF00EF00\n"
               b"(1.7) can0 1CEC1020#21FFFFFFFF00EF00\n")
        lines += run("log", "-", stdin=etp).stdout.decode().splitlines()
        cases = [
            (0, "RTS PGN 61184 (0xEF00) PropA, 20 bytes in 3 packets, at most 3 per CTS"),
            (1, "CTS PGN 61184 (0xEF00) PropA, hold"),
            (2, "CTS PGN 61184 (0xEF00) PropA, 3 packets from 1"),
            (3, "packet 1 of 3"),
            (5, "packet 3 of 3"),
            (6, "EndOfMsgAck PGN 61184 (0xEF00) PropA, 20 bytes in 3 packets"),
            (8, "Abort PGN 61184 (0xEF00) PropA: 1 (already in one or more connection-managed "
                "sessions and cannot support another) by the responder"),
            (12, "Abort PGN 61184 (0xEF00) PropA: 3 (a time-out occurred and this is the "
                 "connection abort to close the session) by the originator"),
            (13, "BAM PGN 65226 (0xFECA) DM1, 20 bytes in 3 packets"),
            (15, "TP.DT packet 2 from 0x31 to 0xFF in no open session"),
            (24, "BAM PGN 65240 (0xFED8) Commanded Address, 9 bytes in 2 packets"),
            (26, "packet 2 of 2"),
            # ETP: 2,000 bytes are 286 packets of 7.
            (27, "ETP RTS PGN 61184 (0xEF00) PropA, 2000 bytes in 286 packets"),
            (28, "ETP CTS PGN 61184 (0xEF00) PropA, 255 packets from 1"),
            (29, "DPO PGN 61184 (0xEF00) PropA, 255 packets after 0"),
            (30, "packet 1 of 286"),
            (31, "Abort PGN 61184 (0xEF00) PropA: 2 (system resources were needed for another "
                 "task so this connection-managed session was terminated) by the responder"),
            (32, "ETP EndOfMsgAck PGN 61184 (0xEF00) PropA, 2000 bytes in 286 packets"),
            (33, "Abort PGN 61184 (0xEF00) PropA: 10 (unexpected EDPO PGN (PGN in EDPO is bad))"),
            (34, "TP.CM control byte 33, none known"),
        ]
        for index, said in cases:
            with self.subTest(line=index + 1):
                parts = lines[index].split(" ; ")
                self.assertTrue(parts[1].startswith("pri 7 PGN "), lines[index])
                self.assertEqual(parts[2], said)
        # The message's note comes after what the frame is.
        self.assertIn(" ; packet 3 of 3 ; RTS/CTS PGN 61184 (0xEF00) PropA from 0x10 to 0x22: "
                      "20 bytes ", lines[5])

    # One transport anomaly a line but for the BAMs' own lines 2 and 8.
    ANOMALIES = (b"(1.000) can0 1CEBFF05#0111223344556677\n"
                 b"(2.000) can0 1CECFF00#200A0002FFCAFE00\n"   # DM1 of 10 bytes: 2 codes
                 b"(2.060) can0 1CEBFF00#0043FFBF00090854\n"
                 b"(2.120) can0 1CEBFF00#0143FFBF00090854\n"
                 b"(2.180) can0 1CEBFF00#0143FFBF00090854\n"
                 b"(2.240) can0 1CEBFF00#0300000000000000\n"
                 b"(2.300) can0 1CEBFF00#02000908\n"           # 3 bytes: the rest of 10
                 b"(3.000) can0 1CECFF03#200E0002FFCAFE00\n"
                 b"(3.050) can0 1CEBFF03#0143FFBF00090854\n"
                 b"(3.070) can0 1CEBFF03#02000908ED141F01\n"
                 b"(4.000) can0 18FECA17#00FF0000000012FF\n")
    ANOMALY_REASONS = [
        "-:1: TP.DT packet 1 from 0x05 to 0xFF in no open session",
        "-:3: TP.DT with sequence number 0",
        "-:5: TP.DT packet 1 of 2 sent again",
        "-:6: TP.DT packet 3 past the 2 of its session",
        "-:7: TP.DT packet 2 of 2 of 4 bytes, not 8: taken, it holds the message's last 3 bytes",
        "-:10: BAM packet 2 of 2 20 ms after the one before, less than 50 ms",
        "-:11: DM1 from 0x17 of 8 bytes: the last 2 make no whole trouble code",
    ]

    def test_transport_anomalies_are_counted_and_named_with_strict(self):
        transport = ("1 data packet in no open session, 2 data packets numbered 0 or past "
                     "their session's packets, 1 data packet sent again, 1 BAM packet less "
                     "than 50 ms after the one before, 1 short last data packet taken")
        dm = ", 1 diagnostic message with bytes after its last whole trouble code"
        # summary decodes no diagnostic message.
        for sub in ("log", "messages", "dtcs", "summary", "report"):
            with self.subTest(sub=sub):
                reasons = self.ANOMALY_REASONS[:-1] if sub == "summary" else self.ANOMALY_REASONS
                counted = (f"varnock-cli: {len(reasons)} transport anomalies: {transport}"
                           f"{'' if sub == 'summary' else dm}")
                quiet = run(sub, "-", stdin=self.ANOMALIES)
                self.assertEqual((quiet.returncode, quiet.stderr.decode()),
                                 (0, counted + " (--strict names each)\n"))
                strict = run(sub, "--strict", "-", stdin=self.ANOMALIES)
                self.assertEqual((strict.returncode, strict.stderr.decode().splitlines()),
                                 (0, [f"varnock-cli: {r}" for r in reasons] + [counted]))
                if sub != "report":  # whose page shows its command line
                    self.assertEqual(strict.stdout, quiet.stdout)
        # The short last packet completes its DM1, whose two codes are read.
        dm1 = [r for r in json_records_of(run("messages", "--json", "-", stdin=self.ANOMALIES))
               if r["transport"] == "bam"]
        self.assertEqual([(r["line"], r["sa"], r["complete"], r["data"]) for r in dm1],
                         [(7, 0, True, "43FFBF00090854000908"),
                          (10, 3, True, "43FFBF00090854000908ED141F01")])
        self.assertEqual([(c["spn"], c["fmi"]) for c in dm1[0]["decoded"]["dtcs"]],
                         [(191, 9), (84, 9)])
        # log says it on the lines too.
        lines = run("log", "-", stdin=self.ANOMALIES).stdout.decode().splitlines()
        for reason in self.ANOMALY_REASONS[:-1]:
            number, text = reason.split(":", 2)[1:]
            self.assertIn(f" ; {text.strip()}", lines[int(number) - 1])

def strip(records):
    """Records without the file name, which differs between inputs."""
    return [[pair for pair in record if pair[0] != "file"] for record in records]


TIMED = b"".join(
    b"(%d.%06d) can1 0CF00400#FFFFFFFF00FFFFFF\n" % (1000 + i // 100, (i % 100) * 10000)
    for i in range(50)
) + (
    b"(1001.000000) can1 18EA21F9#00EE00\n"
    b"(1001.500000) can1 18EA00F9#00EE00\n"
    b"(1002.000000) can1 18EA21F9#00EE00\n"
    b"(1002.000001) can1 123#00\n"
)


class SummaryTest(Case):
    def test_rows_in_each_style(self):
        path = self.file("timed.log", TIMED)
        records = json_records(run("summary", "--json", path).stdout)
        self.assertTrue(all([key for key, _ in r] == SUMMARY_KEYS for r in records))
        self.assertEqual([dict(r) for r in records], [
            {"iface": "can1", "pgn": 59904, "sa": 249, "transport": "single", "frames": 3,
             "incomplete": 0, "name": "Request",
             "das": [0, 33],
             "first": "1001.000000", "last": "1002.000000", "first_seconds": 1001.0,
             "last_seconds": 1002.0, "period_ms": 500.0,
             "period_min_ms": 500.0, "period_max_ms": 500.0, "went_back": 0},
            {"iface": "can1", "pgn": 61444, "sa": 0, "transport": "single", "frames": 50,
             "incomplete": 0, "name": "Electronic Engine Controller 1",
             "das": [], "first": "1000.000000", "last": "1000.490000", "first_seconds": 1000.0,
             "last_seconds": 1000.49, "period_ms": 10.0,
             "period_min_ms": 10.0, "period_max_ms": 10.0, "went_back": 0},
        ])
        rows = list(csv.DictReader(io.StringIO(run("summary", "--csv", path).stdout.decode())))
        self.assertEqual(list(rows[0]), SUMMARY_KEYS)
        self.assertEqual(rows[0]["das"], "0 33")
        self.assertEqual([float(r["period_ms"]) for r in rows], [500.0, 10.0])
        text = run("summary", path).stdout.decode().splitlines()
        self.assertEqual(len(text), 3)
        self.assertTrue(text[0].startswith("iface  PGN"))
        self.assertIn("0x00 (0), 0x21 (33)", text[1])
        self.assertTrue(text[2].startswith("can1   61444 (0xF004)"))
        self.assertIn("10.000", text[2])

    def test_rows_per_interface(self):
        # EEC1 from 0x00 on 17 interfaces, 10 ms apart on each and 1 ms apart
        # between them: a row on each of the first 16, the 17th's frames
        # counted apart.
        data = b"".join(b"(%d.%03d%03d) bus%02d 0CF00400#01\n" % (1, t, bus, bus)
                        for t in range(0, 50, 10) for bus in range(17))
        result = run("summary", "--json", stdin=data)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"5 frames not counted: they came on buses past the first 16",
                      result.stderr)
        rows = json_records(result.stdout)
        self.assertEqual([dict(r)["iface"] for r in rows], ["bus%02d" % b for b in range(16)])
        self.assertTrue(all(dict(r)["period_ms"] == 10.0 for r in rows))

    def test_periods_within_a_file(self):
        first = self.file("a.log", b"(10.0) can0 0CF00400#01\n(10.1) can0 0CF00400#01\n")
        second = self.file("b.log", b"(500.0) can0 0CF00400#01\n(500.1) can0 0CF00400#01\n")
        [record] = [dict(r) for r in json_records(run("summary", "--json", first, second).stdout)]
        self.assertEqual((record["frames"], record["period_ms"]), (4, 100.0))

    def periods(self, data, env=None):
        """(PGN, SA, transport) -> (frames, mean, shortest, longest, went back) of
        summary --json."""
        result = run("summary", "--json", stdin=data, env=env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return {(r["pgn"], r["sa"], r["transport"]): (r["frames"], r["period_ms"], r["period_min_ms"],
                                      r["period_max_ms"], r["went_back"])
                for r in map(dict, json_records(result.stdout))}

    def test_candump_tz_times_give_the_periods_of_the_same_log_format(self):
        # A real truck's candump -t z recording and the same frames in the log format.
        with open(os.path.join(DATA, "truck-screen.log"), "rb") as f:
            screen = self.periods(f.read())
        with open(os.path.join(DATA, "truck.log"), "rb") as f:
            log = self.periods(f.read())
        self.assertEqual(screen, log)
        self.assertEqual(len(screen), 83)
        frames, mean, shortest, longest, back = screen[(61442, 3, "single")]  # ETC1, every 10 ms
        self.assertEqual((frames, back), (312, 0))
        self.assertAlmostEqual(mean, 10.0, delta=0.1)
        self.assertLess(shortest, mean)
        self.assertGreater(longest, mean)
        # The engine's DM1 by BAM every second, on a row of its own beside the
        # TP.CM and TP.DT frames that carried it; the 34-byte BAM once.
        frames, mean, *_ = screen[(65226, 0, "bam")]
        self.assertEqual(frames, 3)
        self.assertAlmostEqual(mean, 1000.0, delta=1)
        self.assertEqual(screen[(65251, 0, "bam")][0], 1)
        self.assertEqual((screen[(60416, 0, "single")][0], screen[(60160, 0, "single")][0]),
                         (4, 11))
        self.assertNotIn((65226, 0, "single"), screen)

    def test_candump_td_deltas_are_summed(self):
        # The stamps decrease somewhere: deltas. EEC1 at 0, 10, 25 ms; CCVS at 4 and 19 ms.
        deltas = (b" (000.000000)  can0  0CF00400   [1]  01\n"
                  b" (000.004000)  can0  18FEF100   [1]  01\n"
                  b" (000.006000)  can0  0CF00400   [1]  01\n"
                  b" (000.009000)  can0  18FEF100   [1]  01\n"
                  b" (000.006000)  can0  0CF00400   [1]  01\n")
        self.assertEqual(self.periods(deltas), {(61444, 0, "single"): (3, 12.5, 10.0, 15.0, 0),
                                                (65265, 0, "single"): (2, 15.0, 15.0, 15.0, 0)})

    def test_time_that_goes_back_gives_no_negative_period(self):
        merged = b"".join(b"(%s) can0 0CF00400#01\n" % t for t in
                          (b"10.000", b"10.010", b"10.020", b"5.000", b"5.040"))
        self.assertEqual(self.periods(merged), {(61444, 0, "single"): (5, 20.0, 10.0, 40.0, 1)})
        # A row whose every interval goes back has no period, and says so.
        backwards = b"(3.0) can0 0CF00400#01\n(2.0) can0 0CF00400#01\n(1.0) can0 0CF00400#01\n"
        self.assertEqual(self.periods(backwards), {(61444, 0, "single"): (3, None, None, None, 2)})

    def test_dates_are_local_time_across_a_daylight_saving_change(self):
        self.skipOnWindows("the Windows C library reads no daylight-saving rules in TZ")
        # candump -tA writes the local wall clock: in Berlin the clocks went from
        # 03:00 back to 02:00 on 2021-10-31, so these frames are a second apart.
        dates = (b" (2021-10-31 02:59:59.500000)  can0  0CF00400   [1]  01\n"
                 b" (2021-10-31 02:00:00.500000)  can0  0CF00400   [1]  01\n"
                 b" (2021-10-31 02:00:01.500000)  can0  0CF00400   [1]  01\n")
        berlin = dict(os.environ, TZ="CET-1CEST,M3.5.0,M10.5.0/3")
        self.assertEqual(self.periods(dates, berlin),
                         {(61444, 0, "single"): (3, 1000.0, 1000.0, 1000.0, 0)})
        records = [dict(r) for r in json_records(
            run("log", "--json", stdin=dates, env=berlin).stdout)]
        self.assertEqual([r["seconds"] for r in records],
                         [1635641999.5, 1635642000.5, 1635642001.5])
        # Read as UTC the wall clock goes back an hour.
        utc = dict(os.environ, TZ="UTC0")
        self.assertEqual(self.periods(dates, utc)[(61444, 0, "single")][4], 1)

    def test_memory_of_rows_is_bounded(self):
        # 40 rows whose times have 500,000-digit fractions: no time, no width.
        huge = b"".join(b"(1.%s) can0 18FEF1%02X#01\n" % (b"5" * 500000, sa) for sa in range(40))
        text = run("summary", stdin=huge).stdout.decode().splitlines()
        self.assertEqual(len(text), 41)
        self.assertTrue(all(len(line) < 200 for line in text), max(map(len, text)))

        def peak(rows):
            data = b"".join(b"(1.0) can0 %08X#01\n" % (0x18FF0000 | (i // 256) << 8 | i % 256)
                            for i in range(rows))
            process = subprocess.Popen([*COMMAND, "summary", "--csv"], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            process.stdin.write(data)
            process.stdin.close()
            _, status, usage = os.wait4(process.pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0, process.stderr.read())
            process.stderr.close()
            return usage.ru_maxrss

        # Up to 256 bytes a row, with the index: 65,536 rows in less than 20 MiB more.
        few, many = peak(1024), peak(65536)
        self.assertLess(many - few, 20 * 1024, (few, many))

    def test_filters_and_unreadable_files(self):
        path = self.file("timed.log", TIMED)
        result = run("summary", "--json", "--pgn", "59904", "--da", "33", path,
                     os.path.join(self.dir, "gone.log"))
        self.assertEqual(result.returncode, 1)
        self.assertOneMessage(result.stderr, "gone.log: No such file or directory")
        self.assertEqual([dict(r)["frames"] for r in json_records(result.stdout)], [2])
        # Frames to all: the PDU2 EEC1; no request went to 255.
        records = json_records(run("summary", "--json", "--da", "global", path).stdout)
        self.assertEqual([(dict(r)["pgn"], dict(r)["frames"]) for r in records], [(61444, 50)])


class WindowsTest(Case):
    """What a Windows build must get right above all, checked on every build:
    names in any script, and bytes through pipes as they are."""

    def test_a_file_name_outside_the_ansi_code_page(self):
        # Greek, Cyrillic and CJK together fit in no ANSI code page: Windows
        # hands them over only in the UTF-16 command line.
        path = self.file("\u03a9\u03bc\u03ad\u03b3\u03b1 \u0442\u0440\u0430\u043a \u65e5\u672c.log",
                         b"(1.0) can0 0CF00400#01\n")
        shown = os.fsdecode(path)
        result = run("log", "--json", path)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual([dict(r)["file"] for r in json_records(result.stdout)], [shown])
        rows = list(csv.DictReader(io.StringIO(run("log", "--csv", path).stdout.decode("utf-8"))))
        self.assertEqual([row["file"] for row in rows], [shown])
        missing = os.path.join(self.dir, "\u65e5\u672c missing.log")
        result = run("summary", missing)
        self.assertEqual(result.returncode, 1)
        self.assertOneMessage(result.stderr, f"{missing}: No such file or directory")

    def test_crlf_kept_byte_for_byte_through_a_pipe(self):
        data = b"(1.0) can0 0CF00400#01\r\n\r\n# note\r\n(2.0) can0 18FEF100#02\r\nlast\n"
        for source, stdin in ((self.file("crlf.log", data),), b""), (("-",), data):
            with self.subTest(source=source):
                result = run("log", *source, stdin=stdin)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(strip_annotations(result.stdout), data)
                self.assertEqual(result.stdout.count(b"\r"), 4)
                # JSON and CSV have line feeds of their own, no carriage return.
                for style in ("--json", "--csv"):
                    out = run("log", style, *source, stdin=stdin).stdout
                    self.assertEqual((out.count(b"\n") > 0, out.count(b"\r")), (True, 0), style)

    def test_binary_standard_input(self):
        # A text-mode reader stops at Ctrl+Z (0x1A) and makes CR LF a LF.
        data = (b"(1.0) can0 0CF00400#01\r\n\x1a\r\n(2.0) can0 0CF00400#02\r\n\x00\xff\x1a\n"
                b"(3.0) can0 0CF00400#03")
        result = run("log", stdin=data)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(strip_annotations(result.stdout), data)
        records = json_records(run("log", "--json", stdin=data).stdout)
        self.assertEqual([dict(r)["line"] for r in records], [1, 3, 5])

    def test_a_console_shows_utf8(self):
        # A Windows console starts in an OEM code page, in which the UTF-8 of
        # an en dash shows as three other characters: the program sets UTF-8.
        master, slave = pty.openpty()
        try:
            process = subprocess.Popen([*COMMAND, "names", "Protocol - Data"],
                                       stdin=subprocess.DEVNULL, stdout=slave)
            os.close(slave)
            seen = b""
            while select.select([master], [], [], 60)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal closed with the program
                    break
                if not chunk:
                    break
                seen += chunk
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            os.close(master)
        self.assertIn("Extended Transport Protocol \u2013 Data Transfer".encode(), seen)

    def test_a_file_above_4_gib(self):
        if not WINDOWS:
            self.skipTest("for Windows: the C library's 32-bit sizes are its trap (2 s of reading)")
        # Sparse: a frame, 4 GiB of NUL bytes (pieces of one long line), a frame.
        path = self.file("huge.log", b"(1.0) can0 0CF00400#01\n")
        with open(path, "r+b") as f:
            f.seek((4 << 30) + 5)
            f.write(b"\n(2.0) can0 0CF00400#02\n")
        result = run("summary", "--json", "--strict", path)
        self.assertEqual(result.returncode, 1)
        self.assertOneMessage(result.stderr, ":2: line longer than")
        self.assertEqual([(dict(r)["frames"], dict(r)["last"]) for r in json_records(result.stdout)],
                         [(2, "2.0")])


MESSAGE_KEYS = ["file", "line", "start_line", "time", "seconds", "iface", "priority", "pgn", "name",
                "sa", "da", "len", "data", "transport", "complete", "reason", "decoded"]
DTC_KEYS = ["iface", "sa", "message", "spn", "spn_name", "fmi", "fmi_text", "oc", "cm", "messages",
            "first", "last", "first_seconds", "last_seconds", "active_at_end", "lamps"]
NAME_KEYS = ["name", "identity", "manufacturer", "manufacturer_name", "ecu_instance",
             "function_instance", "function", "function_name", "vehicle_system",
             "vehicle_system_name", "vehicle_system_instance", "industry_group",
             "industry_group_name", "arbitrary_address_capable"]
NODE_KEYS = ["iface", "sa", "frames", "pgns", "first", "last", "first_seconds", "last_seconds",
             "claims", *NAME_KEYS, "cannot_claim", "preferred_function", "conflict"]


class J1939Test(Case):
    """messages, dtcs and nodes on the real truck log (tests/cli/data/README.md):
    three DM1s by BAM from the engine, a 34-byte BAM of PGN 65251, requests."""

    truck = os.path.join(DATA, "truck.log")

    # What transport-cases.log's two packets that come after their session
    # timed out cost.
    CASES_ANOMALIES = (b"varnock-cli: 2 transport anomalies: 2 data packets in no open session "
                       b"(--strict names each)\n")

    def json(self, *args, stderr=b""):
        """The records as key-value pairs (their order checked), and as objects."""
        result = run(*args)
        self.assertEqual((result.returncode, result.stderr), (0, stderr))
        lines = result.stdout.decode("utf-8").splitlines()
        return json_records(result.stdout), [json.loads(line) for line in lines]

    def test_messages_in_json_with_the_dm1_from_bam_decoded(self):
        pairs, records = self.json("messages", "--json", self.truck)
        self.assertTrue(all([key for key, _ in r] == MESSAGE_KEYS for r in pairs))
        # 2,099 frames, 15 of them TP.CM and TP.DT of four transported messages.
        self.assertEqual(len(records), 2099 - 15 + 4)
        transported = [r for r in records if r["transport"] != "single"]
        self.assertEqual([(r["start_line"], r["line"], r["pgn"], r["len"], r["complete"])
                          for r in transported],
                         [(140, 212, 65226, 14, True), (834, 903, 65226, 14, True),
                          (918, 1094, 65251, 34, True), (1496, 1565, 65226, 14, True)])
        dm1 = transported[0]
        self.assertEqual((dm1["time"], dm1["seconds"], dm1["iface"], dm1["priority"], dm1["sa"],
                          dm1["da"], dm1["data"], dm1["reason"]),
                         ("000.297948", 0.297948, "can0", None, 0, None,
                          "43FFBF00090854000908ED141F01", None))
        self.assertEqual(dm1["decoded"]["lamps"], {"mil": "on", "red_stop": "off",
                                                   "amber_warning": "off",
                                                   "protect": "not available"})
        self.assertEqual([(c["spn"], c["fmi"], c["oc"]) for c in dm1["decoded"]["dtcs"]],
                         [(191, 9, 8), (84, 9, 8), (5357, 31, 1)])
        requests = [r["decoded"] for r in records if r["pgn"] == 59904]
        self.assertEqual([r["requested_pgn"] for r in requests], [65257, 65261, 65253])

    def test_messages_text_csv_and_filters(self):
        result = run("messages", "--pgn", "65226", self.truck)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 9)  # 3 by BAM from 0x00, 3 each from 0x03 and 0x31
        self.assertEqual(lines[0], (
            f"{self.truck}:140-212  000.297948  can0  BAM PGN 65226 (0xFECA) SA 0x00 (0) "
            "DA global  DM1  [14] 43FFBF00090854000908ED141F01 ; MIL on, RSL off, AWL off, "
            "PL not available; SPN 191 FMI 9 (abnormal update rate) OC 8; SPN 84 FMI 9 "
            "(abnormal update rate) OC 8; SPN 5357 FMI 31 (condition exists) OC 1"))
        self.assertTrue(lines[1].endswith("MIL off, RSL off, AWL off, PL off; no trouble codes"))
        rows = list(csv.DictReader(io.StringIO(
            run("messages", "--csv", "--sa", "0", "--pgn", "65251", self.truck).stdout.decode())))
        self.assertEqual(list(rows[0]), MESSAGE_KEYS)
        self.assertEqual([(r["line"], r["start_line"], r["transport"], r["len"]) for r in rows],
                         [("1094", "918", "bam", "34")])

    def test_transport_holds_aborts_and_time_outs(self):
        """data/transport-cases.log: a connection held 700 ms completes; aborts
        say which end sent them, time-outs their timer and the time waited."""
        _, records = self.json("messages", "--json", os.path.join(DATA, "transport-cases.log"),
                               stderr=self.CASES_ANOMALIES)
        self.assertEqual([(r["start_line"], r["line"], r["complete"], r["reason"])
                          for r in records], [
            (1, 6, True, None),
            (8, 9, False, "aborted by the responder: 1 (already in one or more "
                          "connection-managed sessions and cannot support another)"),
            (10, 13, False, "aborted by the originator: 3 (a time-out occurred and this is "
                            "the connection abort to close the session)"),
            (14, 16, False, "time-out T1: 850 ms without a data packet"),
            (17, 18, False, "time-out T3: 1300 ms without a CTS"),
            (19, 21, False, "time-out T2: 1400 ms without a data packet after a CTS"),
            (22, 24, False, "time-out T4: 1100 ms without a CTS after a hold"),
            (25, 27, True, None)])
        self.assertEqual(records[0]["data"], "0102030405060708090A0B0C0D0E0F1011121314")

    def test_an_announcement_to_the_wrong_destination_names_it_once(self):
        """A BAM sent to one address goes there (not to all), an RTS to all
        goes to all; the reason does not repeat the address."""
        log = (b"(1.0) can0 1CEC2131#2014000300CAFE00\n"
               b"(2.0) can0 1CECFF10#101400030300EF00\n")
        lines = run("messages", "-", stdin=log).stdout.decode().splitlines()
        self.assertEqual([line.split("  ", 3)[3] for line in lines], [
            "BAM PGN 65226 (0xFECA) SA 0x31 (49) DA 0x21 (33)  DM1  [20] incomplete: "
            "invalid announcement: BAM to one destination, not to all",
            "RTS/CTS PGN 61184 (0xEF00) SA 0x10 (16) DA 0xFF (255)  PropA  [20] incomplete: "
            "invalid announcement: RTS to all, not to one destination"])
        self.assertEqual([r["da"] for r in json_records_of(run("messages", "--json", "-",
                                                               stdin=log))], [0x21, 0xFF])

    def test_commanded_address_decoded(self):
        """A Commanded Address by BAM: the NAME and the address it is to take,
        in messages and in log's note on the line that completes it."""
        cases = os.path.join(DATA, "transport-cases.log")
        pairs, records = self.json("messages", "--json", "--pgn", "65240", cases,
                                   stderr=self.CASES_ANOMALIES)
        [(pair, record)] = zip(pairs, records)
        self.assertEqual((record["start_line"], record["line"], record["sa"], record["len"]),
                         (25, 27, 0xF9, 9))
        self.assertEqual([key for key, _ in dict(pair)["decoded"]], [*NAME_KEYS, "new_address"])
        decoded = record["decoded"]
        self.assertEqual((decoded["name"], decoded["function"], decoded["function_instance"],
                          decoded["industry_group"], decoded["new_address"]),
                         ("1000000045FE1900", 0, 0, 1, 33))
        # The names the text gives, in JSON too.
        self.assertEqual((decoded["vehicle_system_name"], decoded["industry_group_name"]),
                         ("Non-specific System", "On-Highway Equipment"))
        note = ("new address 0x21 (33) for NAME 1000000045FE1900: identity 1972480, "
                "manufacturer 559 (Four Peaks Navigation), function 0 (Engine), function "
                "instance 0, ECU instance 0, vehicle system 0")
        result = run("messages", "--pgn", "65240", cases)
        self.assertIn(f"DA global  Commanded Address  [9] 0019FE450000001021 ; {note}",
                      result.stdout.decode())
        lines = run("log", cases).stdout.decode().splitlines()
        self.assertIn(f"Commanded Address from 0xF9: 9 bytes 0019FE450000001021 ; {note}",
                      lines[26])

    def test_dtcs_rows(self):
        pairs, records = self.json("dtcs", "--json", self.truck)
        self.assertTrue(all([key for key, _ in r] == DTC_KEYS for r in pairs))
        self.assertEqual([(r["sa"], r["message"], r["spn"], r["fmi"], r["oc"], r["messages"],
                           r["first"], r["last"]) for r in records],
                         [(0, "DM1", 84, 9, 8, 3, "000.297948", "002.298102"),
                          (0, "DM1", 191, 9, 8, 3, "000.297948", "002.298102"),
                          (0, "DM1", 5357, 31, 1, 3, "000.297948", "002.298102")])
        rows = list(csv.reader(io.StringIO(run("dtcs", "--csv", self.truck).stdout.decode())))
        self.assertEqual(rows[0], ["iface", "sa", "message", "spn", "spn_name", "fmi", "fmi_text",
                                   "oc", "cm", "messages", "first", "last", "first_seconds",
                                   "last_seconds", "active_at_end", "mil", "red_stop", "amber_warning",
                                   "protect"])
        self.assertEqual(len(rows), 4)
        self.assertEqual(run("dtcs", "--sa", "3", self.truck).stdout.decode().splitlines()[1:], [])

    def test_nodes_rows_and_a_claim(self):
        _, records = self.json("nodes", "--json", self.truck)
        self.assertEqual([(r["iface"], r["sa"]) for r in records],
                         [("can0", sa) for sa in (0, 3, 5, 11, 41, 49)])
        self.assertEqual(sum(r["frames"] for r in records), 2099)
        self.assertEqual(records[0]["pgns"], 55)
        self.assertTrue(all(r["claims"] == 0 and r["name"] is None for r in records))
        # The truck's controllers sit at their preferred addresses (data/README.md).
        self.assertEqual([r["preferred_function"] for r in records],
                         ["Engine #1", "Transmission #1", "Shift Console - Primary",
                          "Brakes - System Controller", "Retarder, Exhaust, Engine #1",
                          "Cab Controller - Primary"])
        claims = self.file("claims.log", b"(1.0) can1 18EEFF17#0019FE4500810CA0\n"
                                         b"(2.0) can1 18EEFFFE#0019FE4500810CA0\n")
        pairs, nodes = self.json("nodes", "--json", claims)
        self.assertTrue(all([key for key, _ in r] == NODE_KEYS for r in pairs))
        self.assertEqual([(r["sa"], r["name"], r["arbitrary_address_capable"], r["cannot_claim"])
                          for r in nodes],
                         [(23, "A00C810045FE1900", True, False),
                          (254, "A00C810045FE1900", True, True)])
        [claim] = self.json("messages", "--json", "--sa", "23", claims)[0]
        self.assertEqual([key for key, _ in dict(claim)["decoded"]], [*NAME_KEYS, "cannot_claim"])

    def test_nodes_preferred_addresses_and_conflicts(self):
        """data/address-claims.log: sources that never claimed get their
        preferred address's function; two NAMEs claiming 0x17 on can0 are a
        conflict, on 254 and across buses none."""
        claims = os.path.join(DATA, "address-claims.log")
        pairs, records = self.json("nodes", "--json", claims)
        self.assertTrue(all([key for key, _ in r] == NODE_KEYS for r in pairs))
        expected = [("can0", 0, 0, None, "Engine #1", False),
                    ("can0", 11, 0, None, "Brakes - System Controller", False),
                    ("can0", 23, 2, "9000130045E00002", None, True),
                    ("can0", 33, 2, "90001A0045E00003", None, False),
                    ("can0", 163, 0, None, None, False),
                    ("can0", 254, 2, "9000130045E00002", None, False),
                    ("can1", 23, 1, "9000130045E00002", None, False)]
        self.assertEqual([(r["iface"], r["sa"], r["claims"], r["name"], r["preferred_function"],
                           r["conflict"]) for r in records], expected)
        rows = list(csv.DictReader(io.StringIO(run("nodes", "--csv", claims).stdout.decode())))
        self.assertEqual(list(rows[0]), NODE_KEYS)
        self.assertEqual([(r["iface"], r["sa"], r["preferred_function"], r["conflict"])
                          for r in rows],
                         [(iface, str(sa), preferred or "", "true" if conflict else "false")
                          for iface, sa, _, _, preferred, conflict in expected])
        lines = run("nodes", claims).stdout.decode().splitlines()
        self.assertEqual(len(lines), 8)
        self.assertTrue(lines[1].endswith("  -                 Engine #1 (preferred address)"), lines[1])
        self.assertTrue(lines[3].endswith("Instrument Cluster #1, Four Peaks Navigation; "
                                          "conflict: different NAMEs claimed it"), lines[3])
        self.assertEqual([line.endswith("  -") for line in lines[1:]],
                         [False, False, False, False, True, False, False])
        self.assertEqual(sum("conflict" in line for line in lines), 1)

    def test_exit_codes(self):
        gone = os.path.join(self.dir, "gone.log")
        for sub in ("messages", "dtcs", "nodes"):
            with self.subTest(sub=sub):
                result = run(sub, self.truck, gone)
                self.assertEqual(result.returncode, 1)
                self.assertOneMessage(result.stderr, "gone.log: No such file or directory")
                self.assertNotEqual(result.stdout, b"")
                result = run(sub, "--strict", stdin=b"(1.0) can0 0CF00400#01\nrubbish\n")
                self.assertEqual(result.returncode, 1)
                self.assertOneMessage(result.stderr, "-:2: ")
                self.assertUsageError(run(sub, "--sa", "256"), "--sa", "0 to 255")
                self.assertUsageError(run(sub, "--json", "--csv"), "--json", "--csv")
                help = run(sub, "--help")
                self.assertEqual((help.returncode, help.stderr), (0, b""))
                self.assertIn(f"Usage: varnock-cli {sub}".encode(), help.stdout)


if __name__ == "__main__":
    PROGRAM, VERSION = sys.argv[1], sys.argv[2]
    WINDOWS = PROGRAM.lower().endswith(".exe")
    WRAPPER = os.environ.get("VARNOCK_CLI_WRAPPER", "wine" if WINDOWS and os.name == "posix" else "")
    COMMAND = [*shlex.split(WRAPPER), PROGRAM]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
