#!/usr/bin/env bash
# Maintainer's script: remakes the tables the charts draw from (data/constellation-lines.csv,
# data/constellation-names.csv, data/stars-8.csv, data/messier-kinds.csv) from the pinned
# d3-celestial package. Needs node and npm; nothing of it runs at build time.
#
# It fetches the package with `npm pack`, refuses a tarball whose hash differs from the
# one pinned in tools/d3-celestial.sh, and writes the four tables (their source and
# licence are in data/copyright, the licence's text in data/LICENSE.d3-celestial). The
# same input always gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/d3-celestial.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch_d3_celestial "$work"
tar -xzf "$d3_celestial_tarball" -C "$work" package/data/constellations.lines.json \
  package/data/constellations.json package/data/stars.8.json package/data/messier.json
d=$work/package/data
node tools/chart-data.mjs lines "$d/constellations.lines.json" > "$work/constellation-lines.csv"
node tools/chart-data.mjs names "$d/constellations.json" > "$work/constellation-names.csv"
node tools/chart-data.mjs stars "$d/stars.8.json" > "$work/stars-8.csv"
node tools/chart-data.mjs kinds "$d/messier.json" > "$work/messier-kinds.csv"
for t in constellation-lines constellation-names stars-8 messier-kinds; do
  mv "$work/$t.csv" "data/$t.csv"
  echo "data/$t.csv: $(($(wc -l < "data/$t.csv") - 1)) rows"
done
