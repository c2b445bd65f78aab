#!/usr/bin/env bash
# Builds puntamov and starts it on a scratch copy of the sample drive C, so that a run
# never changes the tracked sample files. The first time, the copy gets a catalogue of
# the bright stars for today's date in place of the sample's fixed J2000 one; when the
# program ends, it says how to make tonight's catalogue instead.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target puntamov puntamov-catalogue
drive=build/drive-c
if [ ! -e "$drive/celest/UltPos" ]; then
  mkdir -p "$drive"
  cp -R examples/drive-c/. "$drive/"
  # The notes on names shortened to 12 characters are expected for the bundled data.
  build/puntamov-catalogue from-csv data/bright-stars.csv --epoch now \
    -o "$drive/celest/Stelle.txt" 2> >(grep -v ': note: ' >&2)
  echo "$drive/celest/Stelle.txt: the bright stars at their places of today"
fi
cd "$drive"
# The program clears the screen at its start: the hint comes after it ends, below its
# last screen, where the operator reads it. Its exit status is the script's.
status=0
../puntamov || status=$?
echo "For what is up tonight from your site (planets, Moon and Messier objects too):"
echo "  (cd $drive && ../puntamov-catalogue tonight --site LAT,LON --at dusk)"
echo "  (the site is kept in celest/Sito.txt: the next time 'tonight --at dusk' will do)"
exit "$status"
