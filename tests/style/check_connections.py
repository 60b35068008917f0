#!/usr/bin/env python3
"""Fails on a Qt connection without a context object.

Every connect() in the window, its tests and benchmarks names the receiver or
context object the connection lives with: at least four arguments. A call
with three is a functor without a context, which outlives its receiver, or
a string-based connection. Qt 6.7 and later refuse the first under
QT_NO_CONTEXTLESS_CONNECT; this check holds the rule on the Qt the project
builds with today.

    check_connections.py DIRECTORY...
"""

import pathlib
import re
import sys

CALL = re.compile(r"\bconnect\s*\(")


def arguments(text, start):
    """Counts the top-level arguments of the call whose "(" is at start."""
    depth = 0
    count = 1
    i = start
    while i < len(text):
        c = text[i]
        if c in "\"'":
            end = text.index(c, i + 1)
            while text[end - 1] == "\\":
                end = text.index(c, end + 1)
            i = end
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                return count
        elif c == "," and depth == 1:
            count += 1
        i += 1
    return count


def main(directories):
    faults = []
    for directory in directories:
        for path in sorted(pathlib.Path(directory).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            text = path.read_text(encoding="utf-8")
            for match in CALL.finditer(text):
                if arguments(text, match.end() - 1) < 4:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{path}:{line}: connect() without a context object")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
