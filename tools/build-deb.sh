#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the tree (the files git tracks, and
# new ones it does not ignore) with dpkg-buildpackage, and the source package, then
# checks both with lintian: any tag but an override fails. They are left in OUT_DIR
# (default build-deb/).
#
#   tools/build-deb.sh            # builds and runs the tests, as a Debian build does
#   DEB_BUILD_OPTIONS=nocheck tools/build-deb.sh   # when the tests have already run
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${OUT_DIR:-build-deb}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/puntamov-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A clean tree: no build directories, nothing ignored.
mkdir "$scratch/puntamov"
git ls-files -z --cached --others --exclude-standard |
  xargs -0 -I{} sh -c 'test -e "{}" && printf "%s\0" "{}"' |
  tar -c --null -T - | tar -x -C "$scratch/puntamov"
(cd "$scratch/puntamov" && dpkg-buildpackage -us -uc -b)
# The source package of the same tree, for lintian's checks of the source.
(cd "$scratch/puntamov" && debian/rules clean >/dev/null && dpkg-source -b . >/dev/null)

rm -rf "$out"
mkdir -p "$out"
cp "$scratch"/*.deb "$scratch"/*.buildinfo "$scratch"/*.changes "$scratch"/*.dsc \
  "$scratch"/*.tar.* "$out/"
debs=("$out"/puntamov_*.deb "$out"/puntamov_*.dsc)
echo "built: ${debs[*]}"
# Every tag lintian shows at these levels (-I: info and above, -E: experimental,
# --pedantic) fails the build. The overridden ones are listed with their reasons
# first, for the log (lintian would count them as failures when it shows them).
lintian --pedantic -I -E --show-overrides --fail-on none "${debs[@]}" | grep '^[NO]: ' || true
lintian --pedantic -I -E --fail-on error,warning,info,pedantic,experimental "${debs[@]}"
echo "lintian: no tag but the overrides above"
