#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, ASan, UBSan) in
# build-fuzz/ and, given a target name, runs it on a working copy of its corpus.
#   tools/fuzz.sh                        build every target
#   tools/fuzz.sh <target> [options]     build, then fuzz <target> (libFuzzer options,
#                                        e.g. -max_total_time=600 -rss_limit_mb=2048)
# New inputs go to build-fuzz/corpus/<target>/, a crash to build-fuzz/crashes/<target>/.
set -euo pipefail
ZUD_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ZUD_ROOT/tools/deps.sh"
# The fuzz build needs clang and libFuzzer on top of the ordinary set.
ZUD_PACKAGES+=(clang libfuzzer-14-dev)
zud_install_deps
BUILD_DIR=${ZUD_FUZZ_BUILD_DIR:-$ZUD_ROOT/build-fuzz}
cmake -S "$ZUD_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZUD_FUZZ=ON -DZUD_BUILD_TESTS=OFF -DZUD_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --target fuzz_targets --parallel
if [ $# -eq 0 ]; then
  exit 0
fi
target=$1
shift
seeds="$ZUD_ROOT/tests/fuzz/corpus/$target"
if [ ! -d "$seeds" ]; then
  echo "Nieznany cel: $target (cele: $(ls "$ZUD_ROOT/tests/fuzz/corpus" | tr '\n' ' '))" >&2
  exit 2
fi
mkdir -p "$BUILD_DIR/corpus/$target" "$BUILD_DIR/crashes/$target" "$BUILD_DIR/tmp"
# The targets that import a file write it only under TMPDIR.
export TMPDIR="$BUILD_DIR/tmp"
exec "$BUILD_DIR/tests/fuzz/fuzz_$target" -artifact_prefix="$BUILD_DIR/crashes/$target/" "$@" \
  "$BUILD_DIR/corpus/$target" "$seeds"
