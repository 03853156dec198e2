#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages,
# and the further packages named as arguments (the benchmarks' peers).
# Idempotent: packages already present are not fetched again.
#   scripts/setup-deps.sh [PACKAGE...]
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  # the HTTPS client, and the test certificates of its loopback test server
  libcurl4-openssl-dev openssl
  # playback of previews (the library under audio/)
  libmpv-dev
  qt6-base-dev
  # interop checks in tests: other programs' readers and writers
  python3 python3-mutagen ffmpeg flac vorbis-tools opus-tools sox
  # the survival test: more writers of the files it checks
  lame eyed3 python3-eyed3
  # desktop tests: a private X server and session bus, the accessibility bus
  xvfb xauth dbus at-spi2-core python3-pyatspi
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
