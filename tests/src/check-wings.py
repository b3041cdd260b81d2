#!/usr/bin/env python3
"""Fails when a file of the installer includes a wing above its own.

The program's folders under src/ are wings, top to bottom:
program, update, dialogs, window, tasks, device, config.  A file may include
its own wing and the wings below it (and the libraries), never one above.
Usage: tests/src/check-wings.py [source root]   (default: this checkout)
"""

import os
import re
import sys

WINGS = ["program", "update", "dialogs", "window", "tasks", "device", "config"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"src/([^/"]+)/[^"]*"', re.M)


def climbs(root):
    src = os.path.join(root, "src")
    found = []
    for dirpath, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src).split(os.sep)
            if len(rel) < 2 or rel[0] not in WINGS:
                found.append(f"src/{'/'.join(rel)}: not in a wing ({', '.join(WINGS)})")
                continue
            own = WINGS.index(rel[0])
            with open(path, encoding="utf-8") as f:
                for m in INCLUDE.finditer(f.read()):
                    target = m.group(1)
                    if target not in WINGS:
                        found.append(f"src/{'/'.join(rel)}: includes src/{target}/, which is no wing")
                    elif WINGS.index(target) < own:
                        found.append(f"src/{'/'.join(rel)}: wing {rel[0]} includes the higher wing {target}")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    found = climbs(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
