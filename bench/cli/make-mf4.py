#!/usr/bin/env python3
"""Writes a candump log's frames as an MF4 bus log in a data logger's layout.

    make-mf4.py CANDUMP_LOG MF4

The layout of the loggers' files (tests/cli/data/truck-2bus-bam.MF4): not
finalized (UnFinMF, no cycle counts), one data group with 1-byte record ids,
a CAN_DataFrame and a CAN_RemoteFrame channel group whose fields are composed
channels, the time a float of nanoseconds, the data bytes in a VLSD channel
group right after each frame's record; the records in DZ blocks of 512 KiB
(deflate) in a list of DL blocks, as the loggers' compressed files keep them.
Written by tests/cli/mf4writer.py.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "cli"))
import mf4writer  # noqa: E402

LINE = re.compile(r"\((\d+)\.(\d{6})\) \S+ ([0-9A-F]+)#(R\d?|[0-9A-F]*)")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    frames = []
    start = None
    with open(sys.argv[1]) as log:
        for line in log:
            m = LINE.match(line)
            seconds, micro, ident, payload = m.groups()
            ns = (int(seconds) * 1_000_000 + int(micro)) * 1000
            if start is None:
                start = ns
            frame = dict(t=ns - start, bus=1, id=int(ident, 16), ext=len(ident) == 8)
            if payload.startswith("R"):
                length = int(payload[1:] or 0)
                frame.update(kind="remote", len=length, dlc=length)
            else:
                data = bytes.fromhex(payload)
                frame.update(kind="data", len=len(data), dlc=len(data), data=data)
            frames.append(frame)
    data = mf4writer.write(frames, start=start, unfinalized=True, place="b", time="f64ns",
                           bytes_in="vlsd", data="dz", block=512 << 10, per_list=64)
    with open(sys.argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
