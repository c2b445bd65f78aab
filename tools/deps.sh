#!/usr/bin/env bash
# Installs the Debian packages that building and testing puntamov need, if any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config   # the build (GCC and clang)
  libclang-rt-14-dev                 # libFuzzer and the sanitizer run-times of clang 14 (tools/fuzz.sh)
  libgtest-dev googletest            # unit and whole-run tests
  libvterm-dev                       # the terminal emulator the whole-run tests read the screen with
  libncurses-dev                     # bench_frames_vs_ncurses: the ncursesw baseline (never the program)
  strace                             # fault injection into the store and into a whole run's writes
  acl                                # setfacl and getfacl: a store keeps the ACL of the last-position file
  util-linux                         # unshare for the read-only file system test, setsid for a run without a controlling terminal
  tmux                               # a whole run inside tmux: the keypad's Enter
  groff-base                         # the install test renders the manual pages with every warning on
  dpkg-dev file                      # cpack -G DEB: dpkg-shlibdeps computes Depends, file finds the binaries
  liberfa-dev                        # puntamov-catalogue: proper motion and precession (IAU SOFA, BSD)
  libcsv-dev                         # puntamov-catalogue: reading CSV
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
