#!/usr/bin/env python3
# The platform build: OVMF with PmemAcpiLink dispatched from its DXE firmware
# volume, as a platform team would integrate it, in the variant named by its
# target, SMM and performance flags (see Harness/firmware.py for the edits).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage:
  ovmf_platform.py build|generate|fv-dir [--variant NAME | [--target DEBUG|RELEASE] [--smm] [--perf]] [--jobs N]
  ovmf_platform.py variants

Environment: EDK2_PATH (the EDK II tree with OvmfPkg), WORKSPACE.
build and fv-dir print the directory that holds OVMF_CODE.fd and
OVMF_VARS.fd; generate prints the generated DSC. variants lists the
platforms that make platform builds and make test boots, one per line:
the variant's name (for --variant) and its results suite.
"""
import argparse
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from Harness import firmware  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["build", "generate", "fv-dir", "variants"])
    parser.add_argument("--variant", help="a variant by name, e.g. smm-release")
    parser.add_argument("--target", default="DEBUG", choices=firmware.TARGETS)
    parser.add_argument("--smm", action="store_true", help="OVMF with SMM_REQUIRE and the SMM consumer")
    parser.add_argument("--perf", action="store_true", help="the performance variant")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    try:
        variant = firmware.Variant.named(args.variant) if args.variant \
            else firmware.Variant(args.target, args.smm, args.perf)
        if args.command == "variants":
            print("\n".join(f"{v.name} {v.suite}" for v in firmware.PLATFORM_VARIANTS))
        elif args.command == "generate":
            print(firmware.generate(pathlib.Path(os.environ["EDK2_PATH"]), firmware.workspace(), variant))
        elif args.command == "fv-dir":
            print(variant.fv_dir(firmware.workspace()))
        else:
            print(firmware.build(variant, args.jobs))
    except firmware.PlatformError as error:
        print(f"platform: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
