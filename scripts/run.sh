#!/usr/bin/env bash
# Installs dependencies, builds Velloro and starts it. Until the editor window
# exists this builds the tag engine and reads the tags of the files given on
# the command line with the engine's inspection tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh release
if [ "$#" -eq 0 ]; then
  echo "Velloro: the editor window is not built yet. Give audio files to see what the tag engine reads:"
  echo "  bash scripts/run.sh FILE..."
  exit 0
fi
exec build/release/bench/tag-load-io "$@"
