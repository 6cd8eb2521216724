#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
ZUD_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ZUD_ROOT/tools/deps.sh"
zud_install_deps
zud_build "$ZUD_ROOT/build" -DZUD_BUILD_TESTS=OFF -DZUD_BUILD_BENCH=OFF
exec "$ZUD_ROOT/build/bin/velmorandi_quintarok"
