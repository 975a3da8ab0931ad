#!/usr/bin/env python3
# The platform build: OVMF with PmemAcpiLink dispatched from its DXE firmware
# volume, as a platform team would integrate it, in the variant named (see
# variants.py for the declarations, Harness/firmware.py for the edits).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage:
  ovmf_platform.py build|generate|fv-dir --variant NAME [--jobs N]
  ovmf_platform.py variants [--run]

Environment: EDK2_PATH (the EDK II tree with OvmfPkg), WORKSPACE.
build and fv-dir print the directory that holds OVMF_CODE.fd and
OVMF_VARS.fd; generate prints the generated DSC. variants lists the
platforms that make platform builds and make test boots, one per line: the
variant's name (for --variant) and its results suite; with --run, the names
of those that make run shows.
"""
import argparse
import os
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from Harness import firmware  # noqa: E402
from Platform import variants  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["build", "generate", "fv-dir", "variants"])
    parser.add_argument("--variant", help="a variant by name, e.g. smm-release")
    parser.add_argument("--run", action="store_true", help="variants: those that make run shows")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    if args.command == "variants":
        print("\n".join(v.name if args.run else f"{v.name} {v.suite}"
                        for v in (variants.shown() if args.run else variants.tested())))
        return 0
    if not args.variant:
        parser.error(f"{args.command} needs --variant")
    try:
        build = variants.named(args.variant).build
        if args.command == "generate":
            print(firmware.generate(pathlib.Path(os.environ["EDK2_PATH"]), firmware.workspace(), build))
        elif args.command == "fv-dir":
            print(build.fv_dir(firmware.workspace()))
        else:
            print(firmware.build(build, args.jobs))
    except firmware.PlatformError as error:
        print(f"platform: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
