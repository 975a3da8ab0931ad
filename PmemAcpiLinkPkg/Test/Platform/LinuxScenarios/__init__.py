# The Linux scenarios, one folder each, named by its pmx.scenario= word:
#   guest.sh    what init sources in the guest (busybox sh), printing
#               "PMX-LINUX <tag> ..." lines
#   record.py   its RECORD (LinuxClient/record.py's LinuxScenario): how its
#               lines are read, its verdicts, what it needs
#   recorded/   its output from a real boot, trimmed (com1-<n>.log, debug-<n>.log,
#               events-<n>.txt per QEMU process; address, where the block's
#               address is not the SMM consumer's line), where it has a boot of
#               its own
#   faults.py   FAULTS: edits of a recording that must fail the verdicts they name
# (test_recorded_scenarios.py judges them; Docs/harness.md)
# The table (LinuxClient/table.py) takes every folder that holds a record.
# A record that reads another scenario's parts imports it by its name with
# _ for - (from Platform.LinuxScenarios import nvdimm_attack); the folders
# are not Python packages because the names hold "-".
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PmemAcpiLink's Linux scenarios, one folder each."""
import importlib.util
import pathlib
import sys

FOLDER = pathlib.Path(__file__).resolve().parent
GUEST_SCRIPT, RECORD_FILE = "guest.sh", "record.py"


# Only capitals and _ here besides: a scenario's name in lower case is its module.

def _load(name: str):
    """The record module of scenario name, imported once."""
    module_name = f"{__name__}.{name.replace('-', '_')}"
    if module_name not in sys.modules:
        path = FOLDER / name / RECORD_FILE
        if not path.is_file():
            raise ImportError(f"no Linux scenario {name!r}: no {path}", name=module_name)
        spec = importlib.util.spec_from_file_location(module_name, path)
        module = importlib.util.module_from_spec(spec)
        sys.modules[module_name] = module
        try:
            spec.loader.exec_module(module)
        except BaseException:
            del sys.modules[module_name]
            raise
    return sys.modules[module_name]


def __getattr__(attribute: str):
    """from Platform.LinuxScenarios import nvdimm_attack: the record module of nvdimm-attack."""
    if attribute.startswith("__"):
        raise AttributeError(attribute)
    try:
        return _load(attribute.replace("_", "-"))
    except ImportError as error:
        raise AttributeError(str(error)) from error
