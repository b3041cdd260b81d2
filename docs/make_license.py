#!/usr/bin/env python3
"""Builds the installer's licence page from docs/license.html.in.

Usage: docs/make_license.py TEMPLATE LICENCE_FOLDER OUTPUT

Each line of the template that is exactly "@TEXT name@" becomes the file
LICENCE_FOLDER/name.txt, HTML-escaped inside <pre>; the rest is copied as it
stands.  A named text that does not exist fails the build.
"""

import html
import os
import re
import sys

PLACE = re.compile(r"^@TEXT ([A-Za-z0-9.-]+)@$")


def main(template, folder, output):
    out = []
    with open(template, encoding="utf-8") as f:
        for line in f:
            m = PLACE.match(line.strip())
            if not m:
                out.append(line)
                continue
            with open(os.path.join(folder, m.group(1) + ".txt"), encoding="utf-8") as text:
                out.append("<pre>" + html.escape(text.read().rstrip("\n"), quote=False) + "</pre>\n")
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output + ".part", "w", encoding="utf-8") as f:
        f.writelines(out)
    os.replace(output + ".part", output)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
