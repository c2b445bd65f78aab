#!/usr/bin/env bash
# Maintainer's script: remakes data/bright-stars.csv from the star file of Debian's
# swe-basic-data package (/usr/share/libswe/ephe/sefstars.txt, CC0-1.0) and the pinned
# d3-celestial package. Needs node, npm (network: the npm registry) and swe-basic-data
# (Debian 12 main: apt-get install swe-basic-data; no test or build step needs it,
# so tools/deps.sh does not install it); nothing of it runs at build time.
#
# It fetches d3-celestial with `npm pack`, refuses a tarball whose hash differs from the
# one pinned here and a star file whose hash differs from the one pinned here, and
# writes the CSV and the d3-celestial licence notice. Running it twice gives the same
# bytes; `--check` compares with the tracked files instead of writing them.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
[ "${1:-}" = --check ] && check=true

. tools/d3-celestial.sh
version=$d3_celestial_version
sefstars=/usr/share/libswe/ephe/sefstars.txt
sefstars_sha256=43e71261f623aa11342b70187991766626c8d6f3cbc28d547130fbaf5013d504

if [ ! -r "$sefstars" ]; then
  echo "$sefstars is missing: apt-get install swe-basic-data" >&2
  exit 1
fi
actual=$(sha256sum "$sefstars" | cut -d' ' -f1)
if [ "$actual" != "$sefstars_sha256" ]; then
  echo "$sefstars: its sha256 is $actual, not the pinned $sefstars_sha256" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fetch_d3_celestial "$work"
tarball=$d3_celestial_tarball

tar -xzf "$tarball" -C "$work" package/LICENSE package/data/stars.6.json package/data/starnames.json
# What the join did goes to standard error; --check shows it only when it fails.
node tools/bright-stars.mjs "$work/package" "$sefstars" data/italian-names.csv \
  data/iau-names.csv > "$work/bright-stars.csv" 2> "$work/report" || { cat "$work/report" >&2; exit 1; }
$check || cat "$work/report" >&2
{
  echo "data/bright-stars.csv is made from the data of d3-celestial $version"
  echo "by Olaf Frohn (the npm package d3-celestial), whose licence follows."
  echo
  cat "$work/package/LICENSE"
  echo
} > "$work/LICENSE.d3-celestial"

if $check; then
  status=0
  for f in bright-stars.csv LICENSE.d3-celestial; do
    if ! cmp -s "$work/$f" "data/$f"; then
      echo "data/$f differs from the file the script makes" >&2
      status=1
    fi
  done
  [ $status = 0 ] && echo "data/bright-stars.csv and data/LICENSE.d3-celestial: as the script makes them"
  exit $status
fi
mv "$work/bright-stars.csv" data/bright-stars.csv
mv "$work/LICENSE.d3-celestial" data/LICENSE.d3-celestial
echo "data/bright-stars.csv: $(($(wc -l < data/bright-stars.csv) - 1)) stars"
