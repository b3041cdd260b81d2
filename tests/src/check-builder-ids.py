#!/usr/bin/env python3
"""Fails when the code asks a builder for an object id its user-interface file lacks.

Pairs checked: src/ against ui/gzell.ui (the main window and the About window)
and reporter/ against ui/quillpost.ui.

The ids are collected from the code the way it hands them to the builder:
  - the id argument of lookupObject() and gtk_builder_get_object(), and of
    every function or lambda whose parameter `id` reaches one of these (a
    helper declared in a header counts in every file, one defined in a .cpp
    file only there): a string literal, a named text constant, or the
    variable of a `for (const char* name : {...})` list of literals;
  - the first literal of each brace row in a file whose table rows start with
    a member `const char* id`.
An id argument that is none of these and does not pass an `id` on (the
parameter itself, `id.c_str()`, `row.id`) cannot be checked and fails the run
too, so that every lookup stays visible here.
Usage: tests/src/check-builder-ids.py [source root]   (default: this checkout)
"""

import importlib.util
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAIRS = [("src", ["ui/gzell.ui"]), ("reporter", ["ui/quillpost.ui"])]
LOOKUPS = {"lookupObject": 2, "gtk_builder_get_object": 1}


def catalogue_checker(root):
    """po/check-catalogues.py, for its C++ reading helpers."""
    spec = importlib.util.spec_from_file_location("check_catalogues", os.path.join(root, "po", "check-catalogues.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def split_arguments(text):
    """The top-level comma-separated arguments of text, stripped."""
    args, depth, start, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    args.append(text[start:].strip())
    return args


PARAMETER_ID = re.compile(r"^(?:const\s+)?[\w:<>]+\s*[*&]?\s*\bid$")
FUNCTION = re.compile(r"\b(\w+)\s*\(")
LAMBDA = re.compile(r"\b(\w+)\s*=\s*\[[^\]]*\]\s*\(")
BODY_START = re.compile(r"\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:->\s*[\w:<>*&\s]+)?\{")
LITERAL = re.compile(r'^"((?:[^"\\]|\\.)*)"$')
LITERAL_LOOP = re.compile(r"for\s*\(\s*const\s+char\s*\*\s*(\w+)\s*:\s*\{([^}]*)\}")
ROW_STRUCT = re.compile(r"struct\s+\w+\s*\{\s*const\s+char\s*\*\s*id\s*;")
ROW = re.compile(r'\{\s*"((?:[^"\\]|\\.)*)"\s*,')
PASSES_ID = re.compile(r"\bid\b")


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


class Code:
    """The C++ files under one folder, comments and directives blanked."""

    def __init__(self, root, folder, checker):
        self.checker = checker
        self.files = {}
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith((".cpp", ".hpp")):
                    path = os.path.join(dirpath, name)
                    with open(path, encoding="utf-8") as f:
                        text = checker.without_directives(checker.strip_comments(f.read()))
                    self.files[os.path.relpath(path, root)] = text
        self.constants = checker.constants(self.files.values())

    def arguments(self, text, open_at):
        return split_arguments(self.checker.balanced(text, open_at))

    def with_id_parameter(self, text):
        """(name, position of `id`, body or None) of each function and lambda with a parameter `id`."""
        for pattern in (FUNCTION, LAMBDA):
            for m in pattern.finditer(text):
                params = self.arguments(text, m.end() - 1)
                for index, param in enumerate(params):
                    if PARAMETER_ID.match(param.split("=")[0].strip()):
                        close = m.end() + len(self.checker.balanced(text, m.end() - 1))
                        body = BODY_START.match(text, close + 1)
                        yield m.group(1), index, self.checker.balanced(text, body.end() - 1) if body else None

    def calls(self, text, functions):
        """(name, offset, id argument) of each call of one of functions."""
        for m in FUNCTION.finditer(text):
            index = functions.get(m.group(1))
            if index is not None:
                args = self.arguments(text, m.end() - 1)
                if index < len(args):
                    yield m.group(1), m.start(), args[index]

    def lookup_functions(self):
        """The functions that hand their `id` on to a builder lookup: everywhere, and per file."""
        shared, local = dict(LOOKUPS), {path: {} for path in self.files}
        declared = {name for path, text in self.files.items() if path.endswith(".hpp")
                    for name, _, _ in self.with_id_parameter(text)}
        changed = True
        while changed:
            changed = False
            for path, text in self.files.items():
                for name, index, body in self.with_id_parameter(text):
                    known = {**local[path], **shared}
                    if body is None or name in known:
                        continue
                    if any(PASSES_ID.search(arg) for _, _, arg in self.calls(body, known)):
                        (shared if name in declared else local[path])[name] = index
                        changed = True
        return shared, local

    def asked_ids(self):
        """(id, where) of each id the code asks for, and the lookups whose id cannot be told."""
        shared, local = self.lookup_functions()
        asked, unknown = [], []
        for path, text in sorted(self.files.items()):
            loops = [(m.start(), m.group(1), self.checker.literal_groups(m.group(2)))
                     for m in LITERAL_LOOP.finditer(text)]
            for name, offset, arg in self.calls(text, {**local[path], **shared}):
                where = f"{path}:{line_of(text, offset)}"
                variable = arg.removesuffix(".c_str()")
                loop = [ids for start, var, ids in loops if var == variable and start < offset]
                if LITERAL.match(arg):
                    asked.append((LITERAL.match(arg).group(1), where))
                elif arg in self.constants:
                    asked.append((self.constants[arg], where))
                elif loop:
                    asked += [(i, where) for i in loop[-1]]
                elif not PASSES_ID.search(arg):
                    unknown.append(f"{where}: {name}(... {arg} ...)")
            if ROW_STRUCT.search(text):
                asked += [(m.group(1), f"{path}:{line_of(text, m.start())}") for m in ROW.finditer(text)]
        return asked, unknown


def ui_ids(root, ui_files):
    ids = set()
    for name in ui_files:
        for element in ElementTree.parse(os.path.join(root, name)).iter("object"):
            if "id" in element.attrib:
                ids.add(element.attrib["id"])
    return ids


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    checker = catalogue_checker(root)
    failures = []
    for folder, ui_files in PAIRS:
        asked, unknown = Code(root, folder, checker).asked_ids()
        known = ui_ids(root, ui_files)
        missing = [f'{where}: "{id_}" is not in {", ".join(ui_files)}' for id_, where in asked if id_ not in known]
        failures += missing + [f"{u}: which id this asks for cannot be told" for u in unknown]
        print(f"{folder}/: {len(set(i for i, _ in asked))} ids looked up, {len(missing)} missing")
        if not asked:
            failures.append(f"{folder}/: no lookups found; the check reads nothing")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
