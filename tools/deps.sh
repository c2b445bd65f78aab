#!/usr/bin/env bash
# Installs the Debian packages puntamov needs, if any is missing:
#
#   tools/deps.sh build   what building and running the program and its catalogue tool need
#   tools/deps.sh test    that and what the tests, the fuzz targets and the package need
#
# Not root, it installs through sudo. A Debian 12 set up with a root password has no
# sudo (and its user is not in the sudo group): run the printed apt-get line as root
# (`su -`), or install sudo and add yourself to its group once:
#   su - -c 'apt-get install sudo && adduser YOUR-NAME sudo'   (then log in again)
set -euo pipefail

build=(
  cmake ninja-build g++ pkg-config   # the build
  liberfa-dev                        # puntamov-catalogue: proper motion and precession (IAU SOFA, BSD)
  libcsv-dev                         # puntamov-catalogue: reading CSV
  libnova-dev                        # puntamov-catalogue and -link: the planets by VSOP87 (LGPL, linked dynamically)
  libmicrohttpd-dev                  # puntamov-link: the operator's page over HTTP, in the link's poll loop
  nlohmann-json3-dev                 # puntamov-link: the page's and Alpaca's JSON
  libqrencode-dev                    # puntamov-link: the page's address as a QR code on the terminal
)
tests=(
  clang                              # the second compiler of CI, and the fuzz targets
  libclang-rt-14-dev                 # libFuzzer and the sanitizer run-times of clang 14 (tools/fuzz.sh)
  libgtest-dev googletest            # unit and whole-run tests
  libvterm-dev                       # the terminal emulator the whole-run tests read the screen with
  libncurses-dev                     # bench_frames_vs_ncurses: the ncursesw baseline (never the program)
  strace                             # fault injection into the store and into a whole run's writes
  acl                                # setfacl and getfacl: a store keeps the ACL of the last-position file
  util-linux                         # unshare for the read-only file system test, setsid for a run without a controlling terminal
  tmux                               # a whole run inside tmux: the keypad's Enter
  groff-base                         # the install test renders the manual pages with every warning on
  librsvg2-bin                       # rsvg-convert: the chart's test renders tonight's SVG chart whole
  build-essential dpkg-dev debhelper # tools/build-deb.sh: dpkg-buildpackage with dh
  lintian                            # tools/build-deb.sh: the package's check
  indi-bin                           # puntamov-link's test with a real client: indiserver, indi_lx200basic
  fonts-dejavu-core                  # DejaVu Sans, the one face of the charts, which their tests measure labels in
  chromium chromium-driver           # the operator's page in a real browser, headless (tests and bench); the chart's labels measured as it lays them out (getBBox)
  python3-selenium                   # drives that chromium through chromium-driver
  python3-ephem                      # the finder chart's and the planets' places, the link's sidereal time, altitude and azimuth against PyEphem, an independent program
  sqlite3 kstars-data                # tools/make-deep-sky.sh: OpenNGC as KStars ships it (never at build time)
  iproute2                           # ip: interfaces beyond loopback in a test's own network namespace (Alpaca discovery)
)

case ${1:-} in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${tests[@]}") ;;
  *) echo "usage: tools/deps.sh build|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "tools/deps.sh: not root, and there is no sudo (a Debian 12 with a root password)." >&2
    echo "As root (su -), run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
