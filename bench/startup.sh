#!/usr/bin/env bash
# Start-up of the editor window: from launching `velloro FILE` to its first
# painted frame with the file's fields filled, and the peak memory of that
# run, for a small MP3 and for a FLAC carrying a 5 MB picture.
#   bash bench/startup.sh [RUNS]        (default 11 runs per file)
# Needs build/release/app/velloro, xvfb-run, ffmpeg and python3-mutagen. The
# program is told the launch time through VELLORO_EXIT_AFTER_FIRST_PAINT; it
# prints "first-paint-ms N" once the first frame is painted and ends, and
# /usr/bin/time reports its peak resident memory. The X server is started
# once for all runs, so its own start is not counted.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-11}"
velloro="$(pwd)/build/release/app/velloro"
corpus="${VELLORO_CORPUS_DIR:-$(pwd)/../shared/corpus}"
work="$(mktemp -d /tmp/velloro-startup-XXXXXX)"
trap 'rm -rf "$work"' EXIT

cp "$corpus/mutagen/silence-44-s.mp3" "$work/small.mp3"
cp "$corpus/mutagen/silence-44-s.flac" "$work/picture.flac"
chmod 644 "$work"/*
# A JPEG of noise does not compress: about 5 MB at 2300 x 2300.
ffmpeg -loglevel error -f lavfi -i "nullsrc=s=2300x2300" -vf "geq=random(1)*255:random(2)*255:random(3)*255" \
  -frames:v 1 -q:v 1 "$work/cover.jpg"
/usr/bin/python3 - "$work/picture.flac" "$work/cover.jpg" <<'PY'
import sys
from mutagen.flac import FLAC, Picture
f = FLAC(sys.argv[1])
p = Picture()
p.type, p.mime, p.width, p.height, p.depth = 3, "image/jpeg", 2300, 2300, 24
p.data = open(sys.argv[2], "rb").read()
f.clear_pictures()  # the sample has a tiny picture of its own; this one is the cover
f.add_picture(p)
f.save()
PY

cat > "$work/measure.sh" <<'SH'
#!/usr/bin/env bash
# Runs inside the X session: one line "file ms peak-kB" per run.
set -euo pipefail
velloro="$1"; runs="$2"; shift 2
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" APPDATA="$WORK/home/config" \
       VELLORO_REGISTRY_USER="$WORK/home/registry.store" VELLORO_UPDATE_ENDPOINT=
for file in "$@"; do
  # One run to warm the page cache, not counted.
  VELLORO_EXIT_AFTER_FIRST_PAINT=$(date +%s%3N) "$velloro" "$file" >/dev/null 2>&1 || true
  for i in $(seq "$runs"); do
    start=$(date +%s%3N)
    out=$(VELLORO_EXIT_AFTER_FIRST_PAINT=$start /usr/bin/time -f "peak-kb %M" "$velloro" "$file" 2>&1 >/dev/null)
    ms=$(sed -n 's/^first-paint-ms //p' <<<"$out")
    kb=$(sed -n 's/^peak-kb //p' <<<"$out")
    echo "$(basename "$file") $ms $kb"
  done
done
SH
chmod +x "$work/measure.sh"
ls -l "$work/cover.jpg" | awk '{printf "picture: %.1f MB\n", $5/1048576}'
WORK="$work" xvfb-run -a -s "-screen 0 1280x800x24" "$work/measure.sh" "$velloro" "$runs" \
  "$work/small.mp3" "$work/picture.flac" | tee "$work/results.txt"
/usr/bin/python3 - "$work/results.txt" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, ms, kb = line.split()
    rows.setdefault(name, []).append((int(ms), int(kb)))
print("%-14s %8s %8s %8s %12s" % ("file", "min ms", "median", "max ms", "peak MB max"))
for name, values in rows.items():
    times = [v[0] for v in values]
    peak = max(v[1] for v in values) / 1024
    print("%-14s %8d %8d %8d %12.1f" % (name, min(times), statistics.median(times), max(times), peak))
PY
