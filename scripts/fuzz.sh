#!/usr/bin/env bash
# Fuzzes every target (or the ones named) for a while, growing the corpora kept in
# tests/fuzz/corpus/. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
# A crash leaves its input as build-fuzz/crash-*; add it to the corpus with a fix.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELUNAR_FUZZ=ON -DPELUNAR_TESTS=OFF -DPELUNAR_QT_WINDOW=OFF >/dev/null
cmake --build build-fuzz -j2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
  corpus="tests/fuzz/corpus/${t#fuzz_}"
  mkdir -p "$corpus"
  echo "== $t for ${seconds}s"
  (cd build-fuzz && "tests/fuzz/$t" -max_total_time="$seconds" -max_len=4096 \
      -artifact_prefix=./ "../$corpus" 2>&1 | tail -3)
done
