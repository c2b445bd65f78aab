#!/usr/bin/env bash
# Maintainer's script: remakes data/messier.csv, data/ngc-ic.csv and
# data/constellation-bounds.csv from the pinned d3-celestial package and the pinned
# OpenNGC of Debian's kstars-data. Needs node, npm, sqlite3 and kstars-data; nothing of
# it runs at build time.
#
# It fetches d3-celestial with `npm pack` and refuses a tarball whose hash differs from
# the one pinned (tools/d3-celestial.sh), and refuses an OpenNGC whose package version
# or hash differs (tools/openngc.sh). The Messier objects take their places from OpenNGC
# and their magnitudes from d3-celestial; the NGC and IC objects (brighter than
# magnitude 10, or with a common name) are OpenNGC's alone, in a file of their own. The
# sources and licences are in data/copyright. The same input always gives the same
# bytes: `--check` compares what it makes with the tracked files and writes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
[ "${1:-}" = --check ] && check=true

. tools/d3-celestial.sh
. tools/openngc.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch_d3_celestial "$work"
tarball=$d3_celestial_tarball

dump_openngc "$work/openngc.tsv"

tar -xzf "$tarball" -C "$work" package/data/messier.json \
  package/data/constellations.bounds.json
node tools/deep-sky.mjs messier "$work/package/data/messier.json" "$work/openngc.tsv" \
  > "$work/messier.csv"
node tools/deep-sky.mjs ngc-ic "$work/openngc.tsv" > "$work/ngc-ic.csv"
node tools/deep-sky.mjs bounds "$work/package/data/constellations.bounds.json" \
  > "$work/constellation-bounds.csv"
if $check; then
  status=0
  for f in messier.csv ngc-ic.csv constellation-bounds.csv; do
    if ! cmp -s "$work/$f" "data/$f"; then
      echo "data/$f differs from the file the script makes" >&2
      status=1
    fi
  done
  [ $status = 0 ] && echo "data/messier.csv, ngc-ic.csv and constellation-bounds.csv: as the script makes them"
  exit $status
fi
mv "$work/messier.csv" data/messier.csv
mv "$work/ngc-ic.csv" data/ngc-ic.csv
mv "$work/constellation-bounds.csv" data/constellation-bounds.csv
echo "data/messier.csv: $(($(wc -l < data/messier.csv) - 1)) objects;" \
  "data/ngc-ic.csv: $(($(wc -l < data/ngc-ic.csv) - 1)) objects;" \
  "data/constellation-bounds.csv: $(($(wc -l < data/constellation-bounds.csv) - 1)) corners"
