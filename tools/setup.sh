#!/usr/bin/env bash
# One-time machine set-up, quick when everything is already there:
# Debian packages, the EDK II tree (unpacked from the pinned snapshot unless
# EDK2_PATH names a tree of the user's own) and the BaseTools C tools.
# SPDX-License-Identifier: BSD-2-Clause-Patent
set -euo pipefail

: "${EDK2_PATH:?}" "${EDK2_TARBALL:?}" "${EDK2_CACHE_TREE:?}"
APT_PACKAGES=(build-essential uuid-dev nasm acpica-tools python3 qemu-system-x86 ovmf
  clang libclang-rt-14-dev clang-tidy cppcheck bear gcovr libbenchmark-dev)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; then
    $SUDO apt-get update
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

if [ "$EDK2_PATH" = "$EDK2_CACHE_TREE" ] && [ ! -f "$EDK2_PATH/.unpacked" ]; then
  echo "setup: unpacking $(basename "$EDK2_TARBALL")"
  want=$(awk '{print $1}' "$EDK2_TARBALL.sha256")
  have=$(sha256sum "$EDK2_TARBALL" | awk '{print $1}')
  if [ "$want" != "$have" ]; then
    echo "setup: checksum mismatch for $EDK2_TARBALL (want $want, have $have)" >&2
    exit 1
  fi
  parent=$(dirname "$EDK2_PATH")
  rm -rf "$parent.tmp" "$parent"
  mkdir -p "$parent.tmp"
  tar -xJf "$EDK2_TARBALL" -C "$parent.tmp"
  # The snapshot leaves out brotli's decoder sources; MdeModulePkg still names
  # their include directory, and the build refuses a missing one.
  mkdir -p "$parent.tmp/edk2/MdeModulePkg/Library/BrotliCustomDecompressLib/brotli/c/include"
  touch "$parent.tmp/edk2/.unpacked"
  mv "$parent.tmp" "$parent"
fi

if [ ! -x "$EDK2_PATH/BaseTools/Source/C/bin/GenFw" ]; then
  echo "setup: building BaseTools"
  log=$(mktemp)
  if ! make -j"$(nproc)" -C "$EDK2_PATH/BaseTools/Source/C" >"$log" 2>&1; then
    tail -30 "$log" >&2
    echo "setup: BaseTools build failed (log: $log)" >&2
    exit 1
  fi
  rm -f "$log"
fi
