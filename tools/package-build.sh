#!/usr/bin/env bash
# Build the package and its test firmware with GCC for one target: the
# package build (PmemAcpiLinkPkg.dsc: the driver, the kit, the PEIM, the
# samples), then the test firmware build (Test/PmemAcpiLinkPkgTest.dsc: the
# probe, the benchmark images, the platform test consumers), whose output
# lies inside the package build's.
#   package-build.sh TARGET JOBS
# SPDX-License-Identifier: BSD-2-Clause-Patent
set -euo pipefail

TARGET=${1:?target}
JOBS=${2:?jobs}
BUILD="$(cd "$(dirname "$0")" && pwd)/edk2-build.sh"
"$BUILD" -p PmemAcpiLinkPkg/PmemAcpiLinkPkg.dsc -a X64 -t GCC -b "$TARGET" -n "$JOBS"
"$BUILD" -p PmemAcpiLinkPkg/Test/PmemAcpiLinkPkgTest.dsc -a X64 -t GCC -b "$TARGET" -n "$JOBS"
