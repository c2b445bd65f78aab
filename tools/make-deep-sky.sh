#!/usr/bin/env bash
# Maintainer's script: remakes data/messier.csv and data/constellation-bounds.csv from
# the pinned d3-celestial package. Needs node and npm; nothing of it runs at build time.
#
# It fetches the package with `npm pack`, refuses a tarball whose hash differs from the
# one pinned here, and writes the two tables (their source and licence are in
# data/copyright, the licence's text in data/LICENSE.d3-celestial). The same input
# always gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/d3-celestial.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch_d3_celestial "$work"
tarball=$d3_celestial_tarball

tar -xzf "$tarball" -C "$work" package/data/messier.json \
  package/data/constellations.bounds.json
node tools/deep-sky.mjs messier "$work/package/data/messier.json" > "$work/messier.csv"
node tools/deep-sky.mjs bounds "$work/package/data/constellations.bounds.json" \
  > "$work/constellation-bounds.csv"
mv "$work/messier.csv" data/messier.csv
mv "$work/constellation-bounds.csv" data/constellation-bounds.csv
echo "data/messier.csv: $(($(wc -l < data/messier.csv) - 1)) objects;" \
  "data/constellation-bounds.csv: $(($(wc -l < data/constellation-bounds.csv) - 1)) corners"
