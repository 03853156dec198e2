#!/usr/bin/env bash
# Builds the real-world survival set: downloads the Debian packages listed in
# tests/realworld/packages.txt (apt-get download, as the invoking user; the
# packages are never installed), extracts their audio files and picks a few
# of each kind per package (select_files.py), with a manifest of the chosen
# files (path, size, sha256).
#
#   tests/realworld/fetch.sh        # the set in ${VELLORO_REALWORLD_DIR:-~/.cache/velloro-realworld}
#
# Idempotent: nothing is downloaded when the set in the cache is complete
# for this list; packages already downloaded are not fetched again. Exits
# non-zero, saying which, when a package cannot be downloaded.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
list="$here/packages.txt"
cache="${VELLORO_REALWORLD_DIR:-$HOME/.cache/velloro-realworld}"
debs="$cache/debs"
files="$cache/files"
manifest="$cache/manifest.tsv"
# The choice follows the list and the rules that pick the files: a change
# of either builds the set anew.
stamp="list $(sha256sum "$list" | cut -c1-16) rules $(sha256sum "$here/select_files.py" | cut -c1-16)"

if /usr/bin/python3 "$here/select_files.py" check "$files" "$manifest" --stamp "$stamp"; then
  exit 0
fi

names=()
versions=()
while read -r line; do
  line="${line%%$'\r'}"
  [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
  name="$(awk '{print $1}' <<<"$line")"
  version="$(sed -nE 's/^[^#]*#[[:space:]]*([^:[:space:]]+(:[^:[:space:]]+)?):[[:space:]].*/\1/p' <<<"$line")"
  if [ -z "$version" ]; then
    echo "fetch.sh: $list: no version in the comment of '$name' (NAME  # VERSION: description)" >&2
    exit 2
  fi
  names+=("$name")
  versions+=("$version")
done <"$list"

mkdir -p "$debs"
updated=0
failed=()
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

download() {  # NAME SPEC: apt-get download SPEC into $debs, quietly unless it fails
  (cd "$debs" && apt-get download -q "$2") >"$log" 2>&1
}

for i in "${!names[@]}"; do
  name="${names[$i]}"
  version="${versions[$i]}"
  # NAME.deb-used: the version asked for and the package file taken for it.
  record="$debs/$name.deb-used"
  if [ -f "$record" ] && [ "$(cut -d' ' -f1 "$record")" = "$version" ] &&
     [ -f "$debs/$(cut -d' ' -f2 "$record")" ]; then
    continue
  fi
  deb="${name}_${version//:/%3a}_"
  if ! compgen -G "$debs/$deb*.deb" >/dev/null; then
    if ! download "$name" "$name=$version" && [ "$(id -u)" -eq 0 ] && [ "$updated" -eq 0 ]; then
      # A machine whose package lists are old or missing: as root, renew them once.
      apt-get update -q >/dev/null 2>&1 || true
      updated=1
      download "$name" "$name=$version" || true
    fi
    if ! compgen -G "$debs/$deb*.deb" >/dev/null; then
      # The archive moved on (a point release replaced the version): take the
      # version it has now, and say so, since the files picked may differ.
      if download "$name" "$name"; then
        now="$(cd "$debs" && ls -t "${name}"_*.deb | head -1)"
        echo "fetch.sh: warning: $name $version is no longer in the archive; took $now instead" >&2
        echo "$version $now" >"$record"
        continue
      fi
      echo "fetch.sh: cannot download $name ($version):" >&2
      sed 's/^/    /' "$log" >&2
      failed+=("$name")
      continue
    fi
  fi
  echo "$version $(cd "$debs" && ls "$deb"*.deb | head -1)" >"$record"
done

if ((${#failed[@]})); then
  echo "fetch.sh: ${#failed[@]} package(s) could not be downloaded: ${failed[*]}" >&2
  echo "fetch.sh: check that Debian's archive is reachable and the package lists are current (apt-get update)" >&2
  exit 1
fi

# Only the audio files of each package, in a folder of the package's name.
extracted="$cache/extracted"
rm -rf "$extracted"
mkdir -p "$extracted"
for name in "${names[@]}"; do
  mkdir -p "$extracted/$name"
  # tar fails when a pattern matches nothing; the package's folder is checked instead.
  dpkg-deb --fsys-tarfile "$debs/$(cut -d' ' -f2 "$debs/$name.deb-used")" |
    tar -x -C "$extracted/$name" --wildcards --no-anchored --ignore-case \
        '*.ogg' '*.oga' '*.opus' '*.flac' '*.wav' '*.mp3' '*.wma' '*.spx' 2>/dev/null || true
  if [ -z "$(find "$extracted/$name" -type f -print -quit)" ]; then
    echo "fetch.sh: $name holds no audio file (has the package changed?)" >&2
    exit 1
  fi
done

order="$(IFS=,; echo "${names[*]}")"
/usr/bin/python3 "$here/select_files.py" select "$extracted" "$files" "$manifest" --stamp "$stamp" --order "$order"
rm -rf "$extracted"
