#!/usr/bin/env python3
# Tests that the guides' pointers resolve: every relative link of a Markdown
# file of the repository (its file and, where given, its heading), and every
# guide that a comment of the package's build files names, so that a copied
# package finds what its DEC, DSC and INFs point at.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[1]
PACKAGE = ROOT / "PmemAcpiLinkPkg"
LINK = re.compile(r"\]\(([^)\s]+)\)")
NAMED_GUIDE = re.compile(r"\b((?:[\w.-]+/)*[\w.-]+\.md)\b")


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

    def test_a_broken_link_and_pointer_are_seen(self):
        scratch = ROOT / "Build" / "test-docs"
        scratch.mkdir(parents=True, exist_ok=True)
        page = scratch / "page.md"
        page.write_text("# A heading\n[ok](#a-heading) [gone](missing.md) [bad](#no-such) [web](https://x.org)\n")
        self.assertEqual(broken_links(page), ["missing.md", "#no-such"])
        dec = scratch / "Pkg.dec"
        dec.write_text("  # Board locations (Docs/NoSuchGuide.md).\n  Name|Value\n")
        self.assertEqual(broken_build_file_pointers(dec), ["Docs/NoSuchGuide.md"])


if __name__ == "__main__":
    unittest.main()
