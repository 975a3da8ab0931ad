#!/usr/bin/env python3
# Tests of the Python tree's imports: every module is imported by its name
# from the one import root, PmemAcpiLinkPkg/Test (Harness.firmware,
# Platform.LinuxClient.record), and only an entry point, a script run by
# path, puts that root on the module search path, with one line. An edit of
# the search path elsewhere, or a name found only beside a script, would
# make a module's imports depend on who ran it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
import ast
import pathlib
import unittest

REPOSITORY = pathlib.Path(__file__).resolve().parents[1]
IMPORT_ROOT = REPOSITORY / "PmemAcpiLinkPkg" / "Test"
PACKAGES = {path.parent.name for path in IMPORT_ROOT.glob("*/__init__.py")}


def python_files() -> list:
    return sorted([*IMPORT_ROOT.rglob("*.py"), *(REPOSITORY / "tools").glob("*.py")])


def entry_point(path: pathlib.Path, tree: ast.Module) -> bool:
    """A script run by path: not a test module, and it ends in an if __name__ == "__main__": block."""
    return not path.name.startswith("test_") and any(
        isinstance(node, ast.If) and ast.unparse(node.test) == "__name__ == '__main__'" for node in tree.body)


def search_path(node: ast.AST) -> bool:
    """Whether node names the module search path (the path attribute of sys, or path imported from sys)."""
    return (isinstance(node, ast.Attribute) and node.attr == "path" and isinstance(node.value, ast.Name)
            and node.value.id == "sys") or (isinstance(node, ast.ImportFrom) and node.module == "sys"
                                            and any(alias.name == "path" for alias in node.names))


def inserts(tree: ast.Module) -> list:
    """The top-level statements that insert into the search path."""
    return [node for node in tree.body if isinstance(node, ast.Expr) and isinstance(node.value, ast.Call)
            and isinstance(node.value.func, ast.Attribute) and node.value.func.attr == "insert"
            and search_path(node.value.func.value)]


def inserted(path: pathlib.Path, tree: ast.Module, insert: ast.Expr) -> pathlib.Path:
    """What the line inserts, as the script computes it: from __file__ through the names it assigns before
    the line (an assignment of anything else fails here and is passed over)."""
    names = {"__builtins__": {"str": str}, "pathlib": pathlib, "__file__": str(path)}

    def value(expression: ast.expr):
        return eval(compile(ast.Expression(expression), str(path), "eval"), names)

    for node in tree.body[:tree.body.index(insert)]:
        if isinstance(node, ast.Assign) and [type(target) for target in node.targets] == [ast.Name]:
            try:
                names[node.targets[0].id] = value(node.value)
            except (NameError, AttributeError, TypeError):
                pass
    return pathlib.Path(value(insert.value.args[1]))


class Imports(unittest.TestCase):
    def test_only_an_entry_point_puts_the_import_root_on_the_path_with_one_line(self):
        for path in python_files():
            tree = ast.parse(path.read_text(), str(path))
            uses = [node for node in ast.walk(tree) if search_path(node)]
            if not uses:
                continue
            with self.subTest(str(path.relative_to(REPOSITORY))):
                self.assertTrue(entry_point(path, tree), "a library or test module edits the search path")
                self.assertEqual(len(uses), 1, "more than one use of the search path")
                found = inserts(tree)
                self.assertEqual(len(found), 1, "the one use is not a top-level insert")
                self.assertEqual(ast.literal_eval(found[0].value.args[0]), 0)
                self.assertEqual(inserted(path, tree, found[0]), IMPORT_ROOT)

    def test_a_module_of_the_tree_is_imported_by_its_name_from_the_root(self):
        # A name the tree's own modules or folders bear (runner, LinuxClient, Integration) is found only
        # through an edit of the path or beside a script; from the root only the packages are.
        own = {path.stem for path in python_files()} | {path.name for path in IMPORT_ROOT.rglob("*") if path.is_dir()}
        for path in python_files():
            tree = ast.parse(path.read_text(), str(path))
            names = [alias.name for node in ast.walk(tree) if isinstance(node, ast.Import) for alias in node.names]
            names += [node.module for node in ast.walk(tree) if isinstance(node, ast.ImportFrom) and node.level == 0]
            for name in names:
                with self.subTest(f"{path.relative_to(REPOSITORY)}: {name}"):
                    top = name.split(".")[0]
                    self.assertFalse(top in own and top not in PACKAGES, "not a package of the import root")

if __name__ == "__main__":
    unittest.main()
