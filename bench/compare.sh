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

PACKAGES=(pkg-config libtag1-dev libbenchmark-dev python3 python3-mutagen lame flac vorbis-tools opus-tools ffmpeg)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >&2
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

# build.sh configures again, so a TagLib installed just now is found.
JOBS="${JOBS:-2}" bash scripts/build.sh release >&2

exec /usr/bin/python3 bench/compare.py "$@"
