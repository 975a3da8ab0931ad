#!/usr/bin/env bash
# One-time machine set-up, quick when everything is already there:
# Debian packages, the EDK II tree (unpacked from the pinned snapshot unless
# EDK2_PATH names a tree of the user's own, with the platform packages that
# OVMF builds from unpacked over it) and the BaseTools C tools.
# SPDX-License-Identifier: BSD-2-Clause-Patent
set -euo pipefail

: "${EDK2_PATH:?}" "${EDK2_TARBALL:?}" "${EDK2_PLATFORM_TARBALL:?}" "${EDK2_CACHE_TREE:?}"
APT_PACKAGES=(build-essential uuid-dev nasm acpica-tools python3 qemu-system-x86 ovmf
  clang lld llvm libclang-rt-14-dev clang-tidy cppcheck bear gcovr libbenchmark-dev
  busybox-static cpio)

# Prints nothing and succeeds when the tarball matches the sha256 beside it.
check_tarball() {
  local want have
  if [ ! -f "$1" ]; then
    echo "setup: $1 is missing" >&2
    return 1
  fi
  if [ ! -f "$1.sha256" ]; then
    echo "setup: $1.sha256 is missing" >&2
    return 1
  fi
  want=$(awk '{print $1}' "$1.sha256")
  have=$(sha256sum "$1" | awk '{print $1}')
  if [ "$want" != "$have" ]; then
    echo "setup: checksum mismatch for $1 (want $want, have $have)" >&2
    return 1
  fi
}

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
  check_tarball "$EDK2_TARBALL" || exit 1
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

# The platform packages go over the same tree. Without them the package's own
# targets still work; the platform build says what is missing.
if [ "$EDK2_PATH" = "$EDK2_CACHE_TREE" ] && [ ! -f "$EDK2_PATH/.platform-unpacked" ]; then
  echo "setup: unpacking $(basename "$EDK2_PLATFORM_TARBALL")"
  if check_tarball "$EDK2_PLATFORM_TARBALL"; then
    tar -xJf "$EDK2_PLATFORM_TARBALL" -C "$(dirname "$EDK2_PATH")"
    touch "$EDK2_PATH/.platform-unpacked"
  else
    echo "setup: the platform packages (OvmfPkg, ...) are not unpacked; the platform build and its scenarios cannot run" >&2
  fi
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
