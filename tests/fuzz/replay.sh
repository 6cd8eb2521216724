#!/usr/bin/env bash
# Replays a fuzz target's corpus as an ordinary test, with a temporary folder of its
# own: the test fails when the target fails or leaves anything behind in that folder.
#   replay.sh <replay program> <corpus folder>
set -euo pipefail
program=$1
corpus=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
TMPDIR=$tmp "$program" "$corpus"
left=$(ls -A "$tmp")
if [ -n "$left" ]; then
  echo "left behind in the temporary folder: $left" >&2
  exit 1
fi
