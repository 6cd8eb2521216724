#!/usr/bin/env bash
# Every fuzz target has its -max_len in tools/fuzz.sh, and every seed of its corpus
# fits it (a longer seed would be cut short before the target sees it).
#   max_len_check.sh <source folder>
set -euo pipefail
root=$1
eval "$(sed -n '/^declare -A MAX_LEN=(/,/^)/p' "$root/tools/fuzz.sh")"
status=0
for corpus in "$root"/tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  limit=${MAX_LEN[$target]:-}
  if [ -z "$limit" ]; then
    echo "no -max_len for $target in tools/fuzz.sh" >&2
    status=1
    continue
  fi
  for seed in "$corpus"*; do
    size=$(stat -c %s "$seed")
    if [ "$size" -gt "$limit" ]; then
      echo "$seed: $size bytes, more than the $limit of $target" >&2
      status=1
    fi
  done
done
for target in "${!MAX_LEN[@]}"; do
  [ -d "$root/tests/fuzz/corpus/$target" ] || { echo "-max_len for a target without a corpus: $target" >&2; status=1; }
done
exit $status
