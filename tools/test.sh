#!/usr/bin/env bash
# Builds puntamov with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900
# The README's first command too: the program built and started on the sample data by
# tools/run.sh, here answered 0 through standard input, so that it ends at its first
# prompt (only for the default build directory, which tools/run.sh builds in).
if [ "$build" = build ]; then
  printf '0\r' | tools/run.sh >/dev/null
fi
