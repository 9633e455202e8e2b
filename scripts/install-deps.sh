#!/usr/bin/env bash
# Installs the Debian packages a group of tasks needs, when any is missing:
#
#   scripts/install-deps.sh run   building pelunar, pelunarctl and board-sim (./run)
#   scripts/install-deps.sh all   also the tests, the Windows build under wine and the
#                                 packages (./test, scripts/package.sh); the default
#
# Runs as root on a fresh Debian 12 machine; does nothing when all are there.
set -euo pipefail

group="${1:-all}"

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev                   # the window
  libmosquitto-dev nlohmann-json3-dev  # the head office link of pelunarctl
  libssl-dev                     # signed rates documents, and why a TLS handshake failed
  libsqlite3-dev                 # pelunar-hq: the head office's record
  libcpp-httplib-dev             # pelunar-hq: its API over HTTP(S)
  fonts-dejavu-core              # Cyrillic glyphs in the window
  qt6-translations-l10n          # Qt's own dialogs and buttons in Russian
)
all_packages=(
  "${run_packages[@]}"
  libgtest-dev googletest        # core tests (and the sources for the Windows build)
  ccache                         # ./test's builds compile only what changed since the last run
  libbenchmark-dev               # benchmarks
  mosquitto                      # the broker the head office link's tests start
  openssl                        # the certificates of the TLS tests of the link
  mosquitto-clients              # mosquitto_sub: the Windows follower's status, read by its test
  sqlite3                        # looking into pelunar-hq's record by hand
  curl                           # the head office service's set-up test calls its API
  libjs-chart.js                 # the head office console's plot, served by pelunar-hq
  chromium chromium-driver python3-selenium  # the head office console's tests in a browser
  xvfb xauth                     # screenshots, window tests on a virtual display
  clang libclang-rt-14-dev       # fuzz targets
  g++-mingw-w64-x86-64-posix     # the Windows build
  wine wine64                    # the Windows tests
  xdotool imagemagick            # the Win32 window worked and photographed under Xvfb
  nsis                           # the Windows installer
  dpkg-dev                       # dpkg-shlibdeps: the Debian package's dependencies;
                                 # apt-get source for scripts/mingw-deps.sh
  make perl                      # scripts/mingw-deps.sh: OpenSSL's build for Windows
  librsvg2-bin                   # rsvg-convert: the PNG icons from the SVG
  lintian desktop-file-utils     # checks of the Debian package and its desktop entry
)

case "$group" in
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${all_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [run|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# With the recommended packages, as on the machines this was tested on (wine and
# Qt run with what they recommend).
$SUDO apt-get install -y -qq "${missing[@]}"
