#!/usr/bin/env bash
# Installs what is missing, builds Velloro and starts its window with the
# given files (the first existing one is opened):
#   bash scripts/run.sh [FILE...]
# Without a graphical display the window cannot show; the command-line tool
# velloro-tag reads and writes the same tags without one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Velloro: no graphical display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the"
  echo "window cannot open. Start it from a desktop session, or use the command-line tool:"
  echo "  build/release/cli/velloro-tag show FILE...      # see the tags"
  echo "  build/release/cli/velloro-tag --help            # everything it can do"
  exit 1
fi
exec build/release/app/velloro "$@"
