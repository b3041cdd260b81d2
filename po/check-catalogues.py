#!/usr/bin/env python3
"""Lists the message ids the installer's code translates but a catalogue lacks.

Usage: po/check-catalogues.py [catalogue.po ...]   (default: po/de.po po/ja.po)

The ids are collected from src/ the way the code hands them to the catalogue:
  - literals (and named text constants) passed to translate(), gettext(),
    tr(), twoSentences() and checkRow(), and the English text of
    BAZARO_MESSAGE / GZELL_TRANSLATED_TEXT;
  - the error dialog table of src/device/ErrorDialogs.cpp (titles and message
    pieces; the separators between pieces are not translated) and the
    launcher messages it returns.
Texts written only to the log are not collected.  Catalogue entries that no
code uses are listed as well, for information.  The exit status is 1 when an
id is missing from a catalogue.
"""

import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYWORDS = ("translate", "gettext", "tr", "twoSentences", "checkRow")
MACROS = ("BAZARO_MESSAGE", "GZELL_TRANSLATED_TEXT")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def strip_comments(text):
    """The source with comments blanked; string literals kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def without_directives(text):
    return "\n".join("" if l.lstrip().startswith("#") else l for l in text.split("\n"))


def literal_groups(text):
    """The string literals of text, adjacent ones joined, escapes as written."""
    groups, last_end = [], None
    for m in LITERAL.finditer(text):
        if last_end is not None and text[last_end:m.start()].strip() == "":
            groups[-1] += m.group(1)
        else:
            groups.append(m.group(1))
        last_end = m.end()
    return groups


def balanced(text, open_at):
    """The text between the parenthesis at open_at and its partner."""
    depth, i = 0, open_at
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
            if depth == 0:
                return text[open_at + 1:i]
        i += 1
    return text[open_at + 1:]


def constants(sources):
    """Named text constants: name = "literal" ... ;"""
    found = {}
    pattern = re.compile(r"\b(\w+)\s*=\s*((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+);")
    for text in sources:
        for m in pattern.finditer(text):
            found[m.group(1)] = "".join(literal_groups(m.group(2)))
    return found


def function_body(text, name):
    m = re.search(r"\b" + name + r"\s*\([^;{]*\)\s*\{", text)
    if not m:
        return ""
    return balanced(text, m.end() - 1)


def used_ids():
    files = sorted(glob.glob(os.path.join(ROOT, "src", "**", "*.cpp"), recursive=True)
                   + glob.glob(os.path.join(ROOT, "src", "**", "*.hpp"), recursive=True))
    sources = {f: without_directives(strip_comments(open(f, encoding="utf-8").read())) for f in files}
    headers = glob.glob(os.path.join(ROOT, "libdzb", "**", "*.hpp"), recursive=True)
    named = constants(list(sources.values()) +
                      [without_directives(strip_comments(open(h, encoding="utf-8").read())) for h in headers])
    ids = {}

    def add(msgid, where):
        if re.sub(r"\\[nt]|\s", "", msgid):  # separators are not translated
            ids.setdefault(msgid, where)

    call = re.compile(r"(?<![\w.>:])(?:(?:dzb|gzell|std)::)?(" + "|".join(KEYWORDS + MACROS) + r")\s*\(")
    for f, text in sources.items():
        where = os.path.relpath(f, ROOT)
        for m in call.finditer(text):
            args = balanced(text, m.end() - 1)
            for group in literal_groups(args):
                add(group, where)
            if m.group(1) in MACROS:
                continue
            for name in re.findall(r"(?<![\w.>])(?:\w+::)*(\w+)", LITERAL.sub(" ", args)):
                if name in named:
                    add(named[name], where)
    errors = sources.get(os.path.join(ROOT, "src", "device", "ErrorDialogs.cpp"), "")
    where = "src/device/ErrorDialogs.cpp"
    for group in literal_groups(function_body(errors, "rows")):
        add(group, where)
    for ret in re.findall(r"return\s+((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+);", function_body(errors, "launcherErrorMessageId")):
        add("".join(literal_groups(ret)), where)
    for m in re.finditer(r"const char\* const \w+\s*=\s*((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+);", errors):
        add("".join(literal_groups(m.group(1))), where)
    return ids


def catalogue_ids(path):
    """The msgids of a .po file (escapes as written), header excluded."""
    ids, current, in_id = [], None, False
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line.startswith("msgid "):
            current, in_id = "".join(literal_groups(line[6:])), True
        elif line.startswith('"') and in_id:
            current += "".join(literal_groups(line))
        else:
            if in_id and current:
                ids.append(current)
            in_id = False
    if in_id and current:
        ids.append(current)
    return ids


def main(argv):
    catalogues = argv[1:] or [os.path.join(ROOT, "po", "de.po"), os.path.join(ROOT, "po", "ja.po")]
    used = used_ids()
    status = 0
    for po in catalogues:
        have = catalogue_ids(po)
        twice = sorted({i for i in have if have.count(i) > 1})
        missing = [i for i in used if i not in have]
        unused = [i for i in have if i not in used]
        print(f"{os.path.relpath(po)}: {len(have)} entries, {len(missing)} missing, {len(unused)} not used by src/")
        for i in twice:
            print(f"  twice:   \"{i}\"")
        for i in missing:
            print(f"  missing: \"{i}\"  ({used[i]})")
        for i in unused:
            print(f"  unused:  \"{i}\"")
        if missing or twice:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
