#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh release   GCC, warnings as errors        -> build/release
#   scripts/build.sh asan      clang, ASan + UBSan, fuzzers   -> build/asan
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-release}"
jobs="${JOBS:-$(nproc)}"
corpus="${VELLORO_CORPUS_DIR:-$(pwd)/../shared/corpus}"

case "$flavour" in
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=g++ -DVELLORO_WERROR=ON -DVELLORO_CORPUS_DIR="$corpus" >/dev/null
    ;;
  asan)
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
      -DCMAKE_CXX_COMPILER=clang++ -DVELLORO_WERROR=ON -DVELLORO_SANITIZE=ON -DVELLORO_FUZZ=ON \
      -DVELLORO_CORPUS_DIR="$corpus" >/dev/null
    ;;
  *)
    echo "unknown flavour: $flavour (release|asan)" >&2
    exit 2
    ;;
esac
ninja -C "build/$flavour" -j "$jobs"
