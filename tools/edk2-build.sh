#!/usr/bin/env bash
# Run the EDK II build command for this package: build <args...>.
# SPDX-License-Identifier: BSD-2-Clause-Patent
set -euo pipefail

: "${EDK2_PATH:?}" "${WORKSPACE:?}"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export PACKAGES_PATH="$EDK2_PATH:$ROOT"
export EDK_TOOLS_PATH="$EDK2_PATH/BaseTools"
export CONF_PATH="$WORKSPACE/Conf"
mkdir -p "$CONF_PATH"
cd "$WORKSPACE"
set +u
# shellcheck disable=SC1091
. "$EDK2_PATH/edksetup.sh" BaseTools >/dev/null
set -u
LOG="$WORKSPACE/Build/log"
mkdir -p "$LOG"
name=$(echo "$*" | tr -c 'A-Za-z0-9' '_' | cut -c1-80)
if ! build "$@" >"$LOG/$name.txt" 2>&1; then
  grep -E "error:|error [0-9A-F]{4}:|undefined reference|warning:" "$LOG/$name.txt" | head -40 >&2 || true
  echo "edk2-build: build $* failed; full log in $LOG/$name.txt" >&2
  exit 1
fi
