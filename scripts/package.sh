#!/usr/bin/env bash
# Builds the packages into dist/:
#   pelunar_<version>_amd64.deb     (CPack DEB, from the Linux build)
#   pelunar-<version>-win64.exe     (CPack NSIS, from the mingw-w64 cross build)
# The Linux build is build/ when ./test or ./run has made it, else build-pkg/; the
# cross build is build-win/, the folder of scripts/test-windows.sh, configured the same.
# Only the programs and the packages' files are built here, not the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all

linux_build="$PWD/build-pkg"
[ -f build/build.ninja ] && linux_build="$PWD/build"
win_build="$PWD/build-win"
mkdir -p dist

# Installing builds only what is installed, not everything else of the build.
echo "== Linux build for the Debian package ($linux_build)"
cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
targets=(pelunarctl board-sim pelunar_package_files)
for program in pelunar pelunar-hq; do
    ninja -C "$linux_build" -t query "$program" >/dev/null 2>&1 && targets+=("$program")
done
cmake --build "$linux_build" -j2 --target "${targets[@]}"
(cd "$linux_build" && cpack -G DEB -B "$linux_build/packages" >/dev/null)

echo "== Windows cross build for the installer ($win_build)"
# libmosquitto and OpenSSL for Windows (the head office link): built once, cached.
mingw_deps="$(scripts/mingw-deps.sh | tail -n 1)"
cmake -S . -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELUNAR_GUI=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    -DCMAKE_PREFIX_PATH="$mingw_deps" >/dev/null
targets=(pelunarctl)
for program in pelunar pelunar-follow; do
    ninja -C "$win_build" -t query "$program" >/dev/null 2>&1 && targets+=("$program")
done
cmake --build "$win_build" -j2 --target "${targets[@]}"
(cd "$win_build" && cpack -G NSIS -B "$win_build/packages" >/dev/null)

version="$(sed -n 's/^project(pelunar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
cp "$linux_build/packages/pelunar_${version}_amd64.deb" "$win_build/packages/pelunar-${version}-win64.exe" dist/
echo "== dist/"
ls -l "dist/pelunar_${version}_amd64.deb" "dist/pelunar-${version}-win64.exe"
