#!/usr/bin/env python3
"""End-to-end tests of varnock-cli signals and dbc: every decoded value
compared with python3-canmatrix's decoding of the same frames with the same
DBC (Debian's J1939 DBC on a real truck log, the scaled DBC of the benchmark,
and a DBC of every construct on a table of generated frames), J1939 matching,
transport, the output's keys and columns, exit codes, and hostile DBC files
generated here.

    SignalsTest.py PROGRAM DATA_DIR [unittest arguments]

canmatrix is Debian's python3-canmatrix: where the interpreter that runs this
has no canmatrix and the system's python3 has, the test runs under that one;
without canmatrix the comparisons are skipped and the rest runs.
"""

import csv
import decimal
import io
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    import canmatrix.formats
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != \
            os.path.realpath("/usr/bin/python3") and not os.environ.get("VARNOCK_NO_REEXEC"):
        os.environ["VARNOCK_NO_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    canmatrix = None

PROGRAM = ""
# A build under AddressSanitizer, whose memory is mostly the sanitizer's own.
SANITIZED = os.environ.get("VARNOCK_SANITIZED") == "1"
DATA = ""
J1939_DBC = "/usr/lib/python3/dist-packages/canmatrix/j1939.dbc"
KEYS = ["file", "line", "time", "seconds", "iface", "sa", "pgn", "message", "signal", "value",
        "unit", "text", "raw", "status"]


def run(*args, stdin=b""):
    return subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, timeout=300)


def rows(stdout):
    return [json.loads(line, parse_float=decimal.Decimal, object_pairs_hook=dict)
            for line in stdout.decode("utf-8").splitlines()]


def frames_of(path):
    """Line number to (29-bit identifier, data) of a candump log file."""
    frames = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            ident, data = line.split()[2].split("#")
            frames[number] = (int(ident, 16), bytes.fromhex(data))
    return frames


def j1939_status(raw, bits):
    """J1939's ranges, worked out from the numbers: the top byte of 1, 2 and 4
    bytes, two-bit states."""
    if bits == 2:
        return {2: "error", 3: "not available"}.get(raw, "ok")
    if bits not in (8, 16, 32):
        return "ok"
    top = raw >> (bits - 8)
    return "ok" if top < 0xFB else {0xFE: "error", 0xFF: "not available"}.get(top, "reserved")


def load_dbc(path, encoding="utf8"):
    return canmatrix.formats.loadp_flat(path, dbcImportEncoding=encoding)


def canmatrix_raws(frame, data):
    """Every signal's raw value in the file's order, the data padded to the
    DBC's length (canmatrix reads a shorter one at the wrong places)."""
    data = bytes(data) + b"\xff" * max(0, frame.size - len(data))
    little, big = frame.bytes_to_bitstrings(data)
    return frame.bitstring_to_signal_list(frame.signals, big, little, frame.size * 8)


def end_byte(signal):
    """One past the last byte the signal's bits are in."""
    start = signal.get_startbit(bit_numbering=1, start_little=True)
    return (start + signal.size - 1) // 8 + 1


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnock-signals-")
        self.addCleanup(shutil.rmtree, self.dir)

    def file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path

    def signals(self, *args, stdin=b""):
        result = run("signals", "--json", *args, stdin=stdin)
        self.assertEqual(result.returncode, 0, result.stderr)
        return rows(result.stdout)


@unittest.skipIf(canmatrix is None, "python3-canmatrix is not installed")
class DifferentialTest(Case):
    """The same value for every signal as canmatrix, row by row."""

    def compare(self, dbc_path, log_path, got, j1939=True, transported=None):
        db = load_dbc(dbc_path)
        by_pgn = {}
        for frame in db.frames:
            ident = frame.arbitration_id.id
            pgn = (ident >> 8) & 0x3FFFF
            by_pgn[pgn & ~0xFF if ((ident >> 16) & 0xFF) < 240 else pgn] = frame
        frames = frames_of(log_path)
        by_line = {}
        for row in got:
            by_line.setdefault(row["line"], []).append(row)
        compared = 0
        for line, mine in by_line.items():
            if transported and line in transported:
                pgn, data = transported[line]
            else:
                ident, data = frames[line]
                pgn = (ident >> 8) & 0x3FFFF
                if ((ident >> 16) & 0xFF) < 240:
                    pgn &= ~0xFF
            frame = by_pgn[pgn]
            self.assertEqual(mine[0]["message"], frame.name)
            raws = canmatrix_raws(frame, data)
            expected = [(s, r) for s, r in zip(frame.signals, raws) if end_byte(s) <= len(data)]
            self.assertEqual(len(mine), len(expected), (line, frame.name))
            for row, (signal, raw) in zip(mine, expected):
                name = signal.attributes.get("SystemSignalLongSymbol", signal.name).strip('"')
                self.assertEqual(row["signal"], name)
                bits = signal.size if j1939 and not signal.is_signed and not signal.is_float \
                    else 0
                status = j1939_status(raw, bits) if signal.size <= 64 else "ok"
                self.assertEqual(row["status"], status, (line, name, raw))
                if signal.size > 64:
                    text = raw.to_bytes(signal.size // 8, "little")
                    cut = min([text.index(b) for b in (b"\0", b"\xff") if b in text] + [len(text)])
                    self.assertEqual(row["text"], text[:cut].decode("latin-1"))
                    continue
                self.assertEqual(row["raw"], raw, (line, name))
                if status == "ok":
                    self.assertEqual(row["value"], signal.raw2phys(raw), (line, name, raw))
                else:
                    self.assertIsNone(row["value"])
                self.assertEqual(row["text"], signal.values.get(raw))
                compared += 1
        return compared

    def test_debian_j1939_dbc_on_a_real_truck_log(self):
        if not os.path.exists(J1939_DBC):
            self.skipTest(J1939_DBC + " absent")
        log = os.path.join(DATA, "truck.log")
        got = self.signals("--dbc", J1939_DBC, log)
        # The BAM transfer of Engine Configuration 1 (65251, 34 bytes) at 1.326 s.
        frames = frames_of(log)
        packets = [(n, d) for n, (i, d) in sorted(frames.items()) if i == 0x1CEBFF00]
        ec1_start = next(n for n, (i, d) in frames.items() if i == 0x1CECFF00 and d[5:8] ==
                         b"\xe3\xfe\x00")
        ec1 = [(n, d) for n, d in packets if n > ec1_start][:5]
        transported = {ec1[-1][0]: (65251, b"".join(d[1:8] for _, d in ec1)[:34])}
        compared = self.compare(J1939_DBC, log, got, transported=transported)
        self.assertGreater(compared, 10000)
        self.assertIn("EC1", {r["message"] for r in got})

    def test_scaled_dbc_on_a_real_truck_log(self):
        dbc = os.path.join(DATA, "truck-scaled.dbc")
        log = os.path.join(DATA, "truck.log")
        got = self.signals("--dbc", dbc, log)
        self.assertGreater(self.compare(dbc, log, got), 1000)
        speeds = [r["value"] for r in got if r["signal"] == "EngineSpeed"]
        self.assertTrue(speeds and all(0 <= v < 3000 for v in speeds))

    def test_every_construct_on_generated_frames(self):
        dbc = self.file("constructs.dbc", CONSTRUCTS_DBC)
        db = load_dbc(dbc, "cp1252")
        generator = random.Random(1939)
        lines = []
        expected = []
        for n in range(1500):
            frame = db.frames[n % len(db.frames)]
            data = bytearray(generator.getrandbits(8) for _ in range(frame.size))
            if frame.name == "Floats" and n % 3 == 0:
                data[0:4] = struct.pack("<f", generator.uniform(-1e6, 1e6))
            ident = frame.arbitration_id.id
            text = f"{ident:08X}" if frame.arbitration_id.extended else f"{ident:03X}"
            lines.append(f"({n}.000000) can0 {text}#{data.hex().upper()}\n")
            decoded = frame.decode(bytes(data))
            expected.append([(frame.signal_by_name(k), v) for k, v in decoded.items()])
        got = self.signals("--dbc", dbc, self.file("frames.log", "".join(lines)))
        by_line = {}
        for row in got:
            by_line.setdefault(row["line"], []).append(row)
        for number, want in enumerate(expected, 1):
            mine = {r["signal"]: r for r in by_line.get(number, [])}
            self.assertEqual(set(mine), {s.name for s, _ in want}, number)
            for signal, value in want:
                row = mine[signal.name]
                if signal.is_float and not value.raw_value - value.raw_value == 0:
                    # NaN or infinite: no value, and said so.
                    self.assertEqual((row["status"], row["value"]), ("error", None))
                    continue
                self.assertEqual(row["status"], "ok")
                if signal.is_float:
                    phys = float(value.phys_value)
                    tolerance = 1e-6 if signal.size == 32 else 1e-12
                    self.assertAlmostEqual(float(row["value"]), phys,
                                           delta=tolerance * max(1.0, abs(phys)))
                else:
                    self.assertEqual(row["raw"], value.raw_value, (number, signal.name))
                    self.assertEqual(row["value"], value.phys_value, (number, signal.name))
                    self.assertEqual(row["text"], signal.values.get(value.raw_value))


# A DBC of each construct, for the comparison with canmatrix: both byte
# orders at odd start bits, signed, factors and offsets with decimals, floats,
# a multiplexor, value descriptions with a Windows-1252 text, an 11-bit id.
CONSTRUCTS_DBC = (
    'VERSION ""\n\nNS_ :\n\tCM_\n\nBS_:\n\nBU_: A B\n\n'
    'BO_ 2566852865 Layout: 8 A\n'
    ' SG_ BigOdd : 13|11@0+ (0.5,-3) [0|0] "" B\n'
    ' SG_ BigSigned : 39|13@0- (0.01,0) [0|0] "" B\n'
    ' SG_ LittleOdd : 17|9@1+ (0.25,100) [0|0] "" B\n'
    ' SG_ LittleSigned : 43|15@1- (1.5,-0.75) [0|0] "" B\n'
    ' SG_ Wide : 0|64@1+ (1,0) [0|0] "" B\n'
    ' SG_ Nibble : 60|4@1+ (1,0) [0|0] "" B\n\n'
    'BO_ 1025 Floats: 8 A\n'
    ' SG_ Single : 0|32@1- (1,0) [0|0] "" B\n'
    ' SG_ Scaled : 32|32@1- (0.5,2) [0|0] "" B\n\n'
    'BO_ 2566852866 Double: 8 A\n'
    ' SG_ Value : 0|64@1- (1,0) [0|0] "" B\n\n'
    'BO_ 291 Muxed: 8 A\n'
    ' SG_ Mode M : 0|2@1+ (1,0) [0|3] "" B\n'
    ' SG_ Zero m0 : 8|16@1+ (0.1,0) [0|0] "kPa" B\n'
    ' SG_ One m1 : 8|12@0- (1,-40) [0|0] "\xb0C" B\n'
    ' SG_ Two m2 : 15|8@0+ (2,0) [0|0] "" B\n'
    ' SG_ Always : 56|8@1+ (1,0) [0|0] "" B\n\n'
    'BO_ 2566852867 States: 8 A\n'
    ' SG_ Gear : 0|4@1- (1,0) [0|0] "" B\n'
    ' SG_ Lamp : 4|2@1+ (1,0) [0|0] "" B\n\n'
    'SIG_VALTYPE_ 1025 Single : 1;\nSIG_VALTYPE_ 1025 Scaled : 1;\n'
    'SIG_VALTYPE_ 2566852866 Value : 2;\n'
    'VAL_ 2566852867 Gear -1 "Reverse" 0 "Neutral" 1 "First" 7 "Seventh" ;\n'
    'VAL_ 2566852867 Lamp 0 "Off" 1 "On" 2 "Fl\xe4shing" 3 "Unknown" ;\n'
    'VAL_ 291 Mode 0 "Pressure" 1 "Temperature" 2 "Count" ;\n'
).encode("latin-1")


class MatchingTest(Case):
    DBC = (
        'BO_ 2364540158 EEC1: 8 A\n'
        ' SG_ EngineSpeed : 24|16@1+ (0.125,0) [0|8031.875] "rpm" A\n'
        'BO_ 2566852641 PropB_21: 8 A\n SG_ Counter21 : 0|8@1+ (1,0) [0|0] "" A\n'
        'BO_ 2566852647 PropB_27: 8 A\n SG_ Counter27 : 0|8@1+ (1,0) [0|0] "" A\n'
        'BO_ 2348875518 TSC1: 8 A\n SG_ Mode : 0|2@1+ (1,0) [0|3] "" A\n'
        # DM1 with three trouble codes, each the low 16 bits of its SPN, its
        # FMI, the SPN's high 3 bits and its occurrence count, as J1939 DBCs
        # lay them out.
        'BO_ 2566834942 DM1: 14 A\n'
        ' SG_ ProtectLamp : 0|2@1+ (1,0) [0|3] "" A\n SG_ AmberLamp : 2|2@1+ (1,0) [0|3] "" A\n'
        + "".join(f' SG_ SPN{k} : {16 + 32 * (k - 1)}|16@1+ (1,0) [0|0] "" A\n'
                  f' SG_ FMI{k} : {32 + 32 * (k - 1)}|5@1+ (1,0) [0|0] "" A\n'
                  f' SG_ SPN{k}High : {37 + 32 * (k - 1)}|3@1+ (1,0) [0|0] "" A\n'
                  f' SG_ OC{k} : {40 + 32 * (k - 1)}|7@1+ (1,0) [0|0] "" A\n' for k in (1, 2, 3)) +
        'BA_DEF_ "ProtocolType" STRING;\nBA_ "ProtocolType" "J1939";\n'
    )

    def test_by_pgn_whatever_priority_source_and_destination(self):
        dbc = self.file("m.dbc", self.DBC)
        log = ("(1.0) can0 0CF00400#FFFFFF6025FFFFFF\n"   # source 0x00, DBC has 0xFE
               "(1.1) can0 18F00417#FFFFFF0000FFFFFF\n"   # priority 6, source 0x17
               "(1.2) can0 18FF1021#05\n"
               "(1.3) can0 18FF1027#07\n"
               "(1.4) can0 0C000003#01\n"                  # TSC1 to 0x00
               "(1.5) can0 0C00EE03#00\n")                 # TSC1 to 0xEE
        got = self.signals("--dbc", dbc, self.file("a.log", log))
        seen = [(r["line"], r["message"], r["signal"], r["value"], r["sa"], r["pgn"]) for r in got]
        self.assertEqual(seen, [
            (1, "EEC1", "EngineSpeed", decimal.Decimal("1196"), 0, 61444),
            (2, "EEC1", "EngineSpeed", 0, 0x17, 61444),
            (3, "PropB_21", "Counter21", 5, 0x21, 65296),
            (4, "PropB_27", "Counter27", 7, 0x27, 65296),
            (5, "TSC1", "Mode", 1, 3, 0),
            (6, "TSC1", "Mode", 0, 3, 0),
        ])

    def test_dm1_decoded_after_bam_reassembly(self):
        dbc = self.file("m.dbc", self.DBC)
        # A BAM of DM1 from the engine: 14 bytes, the amber lamp on and 3
        # trouble codes (SPN 100 FMI 1, SPN 190 FMI 0, then all ones: its
        # SPN's low bits "not available"), then a single-frame DM1 of 8 bytes,
        # whose later codes lie beyond its data.
        log = ("(2.000) can0 1CECFF00#200E0002FFCAFE00\n"
               "(2.050) can0 1CEBFF00#0104FF64000101BE\n"
               "(2.100) can0 1CEBFF00#02000001FFFFFF7F\n"
               "(2.150) can0 18FECA03#04FF640001010000\n")
        result = run("signals", "--json", "--dbc", dbc, self.file("b.log", log))
        self.assertEqual(result.returncode, 0, result.stderr)
        got = rows(result.stdout)
        bam = {r["signal"]: r["value"] for r in got if r["line"] == 3}
        self.assertEqual(bam, {"ProtectLamp": 0, "AmberLamp": 1,
                               "SPN1": 100, "FMI1": 1, "SPN1High": 0, "OC1": 1,
                               "SPN2": 190, "FMI2": 0, "SPN2High": 0, "OC2": 1,
                               "SPN3": None, "FMI3": 31, "SPN3High": 7, "OC3": 127})
        self.assertEqual({(r["sa"], r["pgn"], r["time"]) for r in got if r["line"] == 3},
                         {(0, 65226, "2.100")})
        self.assertEqual([r["signal"] for r in got if r["line"] == 4],
                         ["ProtectLamp", "AmberLamp", "SPN1", "FMI1", "SPN1High", "OC1", "SPN2"])
        self.assertIn(b"varnock-cli: 7 signal values not decoded", result.stderr)
        # The transport's frames match by the PGN they carry: --pgn 65226.
        self.assertEqual(len(self.signals("--dbc", dbc, "--pgn", "65226",
                                          self.file("b.log", log))), 21)

    def test_later_file_replaces_and_11_bit_by_identifier(self):
        first = self.file("1.dbc", self.DBC + 'BO_ 1024 Std: 8 A\n SG_ Old : 0|8@1+ (1,0) [0|0] "" A\n')
        second = self.file("2.dbc", 'BO_ 2566852863 PropB_Any: 8 A\n SG_ New : 0|8@1+ (2,0) [0|0] "" A\n'
                           'BA_DEF_ "ProtocolType" STRING;\nBA_ "ProtocolType" "J1939";\n'
                           'BO_ 1024 Std: 8 A\n SG_ Newer : 0|8@1- (1,0) [0|0] "" A\n')
        log = self.file("c.log", "(1.0) can0 18FF1021#05\n(1.1) can0 400#FF\n(1.2) can0 00000400#01\n")
        got = self.signals("--dbc", first, "--dbc", second, log)
        self.assertEqual([(r["line"], r["signal"], r["value"], r["sa"]) for r in got],
                         [(1, "New", 10, 0x21), (2, "Newer", -1, None), (3, "Mode", 1, 0)])


class DestinationTest(Case):
    """A PDU1 PGN listed once per destination (Proprietary A, 61184): frames
    and transported messages matched by their destination first."""

    DBC = (
        'BO_ 2565800190 PropA_To00: 8 A\n SG_ A00 : 0|8@1+ (1,0) [0|0] "" A\n'       # 18EF00FE
        'BO_ 2565808638 PropA_To21: 8 A\n SG_ A21 : 0|8@1+ (1,0) [0|0] "" A\n'       # 18EF21FE
        'BO_ 2565808387 PropA_To21From03: 9 A\n'                                      # 18EF2103
        ' SG_ A21F03 : 0|8@1+ (1,0) [0|0] "" A\n SG_ Tail : 64|8@1+ (1,0) [0|0] "" A\n'
        'BO_ 2364481795 PropA_Twin: 8 A\n SG_ Twin : 0|8@1+ (1,0) [0|0] "" A\n'      # 0CEF2103
        'BA_DEF_ "ProtocolType" STRING;\nBA_ "ProtocolType" "J1939";\n'
    )
    LOG = ("(1.000) can0 18EF0003#01\n"            # to 0x00 from 0x03
           "(1.100) can0 18EF2104#02\n"            # to 0x21 from 0x04
           "(1.200) can0 18EF2103#03\n"
           "(1.300) can0 0CEF2103#04\n"  # the twin's identifier
           # RTS/CTS from 0x03 to 0x21, 9 bytes; then a BAM from 0x07 to all.
           "(2.000) can0 1CEC2103#10090002FF00EF00\n"
           "(2.010) can0 1CEC0321#110201FFFF00EF00\n"
           "(2.020) can0 1CEB2103#0105000000000000\n"
           "(2.030) can0 1CEB2103#020007FFFFFFFFFF\n"
           "(2.040) can0 1CEC0321#13090002FF00EF00\n"
           "(3.000) can0 1CECFF07#20090002FF00EF00\n"
           "(3.050) can0 1CEBFF07#0106000000000000\n"
           "(3.100) can0 1CEBFF07#020008FFFFFFFFFF\n")

    def test_destination_then_source_then_the_first(self):
        dbc = self.file("d.dbc", self.DBC)
        log = self.file("d.log", self.LOG)
        got = self.signals("--dbc", dbc, log)
        self.assertEqual([(r["line"], r["message"], r["signal"], r["value"]) for r in got], [
            (1, "PropA_To00", "A00", 1),
            (2, "PropA_To21", "A21", 2),
            (3, "PropA_To21From03", "A21F03", 3),
            (4, "PropA_To21From03", "A21F03", 4),
            (8, "PropA_To21From03", "A21F03", 5), (8, "PropA_To21From03", "Tail", 7),
            (12, "PropA_To00", "A00", 6),  # to all, from no source listed: the first
        ])
        messages = rows(run("messages", "--json", "--dbc", dbc, log).stdout)
        self.assertEqual([(r["line"], r["transport"], r["da"], r["decoded"]["message"])
                          for r in messages], [
            (1, "single", 0, "PropA_To00"), (2, "single", 0x21, "PropA_To21"),
            (3, "single", 0x21, "PropA_To21From03"), (4, "single", 0x21, "PropA_To21From03"),
            (8, "cmdt", 0x21, "PropA_To21From03"), (12, "bam", 255, "PropA_To00")])

    def test_messages_no_frame_can_tell_apart_are_said(self):
        dbc = self.file("d.dbc", self.DBC)
        result = run("dbc", dbc)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(), [
            f"varnock-cli: {dbc}:8: BO_ PropA_Twin: message PropA_To21From03 (line 5) has the "
            "same PGN 61184, source 0x03 and destination 0x21, its identifier differing only in "
            "priority: frames match PropA_To21From03, never this one"])
        # Another destination or source is no twin.
        fine = self.file("f.dbc", self.DBC.replace("2364481795", "2364481540"))  # 0CEF2004
        self.assertEqual(run("dbc", fine).stderr, b"")


class DbcWarningTest(Case):
    """What a DBC holds that may not be what it meant: said with its line when
    the file is read, and what is read decoded as canmatrix decodes it."""

    NAMED_TWICE = (
        'BO_ 2566852865 Twice: 8 A\n'  # 18FF1101
        ' SG_ Mode : 0|4@1+ (1,0) [0|15] "" A\n'
        ' SG_ Mode : 4|4@1+ (1,0) [0|15] "" A\n'
        ' SG_ Level : 8|8@1+ (0.5,0) [0|0] "%" A\n'
        'VAL_ 2566852865 Mode 3 "Three" ;\n'
    )

    def test_a_signal_named_twice_is_warned_of_and_each_written_once(self):
        dbc = self.file("t.dbc", self.NAMED_TWICE)
        data = bytes([0x53, 0x64, 0, 0, 0, 0, 0, 0])
        log = self.file("t.log", f"(1.0) can0 18FF1101#{data.hex().upper()}\n")
        warning = (f"varnock-cli: {dbc}:3: SG_ Mode: message Twice has a signal of this name "
                   "already (line 2), the one BA_, VAL_ and SIG_VALTYPE_ lines name; this one "
                   "is shown as Mode#2")
        result = run("messages", "--json", "--dbc", dbc, log)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode().splitlines(), [warning])
        pairs = json.loads(result.stdout, object_pairs_hook=lambda p: p)
        signals = dict(pairs)["decoded"][1][1]
        self.assertEqual([key for key, _ in signals], ["Mode", "Mode#2", "Level"])
        got = {key: dict(value)["value"] for key, value in signals}
        self.assertEqual(got, {"Mode": 3, "Mode#2": 5, "Level": 50})
        text = run("log", "--dbc", dbc, log).stdout.decode()
        self.assertIn(' ; Twice Mode=3 "Three" Mode#2=5 Level=50 %', text)
        # signals writes a row per value, the names as the file gives them;
        # the values are canmatrix's, both signals decoded.
        rows_got = [(r["signal"], r["raw"]) for r in self.signals("--dbc", dbc, log)]
        self.assertEqual(rows_got, [("Mode", 3), ("Mode", 5), ("Level", 100)])
        if canmatrix is not None:
            frame = load_dbc(dbc).frames[0]
            self.assertEqual([(s.name, raw) for s, raw in zip(frame.signals,
                                                               canmatrix_raws(frame, data))],
                             rows_got)

    def test_a_signal_beyond_its_message_is_said_when_read_not_when_decoded(self):
        dbc = self.file("b.dbc", 'BO_ 2566852865 Short: 4 A\n'  # PGN 65297
                                 ' SG_ First : 0|8@1+ (1,0) [0|0] "" A\n'
                                 ' SG_ Last : 31|8@0+ (1,0) [0|0] "" A\n'
                                 ' SG_ After : 64|16@1+ (1,0) [0|0] "" A\n'
                                 'BA_DEF_ "ProtocolType" STRING;\nBA_ "ProtocolType" "J1939";\n')
        warning = (f"varnock-cli: {dbc}:4: SG_ After: needs 10 bytes, more than message Short's "
                   "length of 4; it is read only from data that long")
        # 4 bytes: all the message holds, nothing said at the end; 2 bytes:
        # Last lacking; 10 bytes by BAM: After too.
        log = self.file("b.log", "(1.0) can0 18FF1101#01020304\n(1.1) can0 18FF1101#0102\n"
                                 "(2.0) can0 1CECFF01#200A0002FF11FF00\n"
                                 "(2.1) can0 1CEBFF01#01010203040000FF\n"
                                 "(2.2) can0 1CEBFF01#02FF3412FFFFFFFF\n")
        result = run("signals", "--json", "--dbc", dbc, log)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode().splitlines(), [
            warning, "varnock-cli: 1 signal values not decoded: they lie beyond their frame's "
                     "data (a frame shorter than its DBC message)"])
        self.assertEqual([(r["line"], r["signal"], r["raw"]) for r in rows(result.stdout)], [
            (1, "First", 1), (1, "Last", 4), (2, "First", 1),
            (5, "First", 1), (5, "Last", 4), (5, "After", 0x1234)])
        alone = run("signals", "--dbc", dbc, "-", stdin=b"(1.0) can0 18FF1101#01020304\n")
        self.assertEqual(alone.stderr.decode().splitlines(), [warning])
        self.assertEqual(run("dbc", dbc).stderr.decode().splitlines(), [warning])

    def test_debian_j1939_dbc_warnings_as_canmatrix_reads_it(self):
        if canmatrix is None or not os.path.exists(J1939_DBC):
            self.skipTest("python3-canmatrix and its J1939 DBC")
        result = run("dbc", "--strict", J1939_DBC)
        self.assertEqual(result.returncode, 0)
        lines = result.stderr.decode().splitlines()
        beyond = re.compile(r"varnock-cli: .*:\d+: SG_ \S+: needs (\d+) bytes, more than "
                            r"message (\S+)'s length of (\d+);")
        got = sorted((m[2], int(m[1]), int(m[3])) for m in map(beyond.match, lines) if m)
        expected = sorted((f.name, end_byte(s), f.size) for f in load_dbc(J1939_DBC).frames
                          for s in f.signals if end_byte(s) > f.size)
        self.assertEqual(got, expected)
        self.assertEqual(sum("has a signal of this name already" in line for line in lines), 8)
        self.assertEqual(len(lines), len(expected) + 8)
        # Without --strict a file's first 8, and how many more.
        short = run("dbc", J1939_DBC).stderr.decode().splitlines()
        self.assertEqual(short, lines[:8] + [
            f"varnock-cli: {J1939_DBC}: {len(lines) - 8} more warnings (--strict shows them)"])


class SpnNameTest(Case):
    """Trouble codes' SPNs named by the DBC's SPN attributes."""

    DBC = ('BO_ 2364540158 EEC1: 8 A\n'
           ' SG_ Engine_Speed : 24|16@1+ (0.125,0) [0|8031.875] "rpm" A\n'
           ' SG_ Torque_Mode : 0|4@1+ (1,0) [0|15] "" A\n'
           'BA_DEF_ "ProtocolType" STRING;\nBA_ "ProtocolType" "J1939";\n'
           'BA_ "SPN" SG_ 2364540158 Engine_Speed 190;\nBA_ "SPN" SG_ 2364540158 Torque_Mode 899;\n'
           'BA_ "SystemSignalLongSymbol" SG_ 2364540158 Engine_Speed "Engine Speed";\n')
    # A DM1 by BAM from 0x00 with SPN 190 FMI 2 OC 1 and SPN 999 FMI 31 OC 3.
    LOG = ("(1.00) can0 1CECFF00#200A0002FFCAFE00\n"
           "(1.05) can0 1CEBFF00#010400BE000201E7\n"
           "(1.10) can0 1CEBFF00#02031F03FFFFFFFF\n")

    def test_dtcs_messages_and_log_name_each_spn(self):
        dbc = self.file("s.dbc", self.DBC)
        log = self.file("s.log", self.LOG)
        dtcs = rows(run("dtcs", "--json", "--dbc", dbc, log).stdout)
        self.assertEqual([(r["spn"], r["spn_name"]) for r in dtcs],
                         [(190, "Engine Speed"), (999, None)])
        self.assertEqual([(r["spn"], r["spn_name"]) for r in rows(run("dtcs", "--json", log)
                                                                    .stdout)],
                         [(190, None), (999, None)])
        table = list(csv.DictReader(io.StringIO(run("dtcs", "--csv", "--dbc", dbc, log)
                                                .stdout.decode())))
        self.assertEqual([(r["spn"], r["spn_name"]) for r in table],
                         [("190", "Engine Speed"), ("999", "")])
        text = run("dtcs", "--dbc", dbc, log).stdout.decode().splitlines()
        self.assertRegex(text[0], r"  FMI text +SPN name$")
        self.assertRegex(text[1], r"  data erratic, intermittent or incorrect +Engine Speed$")
        self.assertRegex(text[2], r"  condition exists +-$")
        self.assertNotIn("SPN name", run("dtcs", log).stdout.decode())
        [message] = rows(run("messages", "--json", "--dbc", dbc, log).stdout)
        self.assertEqual([(c["spn"], c["spn_name"]) for c in message["decoded"]["dtcs"]],
                         [(190, "Engine Speed"), (999, None)])
        said = ("; SPN 190 (Engine Speed) FMI 2 (data erratic, intermittent or incorrect) OC 1; "
                "SPN 999 FMI 31")
        self.assertIn(said, run("messages", "--dbc", dbc, log).stdout.decode())
        self.assertIn(said, run("log", "--dbc", dbc, log).stdout.decode())
        self.assertNotIn("(Engine Speed)", run("log", log).stdout.decode())

    def test_debian_j1939_dbc_names_as_canmatrix_reads_it(self):
        if canmatrix is None or not os.path.exists(J1939_DBC):
            self.skipTest("python3-canmatrix and its J1939 DBC")
        names = {}
        for frame in load_dbc(J1939_DBC).frames:
            for signal in frame.signals:
                if "SPN" in signal.attributes:
                    names.setdefault(int(signal.attributes["SPN"]), signal.attributes.get(
                        "SystemSignalLongSymbol", signal.name).strip('"'))
        self.assertEqual(len(names), 2367)
        # Every one of them, and some no signal gives, in DM1s by BAM from
        # sources 0x10 on, at most 445 codes a message.
        spns = sorted(names) + [5357, 524287]
        log = []
        time = 1.0
        for n, at in enumerate(range(0, len(spns), 445)):
            codes = b"".join(struct.pack("<HBB", spn & 0xFFFF, (spn >> 16) << 5 | 9, 1)
                             for spn in spns[at:at + 445])
            data = b"\x00\xff" + codes
            packets = (len(data) + 6) // 7
            log.append(f"({time:.3f}) can0 1CECFF{0x10 + n:02X}#20{len(data) & 0xFF:02X}"
                       f"{len(data) >> 8:02X}{packets:02X}FFCAFE00\n")
            for k in range(packets):
                time += 0.05
                chunk = data[7 * k:7 * k + 7].ljust(7, b"\xff")
                log.append(f"({time:.3f}) can0 1CEBFF{0x10 + n:02X}#{k + 1:02X}{chunk.hex()}\n")
            time += 1
        result = run("dtcs", "--json", "--dbc", J1939_DBC, self.file("dm1.log", "".join(log)))
        self.assertEqual(result.returncode, 0, result.stderr)
        got = {r["spn"]: r["spn_name"] for r in rows(result.stdout)}
        self.assertEqual(got, {spn: names.get(spn) for spn in spns})


class OutputTest(Case):
    def setUp(self):
        super().setUp()
        self.dbc = os.path.join(DATA, "truck-scaled.dbc")
        self.log = os.path.join(DATA, "truck.log")

    def test_json_keys_and_the_seconds_of_log(self):
        got = self.signals("--dbc", self.dbc, self.log)
        self.assertTrue(all(list(r) == KEYS for r in got))
        logged = {r["line"]: r["seconds"] for r in rows(run("log", "--json", self.log).stdout)}
        self.assertTrue(all(r["seconds"] == logged[r["line"]] for r in got))
        self.assertEqual({(r["file"], r["iface"]) for r in got}, {(self.log, "can0")})

    def test_csv_text_and_selection(self):
        result = run("signals", "--csv", "--dbc", self.dbc, "--signal", "Engine*Speed",
                     "--signal", "*Coolant*", self.log)
        table = list(csv.DictReader(io.StringIO(result.stdout.decode())))
        self.assertEqual(list(table[0]), KEYS)
        self.assertEqual({r["signal"] for r in table}, {"EngineSpeed", "EngineCoolantTemperature"})
        self.assertEqual({r["unit"] for r in table}, {"rpm", "°C"})
        # Text: the signals' names in one column, the values right-aligned
        # before their units, the descriptions quoted.
        text = run("signals", "--dbc", self.dbc, "--message", "CCVS?", self.log)
        lines = text.stdout.decode().splitlines()
        self.assertTrue(all(re.match(r"\d{3}\.\d{6}  can0  0x(00|31)  CCVS1  \w", line)
                            for line in lines), lines[:3])
        value_ends = {line.index(" km/h") for line in lines if "km/h" in line}
        value_ends |= {line.index('  "') for line in lines
                       if "CruiseControlActive" in line and "not available" not in line}
        self.assertEqual(len(value_ends), 1, lines[:4])
        self.assertIn('"Not set"', text.stdout.decode())
        filtered = self.signals("--dbc", self.dbc, "--sa", "3", self.log)
        self.assertEqual({r["message"] for r in filtered}, {"ETC1"})

    def test_exit_codes_and_messages(self):
        bad = self.file("bad.dbc", 'BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|0] "" A\nFOO_ 1;\n')
        cases = [
            (["signals", self.log], 2, b"--dbc is required"),
            (["signals", "--dbc", "/nonexistent.dbc", self.log], 1,
             b"varnock-cli: /nonexistent.dbc: No such file or directory"),
            (["signals", "--dbc", bad, self.log], 1, f"{bad}:3: 'FOO_' is no DBC keyword".encode()),
            (["signals", "--dbc", self.dbc, "--signal", "Nothing*", self.log], 2,
             b"no signal of the DBC files matches"),
            (["signals", "--dbc", self.dbc, "--pgn", "61184x", self.log], 2, b"--pgn"),
            (["signals", "--dbc", self.dbc, "/nonexistent.log"], 1, b"/nonexistent.log"),
            (["dbc", bad], 1, f"{bad}:3:".encode()),
        ]
        for args, code, message in cases:
            result = run(*args)
            self.assertEqual(result.returncode, code, (args, result.stderr))
            self.assertIn(message, result.stderr, args)
        strict = run("signals", "--strict", "--dbc", self.dbc, "-", stdin=b"not a frame\n")
        self.assertEqual(strict.returncode, 1)
        noted = self.file("noted.dbc", 'BO_ 1 M: 8 A\nEV_ V: 0 [0|1] "" 0 1 DUMMY A;\n'
                          'EV_ W: 0 [0|1] "" 0 1 DUMMY A;\n')
        result = run("dbc", "--strict", noted)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode().splitlines(),
                         [f"varnock-cli: {noted}:2: EV_ skipped: it holds nothing for decoding"])


    def test_a_big_file_reads_the_same_on_every_core(self):
        # Over 4 MiB, a file is decoded by several threads at once. The truck
        # log again and again, with its BAM transfers, and lines that depend
        # on the lines before them or that no format knows.
        with open(self.log) as f:
            text = f.read()
        extra = ("not a frame\n# a comment\n"
                 " (000.005001)  can0  0CF00400   [8]  01 10 20 00 FF FF FF FF\n"
                 "base dec  timestamps relative\n"
                 "   0.000622 1  217056256x        Rx   d 8 3 0 32 0 255 255 255 255\n"
                 "base hex  timestamps absolute\n")
        big = self.file("big.log", (text + extra) * 50)
        self.assertGreater(os.path.getsize(big), 4 << 20)
        dbc = J1939_DBC if os.path.exists(J1939_DBC) else self.dbc
        for style in ([], ["--json"], ["--csv"]):
            one, *many = [run("signals", *style, "--strict", "--dbc", dbc, "--threads", n, big)
                          for n in ("1", "2", "5")]
            self.assertEqual(one.returncode, 1)
            self.assertEqual(one.stderr.count(b": not a CAN frame or a known log line"), 50)
            self.assertGreater(one.stdout.count(b"\n"), 50 * 2000)
            for result in many:
                self.assertEqual(result.returncode, one.returncode)
                self.assertEqual(result.stderr, one.stderr)
                self.assertTrue(result.stdout == one.stdout, style)


class LogDbcTest(Case):
    def test_annotation_gains_the_signals_and_the_lines_stay(self):
        dbc = self.file("l.dbc", MatchingTest.DBC + 'BO_ 291 Std: 2 A\n SG_ Level : 0|8@1+ (0.5,0) [0|0] "%" A\n')
        log = (b"(1.0) can0 0CF00400#FFFFFF6025FFFFFF\n"
               b"(1.1) can0 18FECA03#04FF640001010000\n"
               b"# a comment\r\n"
               b"(1.2) can0 123#C8\n"
               b"(1.3) can0 18FEF100#0000000000000000\n")
        result = run("log", "--dbc", dbc, "-", stdin=log)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split(b"\n")
        self.assertTrue(lines[0].endswith(b"Electronic Engine Controller 1 ; EEC1 EngineSpeed=1196 rpm"),
                        lines[0])
        self.assertIn(b" ; DM1 ProtectLamp=0 AmberLamp=1 SPN1=100 FMI1=1 SPN1High=0 OC1=1 SPN2=0",
                      lines[1])
        self.assertEqual(lines[2], b"# a comment\r")
        self.assertEqual(lines[3], b"(1.2) can0 123#C8 ; 11-bit identifier 123, not J1939 ; Std Level=100 %")
        self.assertNotIn(b" ; CCVS", lines[4])
        # The input comes back with the annotations taken off; JSON is as it was.
        self.assertEqual(b"\n".join(re.sub(rb" ; (pri|11-bit) .*", b"", line) for line in lines), log)
        self.assertEqual(run("log", "--json", "--dbc", dbc, "-", stdin=log).returncode, 2)


    def test_a_transported_message_gets_its_signals_on_the_line_that_completes_it(self):
        """The truck's DM1s and EC1 by BAM: each completing line ends with the
        message's signals as messages --dbc writes them, with a filter too."""
        dbc = self.file("t.dbc", MatchingTest.DBC + 'BO_ 2566841342 EC1: 34 A\n'
                        ' SG_ IdleSpeed : 0|16@1+ (0.125,0) [0|8031.875] "rpm" A\n')
        log = os.path.join(DATA, "truck.log")
        lines = run("log", "--dbc", dbc, log).stdout.decode().splitlines()
        bams = [line for line in run("messages", "--dbc", dbc, log).stdout.decode().splitlines()
                if "  BAM PGN " in line]
        self.assertEqual(len(bams), 4)
        for bam in bams:
            number = int(re.search(r":\d+-(\d+)  ", bam).group(1))
            signals = bam.rsplit(" ; ", 1)[1]
            self.assertRegex(signals, r"^(DM1|EC1) ")
            self.assertTrue(lines[number - 1].endswith(" ; " + signals), lines[number - 1])
        # EC1's first two bytes A816: 5,800 x 0.125 rpm.
        self.assertTrue(lines[1093].endswith(" ; EC1 IdleSpeed=725 rpm"), lines[1093])
        self.assertEqual(run("log", "--dbc", dbc, "--pgn", "65251", log).stdout.decode(),
                         lines[1093] + "\n")


class MessagesDbcTest(Case):
    def test_decoded_gains_the_message_and_its_signals(self):
        dbc = self.file("m.dbc", MatchingTest.DBC)
        log = os.path.join(DATA, "truck.log")
        got = rows(run("messages", "--json", "--dbc", dbc, log).stdout)
        # DM1 by BAM: the j1939 decoding, then the DBC's members.
        dm1 = next(r for r in got if r["transport"] == "bam" and r["pgn"] == 65226)
        self.assertEqual(list(dm1["decoded"]), ["lamps", "flash", "dtcs", "message", "signals"])
        self.assertEqual(dm1["decoded"]["message"], "DM1")
        self.assertEqual(dm1["decoded"]["signals"]["SPN1"], {"value": 191, "unit": None,
                                                             "status": "ok"})
        self.assertEqual(dm1["decoded"]["signals"]["ProtectLamp"],
                         {"value": None, "unit": None, "status": "not available"})
        # A single frame of no decoded kind: the DBC's members alone.
        eec1 = next(r for r in got if r["pgn"] == 61444)
        self.assertEqual(list(eec1["decoded"]), ["message", "signals"])
        self.assertEqual(eec1["decoded"]["signals"]["EngineSpeed"]["unit"], "rpm")
        self.assertTrue(all(r["decoded"] is None for r in got if r["pgn"] == 65247))  # EEC3
        # CSV holds the same object; text adds the signals after the decoding.
        table = list(csv.DictReader(io.StringIO(run("messages", "--csv", "--dbc", dbc, log)
                                                .stdout.decode())))
        self.assertEqual([json.loads(r["decoded"], parse_float=decimal.Decimal) if r["decoded"]
                          else None for r in table], [r["decoded"] for r in got])
        text = run("messages", "--dbc", dbc, log).stdout.decode().splitlines()
        bam = next(line for line in text if " BAM PGN 65226 " in line)
        self.assertIn("OC 1 ; DM1 ProtectLamp=not available AmberLamp=0 SPN1=191 FMI1=9", bam)


class DbcCommandTest(Case):
    def test_messages_and_signals_of_debian_j1939_dbc(self):
        if not os.path.exists(J1939_DBC):
            self.skipTest(J1939_DBC + " absent")
        result = run("dbc", "--json", J1939_DBC)
        got = rows(result.stdout)
        self.assertEqual(len(got), 357)
        self.assertEqual(list(got[0]), ["id", "j1939", "pgn", "name", "len", "signals", "sender"])
        eec1 = next(r for r in got if r["name"] == "EEC1")
        self.assertEqual(eec1, {"id": "00F00400", "j1939": True, "pgn": 61444, "name": "EEC1",
                                "len": 8, "signals": 8, "sender": "Vector__XXX"})
        signals = rows(run("dbc", "--json", "--signals", J1939_DBC).stdout)
        speed = next(r for r in signals if r["signal"] == "Engine_Speed")
        self.assertEqual((speed["start"], speed["length"], speed["order"], speed["spn"]),
                         (24, 16, "little", 190))
        text = run("dbc", os.path.join(DATA, "truck-scaled.dbc")).stdout.decode().splitlines()
        self.assertEqual(text[0].split(), ["ID", "J1939", "PGN", "NAME", "LEN", "SIGNALS", "SENDER"])
        self.assertEqual(text[1].split(), ["0CF004FE", "j1939", "61444", "(0xF004)", "EEC1", "8",
                                           "6", "Engine"])
        table = list(csv.reader(io.StringIO(run("dbc", "--csv", "--signals", os.path.join(
            DATA, "truck-scaled.dbc")).stdout.decode())))
        self.assertEqual(table[4][:11], ["EEC1", "0CF004FE", "EngineSpeed", "", "24", "16",
                                         "little", "false", "integer", "0.125", "0"])


class HostileDbcTest(Case):
    """DBC files made to hurt: each is refused at its line or read in bounded
    time and memory."""

    def measured(self, *args, stdin=b""):
        """The program's result and its peak resident memory in KiB."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            child = subprocess.Popen([PROGRAM, *args], stdin=subprocess.PIPE, stdout=out,
                                     stderr=err)
            child.stdin.write(stdin)
            child.stdin.close()
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(args, child.returncode, out.read(), err.read())
        return result, usage.ru_maxrss

    def test_a_100_mb_comment(self):
        path = os.path.join(self.dir, "comment.dbc")
        with open(path, "wb") as f:
            f.write(b'BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|0] "" A\nCM_ BO_ 1 "')
            chunk = (b'a \\"quoted\\" line\n' * 4096)
            for _ in range(100 * 1024 * 1024 // len(chunk)):
                f.write(chunk)
            f.write(b'";\nBO_ 2 After: 8 A\n')
        result, peak = self.measured("dbc", "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([r["name"] for r in rows(result.stdout)], ["M", "After"])
        # The file itself and a few MiB: the comment is passed over, not kept.
        if not SANITIZED:
            self.assertLess(peak, os.path.getsize(path) // 1024 + 16 * 1024)

    def test_a_million_signals(self):
        path = os.path.join(self.dir, "million.dbc")
        with open(path, "w") as f:
            f.write("BO_ 1 M: 8 A\n")
            for i in range(1000000):
                f.write(f' SG_ S{i} : {i % 64}|1@1+ (1,0) [0|1] "" A\n')
        result = run("dbc", path)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().strip(),
                         f"varnock-cli: {path}:65537: SG_: more than 65535 signals in message M")
        # Spread over 20 messages they are read, and a frame decodes them all.
        with open(path, "w") as f:
            for m in range(20):
                f.write(f"BO_ {m} M{m}: 8 A\n")
                for i in range(50000):
                    f.write(f' SG_ S{i} : {i % 64}|1@1+ (1,0) [0|1] "" A\n')
        result = run("dbc", "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sum(r["signals"] for r in rows(result.stdout)), 1000000)
        got, peak = self.measured("signals", "--csv", "--dbc", path, "-",
                                  stdin=b"(1.0) can0 013#0100000000000080\n")
        values = [line.split(",")[9] for line in got.stdout.decode().splitlines()[1:]]
        self.assertEqual(len(values), 50000)
        self.assertEqual(values[:2] + values[63:65], ["1", "0", "1", "1"])
        if not SANITIZED:
            self.assertLess(peak, 8 * os.path.getsize(path) // 1024)

    def test_lengths_factors_and_numbers_that_are_none(self):
        head = 'BO_ 2566852864 M: 512 A\n'
        cases = [
            (head + ' SG_ S : 0|0@1+ (1,0) [0|0] "" A\n', ":2: SG_ S: a length of 0 bits"),
            (head + ' SG_ S : 0|8@1+ (NaN,0) [0|0] "" A\n',
             ":2: SG_ S factor: expected a number, found 'NaN'"),
            (head + ' SG_ S : 0|8@1+ (1,nan) [0|0] "" A\n', ":2: SG_ S offset: expected a number"),
            (head + ' SG_ S : 0|8@1+ (1,0) [inf|0] "" A\n', ":2: SG_ S minimum: expected a number"),
        ]
        for text, error in cases:
            path = self.file("h.dbc", text)
            result = run("dbc", path)
            self.assertEqual(result.returncode, 1, text)
            self.assertIn(f"varnock-cli: {path}{error}", result.stderr.decode())
        # 4096 bits of text, and a factor of 0: the offset whatever the data;
        # the 520 bytes come by BAM.
        path = self.file("h.dbc", head + ' SG_ Text : 8|4096@1+ (1,0) [0|1E+1233] "" A\n'
                         ' SG_ Zero : 0|8@1+ (0,-7.5) [0|0] "" A\n'
                         'BA_DEF_ "ProtocolType" STRING;\nBA_ "ProtocolType" "J1939";\n')
        data = (b"\x2a" + b"VIN 123").ljust(520, b"\0")
        log = "(1.000) can0 1CECFF00#200802" + "4BFF11FF00\n"
        for n in range(75):
            packet = data[7 * n:7 * n + 7].ljust(7, b"\xff")
            log += f"({1.01 + n / 100:.3f}) can0 1CEBFF00#{n + 1:02X}{packet.hex().upper()}\n"
        got = self.signals("--dbc", path, "-", stdin=log.encode())
        self.assertEqual([(r["signal"], r["value"], r["text"]) for r in got],
                         [("Text", None, "VIN 123"), ("Zero", decimal.Decimal("-7.5"), None)])


def main():
    global PROGRAM, DATA
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM, DATA = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)


if __name__ == "__main__":
    main()
