#!/usr/bin/env bash
# Runs fuzz targets of build/asan for a given time each, seeded from the sample
# corpus and from what earlier runs found, and prints a table of executions and
# findings. Every run is added to .fuzz-work/history.tsv, so the time each
# target has been fuzzed in all can be shown with --history.
#   scripts/fuzz.sh [-j JOBS] [SECONDS-PER-TARGET] [TARGET...]
#   scripts/fuzz.sh --history
# -j runs that many targets at once (default 1). A crash, leak or timeout is
# minimised into .fuzz-work/TARGET-minimized/; copy it to fuzz/regressions/TARGET/
# and the asan build's ctest replays it from then on. Exit status 1 when any
# target found something or could not run.
set -uo pipefail
cd "$(dirname "$0")/.."
work=".fuzz-work"
history="$work/history.tsv"
mkdir -p "$work"

if [ "${1:-}" = "--history" ]; then
  if [ ! -s "$history" ]; then echo "no fuzz runs recorded yet"; exit 0; fi
  awk -F'\t' '
    { secs[$2] += $3; execs[$2] += $4; finds[$2] += $7; runs[$2]++ }
    END {
      printf "%-24s %6s %10s %14s %9s\n", "target", "runs", "seconds", "executions", "findings"
      for (t in secs) printf "%-24s %6d %10d %14d %9d\n", t, runs[t], secs[t], execs[t], finds[t]
    }' "$history" | { read -r head; echo "$head"; sort; }
  exit 0
fi

jobs=1
if [ "${1:-}" = "-j" ]; then jobs="${2:?-j needs a number}"; shift 2; fi
seconds="${1:-60}"; shift || true
corpus="${VELLORO_CORPUS_DIR:-$(pwd)/../shared/corpus}"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in build/asan/fuzz/*_fuzz; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets built (run scripts/build.sh asan)" >&2
  exit 1
fi

# A figure of libFuzzer's final statistics in a log.
final_stat() { grep -o "stat::$2: *[0-9]*" "$1" | grep -o '[0-9]*$' | tail -1; }

# Runs one target and writes its table row to $work/TARGET.row.
run_target() {
  local t="$1"
  local bin="build/asan/fuzz/$t"
  local seeds="$work/$t-seeds" live="$work/$t-corpus" art="$work/$t-crashes/"
  mkdir -p "$seeds" "$live" "$art"
  # Seed with the sample files whose extensions the target names in its .seeds
  # file, and with the inputs that once broke it.
  if [ -f "fuzz/$t.seeds" ]; then
    while read -r ext; do
      [ -n "$ext" ] && find "$corpus" -type f -iname "*.$ext" -exec cp -n {} "$seeds/" \; 2>/dev/null
    done < "fuzz/$t.seeds"
  fi
  [ -d "fuzz/regressions/$t" ] && cp -n fuzz/regressions/"$t"/* "$seeds/" 2>/dev/null
  local log="$work/$t.log"
  local before
  before=$(find "$art" -type f | wc -l)
  local started=$SECONDS
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$art" "$live" "$seeds" >"$log" 2>&1
  local rc=$?
  local took=$((SECONDS - started))
  local execs units rss findings
  execs=$(final_stat "$log" number_of_executed_units)
  units=$(final_stat "$log" new_units_added)
  rss=$(final_stat "$log" peak_rss_mb)
  findings=$(( $(find "$art" -type f | wc -l) - before ))
  local rate=0
  ((took > 0)) && rate=$(( ${execs:-0} / took ))
  printf '%-24s %8s %12s %9s %9s %8s %8s\n' "$t" "$took" "${execs:-?}" "$rate" "${units:-?}" \
    "${rss:-?}" "$findings" >"$work/$t.row"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$t" "$took" "${execs:-0}" "${units:-0}" \
    "${rss:-0}" "$findings" >>"$history"
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    {
      echo "--- $t failed (exit $rc); log tail:"; tail -40 "$log"
      mkdir -p "$work/$t-minimized"
      for a in "$art"*; do
        [ -f "$a" ] || continue
        "$bin" -minimize_crash=1 -max_total_time=60 -exact_artifact_path="$work/$t-minimized/$(basename "$a")" \
          "$a" >/dev/null 2>&1
        echo "minimised: $work/$t-minimized/$(basename "$a")  (add to fuzz/regressions/$t/)"
      done
    } >"$work/$t.failure"
    return 1
  fi
  rm -f "$work/$t.failure"
  return 0
}

printf '%-24s %8s %12s %9s %9s %8s %8s\n' target seconds executions "execs/s" "new units" "rss MB" findings
failed=0
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
for t in "${targets[@]}"; do
  cat "$work/$t.row" 2>/dev/null || printf '%-24s did not run\n' "$t"
done
for t in "${targets[@]}"; do
  [ -f "$work/$t.failure" ] && cat "$work/$t.failure"
done
exit "$failed"
