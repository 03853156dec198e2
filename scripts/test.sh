#!/usr/bin/env bash
# Installs dependencies, builds and runs every test: the normal build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then a short run of each
# fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
# The real-world survival set (audio files from Debian's packages, cached in
# ~/.cache/velloro-realworld or $VELLORO_REALWORLD_DIR); nothing is downloaded
# once the set is complete.
bash tests/realworld/fetch.sh

export JOBS="${JOBS:-$(nproc)}"
# The robustness tests and the fuzz seeds read the shared sample corpus; the
# tests skip when it is missing, which must not pass unnoticed.
corpus="${VELLORO_CORPUS_DIR:-$(pwd)/../shared/corpus}"
if [ ! -d "$corpus" ]; then
  echo "error: sample corpus not found at $corpus (set VELLORO_CORPUS_DIR)" >&2
  exit 1
fi
passed=0; failed=0
run_ctest() {
  local dir="$1" log
  log="$(mktemp)"
  set +e
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line total nfail
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    nfail=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - nfail)); failed=$((failed + nfail))
  fi
  rm -f "$log"
  return "$rc"
}

status=0
echo "== normal build"
bash scripts/build.sh release
run_ctest build/release || status=1

echo "== sanitizer build (ASan + UBSan)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
bash scripts/build.sh asan
run_ctest build/asan || status=1

echo "== fuzz smoke"
# Every target, two at a time; fixed findings are replayed by ctest above.
smoke=()
for f in build/asan/fuzz/*_fuzz; do
  [ -x "$f" ] && smoke+=("$(basename "$f")")
done
bash scripts/fuzz.sh -j 2 "${FUZZ_SECONDS:-60}" "${smoke[@]}" || status=1

echo "all suites: $passed passed, $failed failed"
exit "$status"
