#!/usr/bin/env bash
# Maintainer's script: remakes data/bright-stars.csv from the pinned d3-celestial
# package. Needs node and npm; nothing of it runs at build time.
#
# It fetches the package with `npm pack`, refuses a tarball whose hash differs from the
# one pinned here, and writes the CSV and the data's licence notice.
set -euo pipefail
cd "$(dirname "$0")/.."

version=0.7.35
integrity=sha512-cURxIl0E+FGWnYj6gTDt80SjuiM9lklcGykj/skVy7glDg5nj/QxTUoPPArU+bpEQ+1fLy5hi920OvJ/TgliRw==

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "d3-celestial@$version" >/dev/null)
tarball=$work/d3-celestial-$version.tgz
actual=sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)
if [ "$actual" != "$integrity" ]; then
  echo "d3-celestial $version: the tarball's hash is $actual, not the pinned $integrity" >&2
  exit 1
fi

tar -xzf "$tarball" -C "$work" package/LICENSE package/data/stars.6.json package/data/starnames.json
node tools/bright-stars.mjs "$work/package" data/italian-names.csv > "$work/bright-stars.csv"
mv "$work/bright-stars.csv" data/bright-stars.csv
{
  echo "data/bright-stars.csv is made from the data of d3-celestial $version"
  echo "by Olaf Frohn (the npm package d3-celestial), whose licence follows."
  echo
  cat "$work/package/LICENSE"
  echo
} > data/LICENSE.d3-celestial
echo "data/bright-stars.csv: $(($(wc -l < data/bright-stars.csv) - 1)) stars"
