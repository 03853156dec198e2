#!/usr/bin/env bash
# Runs every fuzz target of build/asan for the given number of seconds each,
# seeded from the sample corpus, and prints executions and findings per target.
#   scripts/fuzz.sh [seconds-per-target] [target...]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"; shift || true
corpus="${VELLORO_CORPUS_DIR:-$(pwd)/../shared/corpus}"
work=".fuzz-work"
mkdir -p "$work"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in build/asan/fuzz/*_fuzz; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets built (run scripts/build.sh asan)" >&2
  exit 1
fi

failed=0
printf '%-24s %12s %10s %s\n' target executions seconds findings
for t in "${targets[@]}"; do
  bin="build/asan/fuzz/$t"
  seeds="$work/$t-seeds"; live="$work/$t-corpus"; art="$work/$t-crashes/"
  mkdir -p "$seeds" "$live" "$art"
  # Seed with the sample files whose extensions the target names in its .seeds file.
  if [ -f "fuzz/$t.seeds" ]; then
    while read -r ext; do
      [ -n "$ext" ] && find "$corpus" -type f -iname "*.$ext" -exec cp -n {} "$seeds/" \; 2>/dev/null
    done < "fuzz/$t.seeds"
  fi
  log="$work/$t.log"
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$art" "$live" "$seeds" >"$log" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  secs=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  findings=$(find "$art" -type f | wc -l)
  printf '%-24s %12s %10s %s\n' "$t" "${execs:-?}" "$seconds" "$findings"
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    echo "--- $t failed (exit $rc); log tail:"; tail -40 "$log"
  fi
done
exit "$failed"
