#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, ASan, UBSan) in
# build-fuzz/ and, given a target name, runs it on a working copy of its corpus.
#   tools/fuzz.sh                        build every target
#   tools/fuzz.sh <target> [options]     build, then fuzz <target> (libFuzzer options,
#                                        e.g. -max_total_time=600 -rss_limit_mb=2048)
# New inputs go to build-fuzz/corpus/<target>/, a crash to build-fuzz/crashes/<target>/.
# Each target runs with the -max_len its reader needs, a long-input target with
# -len_control=0 (an option given later wins).
set -euo pipefail
ZUD_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ZUD_ROOT/tools/deps.sh"
# The fuzz build needs clang and libFuzzer on top of the ordinary set.
ZUD_PACKAGES+=(clang libfuzzer-14-dev libclang-rt-14-dev)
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
# The largest input of each target, in bytes: room for what its reader takes at most
# in one go (a 64-byte reply with its length and read sizes per exchange, an event
# page of 200 events of about 110 bytes each, a language file beside pl.json).
declare -A MAX_LEN=(
  [usb_cdc_reply]=16384 [usb_hid_record]=16384 [usb_worker]=32768
  [usb_event_record]=4096 [wifi_json]=16384 [wifi_events_page]=65536 [wifi_worker]=131072
  [ntp_reply]=128 [update_manifest]=16384 [update_signature]=16384 [settings_file]=8192
  [company_file]=8192 [language_file]=131072 [workers_csv]=65536 [workers_txt]=65536
  [db_import]=65536 [desk_reader]=8192 [long_texts]=65536
  [proc_locks]=65536 [kept_copies_list]=65536 [kept_copy_compare]=65536 [companions]=262144
)
# The targets whose readers take long inputs start at once from their -max_len, not from
# short inputs grown slowly (libFuzzer's -len_control, which left workers_txt under 90
# bytes for minutes).
LONG_INPUT=" workers_csv workers_txt db_import language_file wifi_events_page wifi_worker long_texts companions "
len_control=()
if [[ "$LONG_INPUT" == *" $target "* ]]; then
  len_control=(-len_control=0)
fi
max_len=${MAX_LEN[$target]:-}
if [ -z "$max_len" ]; then
  echo "Brak -max_len dla celu $target w tools/fuzz.sh" >&2
  exit 2
fi
mkdir -p "$BUILD_DIR/corpus/$target" "$BUILD_DIR/crashes/$target" "$BUILD_DIR/tmp"
# The targets that import a file write it only under TMPDIR.
export TMPDIR="$BUILD_DIR/tmp"
exec "$BUILD_DIR/tests/fuzz/fuzz_$target" -artifact_prefix="$BUILD_DIR/crashes/$target/" \
  -max_len="$max_len" "${len_control[@]}" "$@" \
  "$BUILD_DIR/corpus/$target" "$seeds"
