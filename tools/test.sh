#!/usr/bin/env bash
# Every test of the package, in one run: image builds and their checks, host
# tests, the harness's own tests, the OVMF scenarios, then the platform build
# and its scenarios. A step that fails is counted and the run
# goes on, so that the last line always sums every suite.
# SPDX-License-Identifier: BSD-2-Clause-Patent
set -uo pipefail

: "${RESULTS:?}" "${OUT:?}" "${HOST_BIN:?}" "${JOBS:?}" "${PYTHON:?}" "${CACHE_DIR:?}"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PKG=PmemAcpiLinkPkg
rm -rf "$RESULTS"
mkdir -p "$RESULTS"

record_step() {  # name status
  "$PYTHON" "$ROOT/$PKG/Test/Harness/results.py" step "$RESULTS" "$1" "$2"
}

# The package (driver, kit, PEIM, samples), then the test firmware modules.
for target in DEBUG RELEASE; do
  "$ROOT/tools/package-build.sh" "$target" "$JOBS"
  record_step "build-$target" $?
done
# The driver alone with the second toolchain; the image checks cover both.
for target in DEBUG RELEASE; do
  "$ROOT/tools/edk2-build.sh" -p "$PKG/$PKG.dsc" -a X64 -t CLANGDWARF -b "$target" -n "$JOBS" \
    -m "$PKG/Dxe/PmemAcpiLink/PmemAcpiLink.inf"
  record_step "build-CLANGDWARF-$target" $?
done
"$ROOT/tools/edk2-build.sh" -p "$PKG/Test/${PKG}HostTest.dsc" -a X64 -t GCC -b NOOPT -n "$JOBS"
record_step build-host-tests $?

"$PYTHON" "$ROOT/$PKG/Test/Image/image_checks.py" "$OUT" "$RESULTS"
# The driver built with board settings out of range, in a workspace of its own.
"$PYTHON" "$ROOT/$PKG/Test/Image/refused_settings.py" "$OUT/RefusedSettings" "$RESULTS" --jobs "$JOBS"
"$PYTHON" "$ROOT/tools/lint.py" --results "$RESULTS" "$OUT" -- "$ROOT/tools/package-build.sh" DEBUG "$JOBS"
"$PYTHON" "$ROOT/tools/run-host-tests.py" "$HOST_BIN" "$RESULTS"
"$PYTHON" "$ROOT/tools/run-python-tests.py" "$RESULTS" "$ROOT/$PKG/Test/Harness" "$ROOT/$PKG/Test/Platform" \
  "$ROOT/$PKG/Test/Image" "$ROOT/tools"
"$PYTHON" "$ROOT/$PKG/Test/Integration/ovmf_harness.py" test --build "$OUT" --results "$RESULTS"
# The platforms: OVMF built with the driver in its DXE volume, in every
# variant whose declaration names a suite (Test/Platform/variants.py).
# Without a platform image its scenarios record nothing, and the summary
# counts that.
mapfile -t VARIANTS < <("$PYTHON" "$ROOT/$PKG/Test/Platform/ovmf_platform.py" variants)
[ "${#VARIANTS[@]}" -gt 0 ] || VARIANTS=("debug platform")  # the listing failed: count the platform as failed
PLATFORM_SUITES=()
for entry in "${VARIANTS[@]}"; do
  read -r variant suite <<<"$entry"
  if "$PYTHON" "$ROOT/$PKG/Test/Platform/ovmf_platform.py" build --variant "$variant" --jobs "$JOBS" >/dev/null; then
    record_step "build-$suite" 0
    "$PYTHON" "$ROOT/$PKG/Test/Platform/platform_harness.py" test --variant "$variant" --build "$OUT" \
      --cache "$CACHE_DIR" --results "$RESULTS"
  else
    record_step "build-$suite" 1
  fi
  PLATFORM_SUITES+=("build-$suite" "$suite")
done
"$PYTHON" "$ROOT/$PKG/Test/Fuzz/fuzz.py" run --build "$OUT/Fuzz" --runs 20000 --results "$RESULTS" --jobs "$JOBS"
"$PYTHON" "$ROOT/$PKG/Test/Benchmark/bench.py" --build "$OUT" --cache "$CACHE_DIR" --smoke --results "$RESULTS" --jobs "$JOBS"

exec "$PYTHON" "$ROOT/tools/summarize.py" "$RESULTS" build-DEBUG build-RELEASE build-CLANGDWARF-DEBUG \
  build-CLANGDWARF-RELEASE build-host-tests image settings lint host \
  python ovmf "${PLATFORM_SUITES[@]}" fuzz bench
