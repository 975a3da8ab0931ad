#!/usr/bin/env python3
# Tests that the guides' pointers resolve: every relative link of a Markdown
# file of the repository (its file and, where given, its heading), and every
# guide that a comment of the package's build files names, so that a copied
# package finds what its DEC, DSC and INFs point at, and that nothing it builds
# outside Test/ names a file under Test/, so that it builds without its tests;
# and that every snippet a guide takes from a source is what that source holds
# now.
#
# A guide's snippet is a fenced block preceded by one or more marker lines
#
#   <!-- from Samples/ExchangeConsumer/ExchangeConsumerDxe.c: function ExchangeConsumerDxeEntryPoint -->
#
# and holds exactly what its markers name, in order, a blank line between two
# parts. Paths are the package's (PmemAcpiLinkPkg/), so that a copied package
# keeps them. What a marker names:
#   function NAME   a C function: its return type and modifiers through its closing brace, or
#                   through its parameters' closing line for a declaration
#   block TEXT      the first line containing TEXT through the line that closes it at the
#                   same indentation (a C initialiser or struct, an ASL Method or Scope), or
#                   that line alone when it ends a statement (;)
#   span A ... B    the first line containing A through the first line after it containing B
#   section NAME    an INF or DSC section, [NAME] through its last line
# test_docs.py --rewrite takes every marked snippet from its source again.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
import pathlib
import re
import sys
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[1]
PACKAGE = ROOT / "PmemAcpiLinkPkg"
LINK = re.compile(r"\]\(([^)\s]+)\)")
NAMED_GUIDE = re.compile(r"\b((?:[\w.-]+/)*[\w.-]+\.md)\b")
MARKER = re.compile(r"^<!-- from (\S+): (function|block|span|section) (.+?) -->$")
FENCE = re.compile(r"^```")


def markdown_files() -> list:
    return sorted(path for path in ROOT.rglob("*.md")
                  if not {"Build", "Conf", ".git"} & set(path.relative_to(ROOT).parts))


def slug(heading: str) -> str:
    """A heading's anchor as the repository's Markdown renderer makes it."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    return re.sub(r"\s", "-", re.sub(r"[^\w\s-]", "", text))


def anchors(path: pathlib.Path) -> set:
    return {slug(line.lstrip("#")) for line in path.read_text().splitlines() if re.match(r"#{1,6} ", line)}


def broken_links(path: pathlib.Path) -> list:
    broken = []
    for target in LINK.findall(path.read_text()):
        if re.match(r"[a-z]+:", target):
            continue
        file, _, anchor = target.partition("#")
        resolved = (path.parent / file).resolve() if file else path
        if not resolved.exists():
            broken.append(target)
        elif anchor and resolved.suffix == ".md" and anchor not in anchors(resolved):
            broken.append(target)
    return broken


def broken_build_file_pointers(path: pathlib.Path) -> list:
    """The guides a build file's comments name that are not in the package (paths are the package's)."""
    named = [match for line in path.read_text().splitlines() if "#" in line
             for match in NAMED_GUIDE.findall(line.split("#", 1)[1])]
    return [name for name in named if not (PACKAGE / name).exists()]


class SnippetError(Exception):
    pass


def _function(lines: list, name: str) -> tuple:
    starts = [index for index, line in enumerate(lines) if re.match(rf"^{re.escape(name)} \($", line)]
    if len(starts) != 1:
        raise SnippetError(f"function {name}: {len(starts)} definitions")
    first = starts[0]
    while first > 0 and lines[first - 1].strip() and lines[first - 1].strip() not in ("**/", "}"):
        first -= 1
    # A declaration ends at its parameters' closing line; a definition at its body's brace.
    for index in range(starts[0] + 1, len(lines)):
        if lines[index] == "  );":
            return first, index
        if lines[index] == "  )":
            break
    return first, _closing(lines, starts[0], "")


def _closing(lines: list, start: int, indent: str) -> int:
    for index in range(start + 1, len(lines)):
        if re.match(rf"^{re.escape(indent)}\}}[;,]?\s*$", lines[index]):
            return index
    raise SnippetError(f"no closing brace for line {start + 1}")


def _block(lines: list, text: str) -> tuple:
    starts = [index for index, line in enumerate(lines) if text in line]
    if not starts:
        raise SnippetError(f"block {text!r}: not found")
    first = starts[0]
    if lines[first].rstrip().endswith(";"):
        return first, first
    indent = re.match(r"^\s*", lines[first]).group(0)
    return first, _closing(lines, first, indent)


def _span(lines: list, text: str) -> tuple:
    start, _, end = text.partition(" ... ")
    first = next((index for index, line in enumerate(lines) if start in line), None)
    if first is None or not end:
        raise SnippetError(f"span {text!r}: its first line not found, or no ' ... ' in it")
    last = next((index for index in range(first + 1, len(lines)) if end in lines[index]), None)
    if last is None:
        raise SnippetError(f"span {text!r}: no line after the first contains {end!r}")
    return first, last


def _section(lines: list, name: str) -> tuple:
    starts = [index for index, line in enumerate(lines) if line.strip() == f"[{name}]"]
    if len(starts) != 1:
        raise SnippetError(f"section [{name}]: {len(starts)} found")
    last = starts[0]
    for index in range(starts[0] + 1, len(lines)):
        if lines[index].startswith("["):
            break
        if lines[index].strip() and not lines[index].lstrip().startswith("#"):
            last = index
    return starts[0], last


# A marker's kind: what finds its first and last line.
PARTS = {"function": _function, "block": _block, "span": _span, "section": _section}


def extract(path: str, kind: str, name: str) -> str:
    """The text a marker names, dedented."""
    source = PACKAGE / path
    if not source.is_file():
        raise SnippetError(f"{path}: no such file in the package")
    lines = source.read_text().splitlines()
    first, last = PARTS[kind](lines, name)
    return textwrap.dedent("\n".join(lines[first:last + 1]))


def blocks(text: str) -> list:
    """(index of the fence's first line, index of its last line, markers) of every marked block."""
    lines = text.splitlines()
    found, index = [], 0
    while index < len(lines):
        markers = []
        while index < len(lines) and MARKER.match(lines[index]):
            markers.append(MARKER.match(lines[index]).groups())
            index += 1
        if markers:
            if index >= len(lines) or not FENCE.match(lines[index]):
                raise SnippetError(f"line {index}: a marker not followed by a fenced block")
            end = next((i for i in range(index + 1, len(lines)) if FENCE.match(lines[i])), None)
            if end is None:
                raise SnippetError(f"line {index + 1}: an unclosed fenced block")
            found.append((index, end, markers))
            index = end
        index += 1
    return found


def expected(markers: list) -> str:
    return "\n\n".join(extract(*marker) for marker in markers)


def rewritten(text: str) -> str:
    lines = text.splitlines()
    for start, end, markers in reversed(blocks(text)):
        lines[start + 1:end] = expected(markers).splitlines()
    return "\n".join(lines) + ("\n" if text.endswith("\n") else "")


def rewrite_snippets() -> None:
    """Take every marked snippet from its source again."""
    for guide in markdown_files():
        text = guide.read_text()
        new = rewritten(text)
        if new != text:
            guide.write_text(new)
            print(f"rewritten: {guide.relative_to(ROOT)}")


class GuidePointers(unittest.TestCase):
    def test_every_relative_link_resolves(self):
        for path in markdown_files():
            with self.subTest(str(path.relative_to(ROOT))):
                self.assertEqual(broken_links(path), [])

    def test_the_build_files_name_guides_of_the_package(self):
        build_files = [path for pattern in ("*.dec", "*.dsc", "*.dsc.inc", "*.inf") for path in PACKAGE.rglob(pattern)]
        self.assertTrue(build_files)
        for path in build_files:
            with self.subTest(str(path.relative_to(ROOT))):
                self.assertEqual(broken_build_file_pointers(path), [])

    def test_the_package_without_its_tests_builds_from_nothing_of_them(self):
        # A platform copies PmemAcpiLinkPkg/ and may leave Test/ out: nothing it builds may name a file there.
        tests = PACKAGE / "Test"
        kinds = ("*.dec", "*.dsc", "*.dsc.inc", "*.inf", "*.c", "*.cpp", "*.h", "*.asl", "*.asi")
        naming = [str(path.relative_to(PACKAGE)) for kind in kinds for path in PACKAGE.rglob(kind)
                  if tests not in path.parents and re.search(r"\bTest[/\\]", path.read_text(errors="replace"))]
        self.assertEqual(naming, [])

    def test_a_broken_link_and_pointer_are_seen(self):
        scratch = ROOT / "Build" / "test-docs"
        scratch.mkdir(parents=True, exist_ok=True)
        page = scratch / "page.md"
        page.write_text("# A heading\n[ok](#a-heading) [gone](missing.md) [bad](#no-such) [web](https://x.org)\n")
        self.assertEqual(broken_links(page), ["missing.md", "#no-such"])
        dec = scratch / "Pkg.dec"
        dec.write_text("  # Board locations (Docs/NoSuchGuide.md).\n  Name|Value\n")
        self.assertEqual(broken_build_file_pointers(dec), ["Docs/NoSuchGuide.md"])


class Snippets(unittest.TestCase):
    def test_every_marked_snippet_is_its_source(self):
        marked = 0
        for guide in markdown_files():
            with self.subTest(str(guide.relative_to(ROOT))):
                text = guide.read_text()
                marked += len(blocks(text))
                self.assertEqual(rewritten(text), text, "run tools/py to take them again")
        self.assertTrue(marked, "no guide marks a snippet")

    def test_the_named_parts_and_a_stale_block(self):
        directory = tempfile.TemporaryDirectory(dir=PACKAGE)
        self.addCleanup(directory.cleanup)
        scratch = pathlib.Path(directory.name)
        (scratch / "Sample.c").write_text(
            "/**\n  Doc.\n**/\nSTATIC\nUINT32\nEFIAPI\nTwice (\n  IN UINT32  Value\n  )\n{\n"
            "  return 2 * Value;\n}\n\nSTATIC CONST UINT8  mTable[] = {\n  1, 2\n};\n")
        (scratch / "Sample.h").write_text("/**\n  Doc.\n**/\nUINT32\nEFIAPI\nTwice (\n  IN UINT32  Value\n  );\n")
        (scratch / "Sample.inf").write_text("[Sources]\n  Sample.c\n\n# why\n[Depex]\n  TRUE\n\n")
        name = scratch.name
        self.assertEqual(extract(f"{name}/Sample.c", "function", "Twice"),
                         "STATIC\nUINT32\nEFIAPI\nTwice (\n  IN UINT32  Value\n  )\n{\n  return 2 * Value;\n}")
        self.assertEqual(extract(f"{name}/Sample.c", "block", "mTable"),
                         "STATIC CONST UINT8  mTable[] = {\n  1, 2\n};")
        self.assertEqual(extract(f"{name}/Sample.c", "block", "return 2"), "return 2 * Value;")
        self.assertEqual(extract(f"{name}/Sample.h", "function", "Twice"),
                         "UINT32\nEFIAPI\nTwice (\n  IN UINT32  Value\n  );")
        self.assertEqual(extract(f"{name}/Sample.c", "span", "Twice ( ... )"), "Twice (\n  IN UINT32  Value\n  )")
        self.assertEqual(extract(f"{name}/Sample.inf", "section", "Sources"), "[Sources]\n  Sample.c")
        for kind, what in (("function", "Thrice"), ("section", "Guids"), ("block", "mNone"),
                           ("span", "mTable ... Twice"), ("span", "mTable")):
            with self.subTest(kind), self.assertRaises(SnippetError):
                extract(f"{name}/Sample.c" if kind != "section" else f"{name}/Sample.inf", kind, what)
        guide = f"Text.\n<!-- from {name}/Sample.inf: section Depex -->\n```\n[Depex]\n  FALSE\n```\n"
        self.assertEqual(rewritten(guide),
                         f"Text.\n<!-- from {name}/Sample.inf: section Depex -->\n```\n[Depex]\n  TRUE\n```\n")
        with self.assertRaises(SnippetError):
            blocks(f"<!-- from {name}/Sample.inf: section Depex -->\nno fence\n")


if __name__ == "__main__":
    if sys.argv[1:] == ["--rewrite"]:
        rewrite_snippets()
    else:
        unittest.main()
