#!/usr/bin/env bash
# Builds puntamov and starts it on a scratch copy of the sample drive C, so that a run
# never changes the tracked sample files.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target puntamov
drive=build/drive-c
if [ ! -e "$drive/celest/UltPos" ]; then
  mkdir -p "$drive"
  cp -R examples/drive-c/. "$drive/"
fi
cd "$drive"
exec ../puntamov
