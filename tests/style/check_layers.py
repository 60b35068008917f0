#!/usr/bin/env python3
"""Fails when a folder of the companion includes one it may not.

Each folder of cli/src/ says in its README.md, on a line that starts with
"May include:", which folders its sources may include besides its own, as
`name/` in backquotes (`varnock/` is the core and the J1939 library). The
check reads that line and every `#include "..."` of the folder's sources.

    check_layers.py CLI_SRC_DIRECTORY
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/', re.MULTILINE)
ALLOWED = re.compile(r"`([^`/]+)/`")

root = pathlib.Path(sys.argv[1])
faults = []
folders = sorted(p for p in root.iterdir() if p.is_dir())
for folder in folders:
    readme = folder / "README.md"
    rule = next((line for line in readme.read_text(encoding="utf-8").splitlines()
                 if line.startswith("May include:")), None) if readme.exists() else None
    if rule is None:
        faults.append(f"{folder.name}/: no README.md with a 'May include:' line")
        continue
    allowed = set(ALLOWED.findall(rule)) | {folder.name}
    for source in sorted(folder.rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        text = source.read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            if match.group(1) not in allowed:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{source.relative_to(root)}:{line}: includes "
                              f"{match.group(1)}/, which {folder.name}/ may not")
for fault in faults:
    print(fault)
print(f"{len(folders)} folders checked, {len(faults)} includes out of place")
sys.exit(1 if faults else 0)
