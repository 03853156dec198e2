#!/usr/bin/env bash
# One command for the whole-process comparison with TagLib and mutagen:
# installs what is missing (encoders for the corpus, TagLib), builds the
# release tree, builds the corpus once into a cache folder and runs the three
# readers side by side (bench/compare.py prints the tables).
#   bash bench/compare.sh [N] [--runs R] [--no-large]
# N is the number of files of the mixed corpus (default 1000). The corpus is
# kept in $VELLORO_BENCH_CACHE (default ~/.cache/velloro-bench) and rebuilt
# only when the generator, N or an encoder changes.
set -euo pipefail
cd "$(dirname "$0")/.."

# The encoders of the corpus and TagLib for its reader, with everything the
# build needs.
bash scripts/setup-deps.sh lame libtag1-dev >&2

# build.sh configures again, so a TagLib installed just now is found.
JOBS="${JOBS:-2}" bash scripts/build.sh release >&2

exec /usr/bin/python3 bench/compare.py "$@"
