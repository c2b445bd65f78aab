#!/usr/bin/env bash
# Checks the Debian package dpkg-buildpackage made (tools/build-deb.sh): its name and
# version, that it holds both programs with their compressed manual pages, the star
# table, the sample drive C, the operator's guide and the machine-readable copyright; that its
# Depends were computed from the binaries; that every page renders without a groff
# warning; then the package's own smoke test (debian/tests/smoke) on the unpacked files.
#
#   deb_test.sh DEB SOURCE_DIR
set -euo pipefail

deb=$(realpath "$1") source=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/puntamov-deb-test-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "puntamov_${version}_${arch}.deb" ] ||
  fail "the package is named $(basename "$deb"), not puntamov_${version}_${arch}.deb"
[ "$(dpkg-deb -f "$deb" Package)" = puntamov ] || fail "the package's Package is not puntamov"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
# Computed from the binaries: the C and C++ run-times they link, and the catalogue
# tool's libraries.
for lib in libc6 libstdc++6 liberfa1 libcsv3 libmicrohttpd12 libqrencode4; do
  [[ $depends == *"$lib"* ]] || fail "the package's Depends lack $lib: '$depends'"
done

dpkg-deb -c "$deb" | awk '{print $NF}' >"$scratch/contents"
for f in ./usr/bin/puntamov ./usr/bin/puntamov-catalogue ./usr/bin/puntamov-link \
         ./usr/share/man/man1/puntamov.1.gz ./usr/share/man/man1/puntamov-catalogue.1.gz \
         ./usr/share/man/man1/puntamov-link.1.gz \
         ./usr/share/puntamov/bright-stars.csv ./usr/share/puntamov/messier.csv \
         ./usr/share/puntamov/constellation-bounds.csv ./usr/share/puntamov/iau-names.csv \
         ./usr/share/puntamov/italian-names.csv ./usr/share/puntamov/drive-c/celest/UltPos \
         ./usr/share/puntamov/constellation-lines.csv ./usr/share/puntamov/constellation-names.csv \
         ./usr/share/puntamov/stars-8.csv ./usr/share/puntamov/messier-kinds.csv \
         ./usr/share/puntamov/drive-c/celest/Stelle.txt ./usr/share/doc/puntamov/guide.md.gz \
         ./usr/share/doc/puntamov/copyright ./usr/share/doc/puntamov/changelog.gz; do
  grep -qxF "$f" "$scratch/contents" || fail "the package does not hold $f"
done

dpkg-deb -x "$deb" "$scratch/root"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$scratch/root/usr/share/doc/puntamov/copyright" || fail "the copyright file is not DEP-5"
cmp -s "$source/debian/copyright" "$scratch/root/usr/share/doc/puntamov/copyright" ||
  fail "the packed copyright is not debian/copyright"
for page in "$scratch"/root/usr/share/man/man*/*.gz; do
  warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1 >/dev/null) || fail "$page: groff failed"
  [ -z "$warnings" ] || fail "${page#"$scratch"/root/}: groff warns: $warnings"
done

PUNTAMOV_PREFIX=$scratch/root/usr AUTOPKGTEST_TMP=$scratch/smoke \
  sh "$source/debian/tests/smoke" || fail "the package's smoke test failed"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "Debian package: all checks passed"
