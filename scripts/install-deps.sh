#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Runs as root on a fresh Debian 12 machine; does nothing when all are there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev                   # the window and its tests
  libgtest-dev googletest        # core tests (and the sources for the Windows build)
  libbenchmark-dev               # benchmarks
  libmosquitto-dev nlohmann-json3-dev  # the head office link of pelunarctl
  mosquitto                      # the broker its tests start
  fonts-dejavu-core              # Cyrillic glyphs offscreen and under Xvfb
  xvfb xauth                     # ./run without a display, screenshots
  clang libclang-rt-14-dev       # fuzz targets
  g++-mingw-w64-x86-64-posix     # the Windows build
  wine wine64                    # the Windows tests
  xdotool imagemagick            # the Win32 window worked and photographed under Xvfb
)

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
