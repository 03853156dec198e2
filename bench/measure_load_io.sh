#!/usr/bin/env bash
# Measures how many bytes loading a large MP3 reads: builds a 200 MB file and
# loads it with tag-load-io (bytes returned by read(2) while loading).
#   bench/measure_load_io.sh [size-MB]
set -euo pipefail
cd "$(dirname "$0")/.."
size="${1:-200}"
tool=build/release/bench/tag-load-io
[ -x "$tool" ] || bash scripts/build.sh release
file="${TMPDIR:-/tmp}/velloro-large-$size.mp3"
[ -f "$file" ] || python3 bench/make_large_mp3.py "$file" "$size"
"$tool" "$file"
