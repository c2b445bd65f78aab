#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user and a packager get:
# the program, a manual page for every program that renders without a single groff
# warning and names the directories of the prefix it was installed to, the operator's
# guide and the licence, the sample drive C; and that debian/changelog
# gives the Debian package the project's version.
#
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
#
# Everything is written under a temporary directory, never into the build tree's own
# packages, so the test can run at any time and beside any other.
set -euo pipefail

build=$1 source=$2 version=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/puntamov-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A page rendered with every warning on: any word on standard error is a fault.
# (Called in the test's own shell, never in a pipeline, so that its failures count.)
render() {  # render LABEL <PAGE
  local warnings
  warnings=$(groff -man -ww -z 2>&1 >/dev/null) || fail "$1: groff failed"
  [ -z "$warnings" ] || fail "$1: groff warns: $warnings"
}

# ---- cmake --install ----------------------------------------------------------------------
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; exit 1; }

for f in bin/puntamov share/man/man1/puntamov.1 share/doc/puntamov/guide.md \
         share/doc/puntamov/copyright share/puntamov/drive-c/celest/UltPos \
         share/puntamov/drive-c/celest/Stelle.txt; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/puntamov" ] || fail "bin/puntamov is not executable"
grep -q "Permission is hereby granted" "$prefix/share/doc/puntamov/copyright" 2>/dev/null ||
  fail "share/doc/puntamov/copyright holds no licence"
diff -r "$source/examples/drive-c" "$prefix/share/puntamov/drive-c" >/dev/null ||
  fail "the installed sample drive C differs from examples/drive-c"

# The installed program is the one of this version, and runs from where it was put.
got=$("$prefix/bin/puntamov" --version) || fail "installed puntamov --version failed"
[ "$got" = "puntamov $version" ] || fail "installed --version says '$got', not 'puntamov $version'"

# The catalogue tool's tables are installed, and its tonight finds them from where it
# was put (the scratch prefix is not the one it was built for).
if [ -x "$prefix/bin/puntamov-catalogue" ]; then
  for f in bright-stars.csv messier.csv constellation-bounds.csv iau-names.csv \
           italian-names.csv constellation-lines.csv constellation-names.csv stars-8.csv \
           messier-kinds.csv; do
    cmp -s "$source/data/$f" "$prefix/share/puntamov/$f" || fail "not installed as it is: $f"
  done
  mkdir -p "$scratch/night/celest"
  (cd "$scratch/night" && TZ=UTC "$prefix/bin/puntamov-catalogue" tonight --site 45,7 \
     --at 2026-12-25T20:00Z 2>/dev/null) ||
    fail "the installed puntamov-catalogue tonight failed"
  [ -s "$scratch/night/celest/Stelle.txt" ] || fail "the installed tonight wrote no catalogue"
  # And its charts, from the chart tables installed beside the others.
  (cd "$scratch/night" && TZ=UTC "$prefix/bin/puntamov-catalogue" tonight --site 45,7 \
     --at 2026-12-25T20:00Z --chart sky.svg 2>/dev/null &&
   TZ=UTC "$prefix/bin/puntamov-catalogue" finder M42 --at 2026-12-25T20:00Z \
     -o m42.svg 2>/dev/null) || fail "the installed tool drew no chart"
  grep -q 'class="constellation-line"' "$scratch/night/sky.svg" || fail "the chart has no figures"
  grep -q 'id="target"' "$scratch/night/m42.svg" || fail "the finder chart has no object"
fi

# The pages name this prefix's data and documents, never the Debian package's (the
# system's time zones stay where the system keeps them).
for page in "$prefix"/share/man/man1/*.1; do
  name=${page#"$prefix"/}
  stale=$(grep '/usr/share' "$page" | grep -v '/usr/share/zoneinfo' | head -1 || true)
  [ -z "$stale" ] || fail "$name names /usr/share: $stale"
done
roff_prefix=${prefix//-/\\-}  # a minus in a roff path is \-
grep -qxF ".I $roff_prefix/share/puntamov/drive\\-c/" "$prefix/share/man/man1/puntamov.1" ||
  fail "share/man/man1/puntamov.1 does not name $prefix/share/puntamov/drive-c/"
grep -qF "$roff_prefix/share/doc/puntamov/" "$prefix/share/man/man1/puntamov.1" ||
  fail "share/man/man1/puntamov.1 does not name $prefix/share/doc/puntamov/"

if [ -x "$prefix/bin/puntamov-link" ]; then
  got=$("$prefix/bin/puntamov-link" --version) || fail "installed puntamov-link --version failed"
  [ "$got" = "puntamov-link $version" ] || fail "installed puntamov-link --version says '$got'"
fi

# Every program installed has its page, and every page renders cleanly.
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  [ -f "$prefix/share/man/man1/$name.1" ] || fail "no manual page for bin/$name"
done
pages=("$prefix"/share/man/man*/*.[1-9])
[ -e "${pages[0]}" ] || fail "no manual pages installed"
for page in "${pages[@]}"; do
  [ -e "$page" ] && render "${page#"$prefix"/}" <"$page"
done

# ---- the Debian package's version ------------------------------------------------------
# The package is built by dpkg-buildpackage (tools/build-deb.sh, checked by
# tests/install/deb_test.sh); its version comes from debian/changelog and must be the
# project's.
if command -v dpkg-parsechangelog >/dev/null; then
  deb_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
  [ "$deb_version" = "$version" ] ||
    fail "debian/changelog is at $deb_version, the project at $version"
else
  echo "dpkg-parsechangelog missing: the package version is not checked"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "install: all checks passed"
