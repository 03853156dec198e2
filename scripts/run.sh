#!/usr/bin/env bash
# Installs dependencies, builds Velloro and starts it. Until the editor window
# exists this shows the tags of the files given on the command line with
# velloro-tag, and without files prints velloro-tag's usage.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh release
tool=build/release/cli/velloro-tag
if [ "$#" -eq 0 ]; then
  echo "Velloro: the editor window is not built yet. Give audio files to see their tags:"
  echo "  bash scripts/run.sh FILE..."
  echo
  exec "$tool" --help
fi
exec "$tool" show "$@"
