#!/usr/bin/env python3
"""Writes a candump log (candump -L format) of a truck's J1939 bus to standard output.

    make-candump.py [FRAMES]        FRAMES defaults to 1,000,000

The same FRAMES give the same bytes on every run and every Python version: the
random numbers come from a fixed-seed splitmix64, not from the random module.

The bus holds a few dozen parameter groups sent periodically by the usual
controllers (engine 0x00, transmission 0x03, brakes 0x0B, retarder 0x10,
instrument cluster 0x17, tachograph 0xEE, a diagnostic tool 0xF9, body
controllers 0x21 and 0x27...): broadcast groups (PDU2), groups sent to one
address or to all (PDU1), a few on data page 1, mostly 8 data bytes with some
shorter ones and an empty one, and remote frames from the diagnostic tool.
Each frame is sent at its period with some jitter, and no frame starts before
the previous one has left the 500 kbit/s bus, so timestamps always increase.
"""

import heapq
import sys

START_US = 1_634_254_884_935_126  # (1634254884.935126)
IFACE = "can1"
SEED = 0x56_61_72_6E_6F_63_6B  # fixed: the log is the same on every run

MASK64 = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)


# priority, PGN, source address, destination address (PDU1 only, else None),
# period in ms, data length (None: a remote frame), mask of the bytes that change
# from frame to frame (the others keep the message's own first value).
MESSAGES = [
    # Engine: EEC1, EEC2, EEC3, CCVS, LFE, ET1, EFL/P1, AMB, IC1, DM1
    (3, 0xF004, 0x00, None, 10, 8, 0x00FFFF00FF00FF00),
    (3, 0xF003, 0x00, None, 50, 8, 0x0000000000FFFF00),
    (6, 0xFEDF, 0x00, None, 250, 8, 0x00000000FF00FF00),
    (6, 0xFEF1, 0x00, None, 100, 8, 0x0000FF000000FFFF),
    (6, 0xFEF2, 0x00, None, 100, 8, 0x00000000FFFFFFFF),
    (6, 0xFEEE, 0x00, None, 1000, 8, 0x000000000000FF00),
    (6, 0xFEEF, 0x00, None, 500, 8, 0x00000000FF0000FF),
    (6, 0xFEF5, 0x00, None, 1000, 8, 0x0000FFFF00000000),
    (6, 0xFEF6, 0x00, None, 500, 8, 0x000000FFFF0000FF),
    (6, 0xFECA, 0x00, None, 1000, 8, 0x0000000000000000),
    # Transmission: ETC1, ETC2, DM1; TSC1 to the engine
    (3, 0xF002, 0x03, None, 10, 8, 0x00FFFF00FFFF0000),
    (6, 0xF005, 0x03, None, 100, 8, 0x00000000FFFF00FF),
    (6, 0xFECA, 0x03, None, 1000, 8, 0x0000000000000000),
    (3, 0x0000, 0x03, 0x00, 10, 8, 0x0000FFFF00000000),
    # Brakes: EBC1, EBC2, VDC2, DM1; XBR from the retarder controller, TSC1 to the retarder
    (6, 0xF001, 0x0B, None, 100, 8, 0xFF00FF00FF000000),
    (6, 0xFEBF, 0x0B, None, 100, 8, 0x0000FFFFFFFFFFFF),
    (3, 0xF009, 0x0B, None, 10, 8, 0xFFFFFFFFFFFF0000),
    (6, 0xFECA, 0x0B, None, 1000, 6, 0x0000000000000000),
    (3, 0x0400, 0x10, 0x0B, 20, 8, 0x0000FF0000000000),
    (3, 0x0000, 0x0B, 0x10, 50, 8, 0x0000FFFF00000000),
    # Retarder: ERC1
    (6, 0xF000, 0x10, None, 100, 8, 0x00FF00FFFF000000),
    # Instrument cluster: CCVS, DD, CM1 to all
    (6, 0xFEF1, 0x17, None, 100, 8, 0x0000FF0000000000),
    (6, 0xFEFC, 0x17, None, 1000, 8, 0x00FF000000000000),
    (6, 0xE000, 0x17, 0xFF, 1000, 8, 0x00000000000000FF),
    # Tachograph: TCO1, VD, TD
    (3, 0xFE6C, 0xEE, None, 50, 8, 0x0000FF0000FFFF00),
    (6, 0xFEE0, 0xEE, None, 100, 8, 0xFFFFFFFF00000000),
    (6, 0xFEE6, 0xEE, None, 1000, 8, 0xFF00000000000000),
    # Diagnostic tool: Request (3 bytes) to the engine and to all, remote frames
    (6, 0xEA00, 0xF9, 0x00, 1000, 3, 0x0000000000000000),
    (6, 0xEA00, 0xF9, 0xFF, 5000, 3, 0x0000000000000000),
    (6, 0xFEE5, 0xF9, None, 2000, None, 0),
    (6, 0xEE00, 0xF9, 0x00, 3000, None, 0),
    # Engine: HOURS and ACK in reply, a BAM transport session to all
    (6, 0xFEE5, 0x00, None, 1000, 8, 0x00000000FFFF0000),
    (6, 0xE800, 0x00, 0xF9, 5000, 8, 0x0000000000000000),
    (7, 0xEC00, 0x00, 0xFF, 1000, 8, 0x0000000000000000),
    (7, 0xEB00, 0x00, 0xFF, 333, 8, 0xFFFFFFFFFFFFFFFF),
    # Address claims to all
    (6, 0xEE00, 0x00, 0xFF, 5000, 8, 0x0000000000000000),
    (6, 0xEE00, 0x03, 0xFF, 5000, 8, 0x0000000000000000),
    (6, 0xEE00, 0x0B, 0xFF, 5000, 8, 0x0000000000000000),
    # Body controllers: proprietary A between them, proprietary B, a heartbeat without data
    (6, 0xEF00, 0x27, 0x21, 50, 8, 0xFFFF000000000000),
    (6, 0xEF00, 0x21, 0x27, 50, 5, 0xFF00FF0000000000),
    (6, 0xFF10, 0x21, None, 100, 4, 0xFFFF000000000000),
    (6, 0xFF23, 0x27, None, 50, 6, 0x00FFFF0000000000),
    (7, 0xFF50, 0x80, None, 1000, 0, 0),
    (6, 0xFF7A, 0x4A, None, 200, 7, 0xFF000000000000FF),
    # Data page 1: position and heading from a navigation unit
    (2, 0x1F801, 0x1C, None, 100, 8, 0xFFFFFFFFFFFFFFFF),
    (2, 0x1F112, 0x1C, None, 100, 8, 0x00FFFF0000FFFF00),
    (3, 0x1F805, 0x1C, None, 1000, 8, 0xFFFFFFFFFFFFFFFF),
]


def identifier(priority, pgn, sa, da):
    ps = pgn & 0xFF if da is None else da
    return (priority << 26) | ((pgn >> 8) << 16) | (ps << 8) | sa


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    rng = SplitMix64(SEED)

    # Per message: the identifier text, the frame's tail pieces, the first data
    # value and the changing bytes.
    prepared = []
    queue = []
    for index, (priority, pgn, sa, da, period_ms, length, mask) in enumerate(MESSAGES):
        prefix = f" {IFACE} {identifier(priority, pgn, sa, da):08X}#"
        prepared.append((prefix, period_ms * 1000, length, rng.next() & ~mask, mask))
        heapq.heappush(queue, (rng.next() % (period_ms * 1000), index))

    out = sys.stdout
    lines = []
    bus_free_us = 0
    for _ in range(frames):
        due, index = heapq.heappop(queue)
        prefix, period_us, length, fixed, mask = prepared[index]
        draw = rng.next()
        # A frame of 8 bytes keeps a 500 kbit/s bus busy for about 260 us.
        sent = max(due, bus_free_us)
        bus_free_us = sent + 130 + 16 * (length or 0)
        jitter = draw % (period_us // 50 + 1)  # the next one 1% early to 1% late
        heapq.heappush(queue, (due + period_us + jitter - period_us // 100, index))

        t = START_US + sent
        if length is None:
            tail = "R"
        elif length == 0:
            tail = ""
        else:
            value = fixed | ((draw >> 7 | draw << 57) & mask)
            tail = f"{value & MASK64:016X}"[: 2 * length]
        lines.append(f"({t // 1_000_000}.{t % 1_000_000:06d}){prefix}{tail}\n")
        if len(lines) == 65536:
            out.write("".join(lines))
            lines.clear()
    out.write("".join(lines))


if __name__ == "__main__":
    main()
