#!/usr/bin/env bash
# Installs what is missing, builds the program with its tests and runs every test.
set -euo pipefail
ZUD_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ZUD_ROOT/tools/deps.sh"
zud_install_deps checks
zud_make_locales
BUILD_DIR=${ZUD_BUILD_DIR:-$ZUD_ROOT/build-test}
zud_build "$BUILD_DIR" -DZUD_BUILD_TESTS=ON -DZUD_BUILD_BENCH=ON "$@"
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
