#!/usr/bin/env bash
# Static OpenSSL and libmosquitto (client library) for the mingw-w64 (Windows) build,
# built from Debian's own source packages once, into a cache outside the source tree:
#
#   prefix=$(scripts/mingw-deps.sh | tail -n 1)
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPelunarMingwDeps_DIR="$prefix/lib/cmake/PelunarMingwDeps" ...
#
# (-DCMAKE_PREFIX_PATH="$prefix" alone finds nothing there: the toolchain file looks for
# packages inside the mingw sysroot only. It does with find_package(PelunarMingwDeps
# CONFIG NO_CMAKE_FIND_ROOT_PATH).)
#
# The last line of standard output is the install prefix; everything else goes to
# standard error. The prefix holds:
#   include/          openssl/*.h, mosquitto.h, mqtt_protocol.h
#   lib/              libssl.a, libcrypto.a, libmosquitto.a
#   lib/cmake/PelunarMingwDeps/PelunarMingwDepsConfig.cmake
#                     IMPORTED targets PelunarMingw::mosquitto, PelunarMingw::ssl and
#                     PelunarMingw::crypto, with LIBMOSQUITTO_STATIC and the Windows
#                     system libraries they need, in static link order
#   VERSIONS          the Debian versions built, the recipe, the compiler
# By hand: -DLIBMOSQUITTO_STATIC -I$prefix/include ... -L$prefix/lib -lmosquitto -lssl
#          -lcrypto -lws2_32 -lgdi32 -lcrypt32 -ladvapi32 -luser32 -static
#
# The cache is ${PELUNAR_DEPS_CACHE:-/var/cache/pelunar/mingw-deps}, or
# ~/.cache/pelunar/mingw-deps when /var/cache is not ours to write. One prefix a build:
# <openssl version>_<mosquitto version>_<recipe>, Debian versions. A prefix is complete
# once its .complete stamp, written last, exists; one without it is a build that was
# cut half way, and is built again, never used.
#
# Which prefix: the versions are Debian's, known only after asking apt, which takes the
# network and seconds. So when any complete prefix of this recipe is in the cache, the
# one completed last is used at once, without apt or the network: the libraries stay
# as first built, and every build of the program links the same ones, until the cache
# is emptied or PELUNAR_MINGW_DEPS_REFRESH=1 asks apt for the current versions (and
# builds them when they are new).
#
# Change `recipe` below whenever what is built or how changes, so that no prefix built
# the old way is taken for a new one.
#
# Sources: `apt-get source` through deb-src copies of the machine's own Debian entries.
# apt runs on lists and caches in the build's temporary folder, so the machine's apt
# set-up is never changed, not even for a moment, and nothing needs undoing after a
# failure. When the newest version listed cannot be downloaded (its files are not on
# the mirror), the next older one is taken.
#
# Runs as root on a fresh Debian 12: installs what building needs when it is missing.
# Two callers at once are fine: the second waits on a lock and then uses the first's
# build.
set -euo pipefail

recipe=r1
triple=x86_64-w64-mingw32
# The same compilers as cmake/mingw-w64-x86_64.cmake: the posix thread model, whose
# winpthreads gives libmosquitto its pthread_* calls.
cc="$triple-gcc-posix"
# The program runs on Windows 7 SP1 and later: the headers then refuse any call that
# came later.
winnt_cppflags="-D_WIN32_WINNT=0x0601"
# Where OpenSSL looks for its configuration file, engines and provider modules at run
# time. libmosquitto asks it to load the configuration, so the folder must be one only
# an administrator can create or write: left alone it would be a path under this
# build's folder, which Windows reads as a folder on the current drive that any user
# may make. This is the installer's own folder; nothing is put there, so OpenSSL's
# defaults apply. (no-dso: engines and modules are never loaded anyway.)
win_openssldir="C:/Program Files/PELUNAR/ssl"
win_enginesdir="$win_openssldir/engines-3"
win_modulesdir="$win_openssldir/ossl-modules"

# Everything but the prefix goes to standard error; fd 3 is the real standard output.
exec 3>&1 1>&2

script_dir=$(cd "$(dirname "$0")" && pwd)
toolchain="$script_dir/../cmake/mingw-w64-x86_64.cmake"

say() { echo "mingw-deps: $*" >&2; }
die() { say "$*"; exit 1; }

# The caches to look in, the one to build in first.
cache_roots=()
if [ -n "${PELUNAR_DEPS_CACHE:-}" ]; then
    cache_roots=("$PELUNAR_DEPS_CACHE")
else
    cache_roots=(/var/cache/pelunar/mingw-deps "${HOME:-/root}/.cache/pelunar/mingw-deps")
fi

# Prints the complete prefix of this recipe completed last, if there is one.
newest_complete_prefix() {
    local root stamp newest=""
    for root in "${cache_roots[@]}"; do
        for stamp in "$root"/*_"$recipe"/.complete; do
            [ -f "$stamp" ] || continue
            if [ -z "$newest" ] || [ "$stamp" -nt "$newest" ]; then
                newest=$stamp
            fi
        done
    done
    [ -n "$newest" ] && dirname "$newest"
}

emit_prefix() {
    echo "$1" >&3
    exit 0
}

refresh="${PELUNAR_MINGW_DEPS_REFRESH:-0}"
if [ "$refresh" != 1 ] && prefix=$(newest_complete_prefix); then
    emit_prefix "$prefix"
fi

cache=""
for root in "${cache_roots[@]}"; do
    if mkdir -p "$root" 2>/dev/null && [ -w "$root" ]; then
        cache=$root
        break
    fi
done
[ -n "$cache" ] || die "no cache folder can be written: ${cache_roots[*]}"

exec 9>"$cache/.lock"
if ! flock -n 9; then
    say "another build is running in $cache; waiting for it"
    flock 9
fi
# A caller we waited for may have just built it.
if [ "$refresh" != 1 ] && prefix=$(newest_complete_prefix); then
    emit_prefix "$prefix"
fi

work=""
cleanup() {
    [ -n "$work" ] && rm -rf "$work"
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

install_build_tools() {
    local p missing=()
    for p in dpkg-dev g++-mingw-w64-x86-64-posix cmake make perl; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
}

# Runs a noisy step with its output in a log; shows the log's end when it fails.
run_logged() {
    local log="$work/$1.log"
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 60 "$log" >&2
        die "failed: $* (log above)"
    fi
}

install_build_tools

work=$(mktemp -d "${TMPDIR:-/tmp}/pelunar-mingw-deps.XXXXXX")
# apt downloads as its own unprivileged user, which must reach the folders below.
chmod 755 "$work"

# apt's state for the sources only: lists, caches and the deb-src entries.
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache" "$work/download"
apt_opts=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
)
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >"$apt_dir/sources.list.d/debian-src.sources"
fi
if [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' /etc/apt/sources.list \
        >"$apt_dir/sources.list"
fi
if id _apt >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
    chown _apt "$work/download"
fi

say "reading Debian's source lists"
# An entry that has no sources (or is unreachable) need not stop us: what matters is
# that both packages are listed, checked below.
apt-get "${apt_opts[@]}" update -qq >>"$work/apt.log" 2>&1 \
    || say "apt-get update reported errors (see below if a package is missing)"

# Debian versions of a source package as listed, newest first.
source_versions() {
    local -a found=()
    local v i j
    mapfile -t found < <(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null \
        | awk -v pkg="$1" '/^Package:/ { p = $2 } /^Version:/ && p == pkg { print $2 }' \
        | sort -u)
    for ((i = 1; i < ${#found[@]}; i++)); do
        v=${found[i]}
        j=$((i - 1))
        while ((j >= 0)) && dpkg --compare-versions "${found[j]}" lt "$v"; do
            found[j + 1]=${found[j]}
            j=$((j - 1))
        done
        found[j + 1]=$v
    done
    [ ${#found[@]} -gt 0 ] && printf '%s\n' "${found[@]}"
}

# Downloads and unpacks the newest version of source package $1 that can still be had,
# into $work/src/$1; prints its version.
fetch_source() {
    local pkg=$1 v
    local -a versions=()
    mapfile -t versions < <(source_versions "$pkg")
    if [ ${#versions[@]} -eq 0 ]; then
        cat "$work/apt.log" >&2
        die "no source package $pkg in the lists"
    fi
    for v in "${versions[@]}"; do
        rm -f "$work/download/${pkg}_"*
        if (cd "$work/download" \
            && apt-get "${apt_opts[@]}" source --download-only "$pkg=$v") >>"$work/apt.log" 2>&1; then
            run_logged unpack dpkg-source --no-check -x \
                "$work/download/${pkg}_${v#*:}.dsc" "$work/src/$pkg"
            echo "$v"
            return 0
        fi
        say "$pkg $v cannot be downloaded; trying the next older version"
    done
    tail -n 30 "$work/apt.log" >&2
    die "no version of $pkg could be downloaded"
}

mkdir -p "$work/src"
openssl_version=$(fetch_source openssl)
mosquitto_version=$(fetch_source mosquitto)
say "openssl $openssl_version, mosquitto $mosquitto_version"

key="${openssl_version}_${mosquitto_version}_${recipe}"
prefix="$cache/${key//:/+}"
if [ -f "$prefix/.complete" ]; then
    # Built before; it is now the one answered last.
    touch "$prefix/.complete"
    emit_prefix "$prefix"
fi
rm -rf "$prefix"
mkdir -p "$prefix"

started=$SECONDS
say "building OpenSSL (takes several minutes)"
(
    cd "$work/src/openssl"
    # Configure would take C:/... for a relative path: the Windows folders go to make.
    run_logged openssl ./Configure mingw64 no-shared no-tests no-dso \
        --cross-compile-prefix="$triple-" CC=gcc-posix "$winnt_cppflags" \
        --prefix="$prefix" --libdir=lib
    dirs=(OPENSSLDIR="$win_openssldir" ENGINESDIR="$win_enginesdir" MODULESDIR="$win_modulesdir")
    run_logged openssl make -j2 build_libs "${dirs[@]}"
    run_logged openssl make install_dev "${dirs[@]}"
)
# The check that the Windows folders went in, not the build folder.
grep -qaF "$win_openssldir" "$prefix/lib/libcrypto.a" \
    || die "libcrypto.a does not carry OPENSSLDIR $win_openssldir"
if grep -qaF -e "$work" -e "$prefix/ssl" "$prefix/lib/libcrypto.a"; then
    die "libcrypto.a names a folder of this machine"
fi

say "building libmosquitto"
# CMake's OpenSSL search on mingw reads LIB_EAY and SSL_EAY; named outright, because
# the toolchain file searches the mingw sysroot only. Only the static library is built:
# the DLL's CMake wants an MSVC pthreads library, the static one takes winpthreads'.
run_logged mosquitto cmake -S "$work/src/mosquitto" -B "$work/build-mosquitto" \
    -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$winnt_cppflags" \
    -DWITH_TLS=ON -DWITH_TLS_PSK=ON -DWITH_EC=ON \
    -DWITH_THREADING=ON \
    -DWITH_STATIC_LIBRARIES=ON -DWITH_PIC=OFF \
    -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF \
    -DWITH_LIB_CPP=OFF -DWITH_SRV=OFF -DWITH_CJSON=OFF -DWITH_DLT=OFF \
    -DDOCUMENTATION=OFF \
    -DOPENSSL_INCLUDE_DIR="$prefix/include" \
    -DLIB_EAY="$prefix/lib/libcrypto.a" \
    -DSSL_EAY="$prefix/lib/libssl.a"
run_logged mosquitto cmake --build "$work/build-mosquitto" -j2 --target libmosquitto_static
install -m 644 "$work/build-mosquitto/lib/libmosquitto_static.a" "$prefix/lib/libmosquitto.a"
install -m 644 "$work/src/mosquitto/include/mosquitto.h" \
    "$work/src/mosquitto/include/mqtt_protocol.h" "$prefix/include/"

mkdir -p "$prefix/lib/cmake/PelunarMingwDeps"
cat >"$prefix/lib/cmake/PelunarMingwDeps/PelunarMingwDepsConfig.cmake" <<EOF
# Static OpenSSL and libmosquitto for mingw-w64, built by scripts/mingw-deps.sh.
#   PelunarMingw::mosquitto  libmosquitto (LIBMOSQUITTO_STATIC), with TLS and threads
#   PelunarMingw::ssl        OpenSSL's libssl
#   PelunarMingw::crypto     OpenSSL's libcrypto
# Linked statically in that order, then the Windows libraries they call.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(PelunarMingwDeps_FOUND FALSE)
  set(PelunarMingwDeps_NOT_FOUND_MESSAGE "these libraries are for a Windows (mingw-w64) build")
  return()
endif()

set(PelunarMingwDeps_OPENSSL_VERSION "${openssl_version}")
set(PelunarMingwDeps_MOSQUITTO_VERSION "${mosquitto_version}")

get_filename_component(_pelunar_mingw_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET PelunarMingw::crypto)
  add_library(PelunarMingw::crypto STATIC IMPORTED)
  set_target_properties(PelunarMingw::crypto PROPERTIES
    IMPORTED_LOCATION "\${_pelunar_mingw_prefix}/lib/libcrypto.a"
    IMPORTED_LINK_INTERFACE_LANGUAGES C
    INTERFACE_INCLUDE_DIRECTORIES "\${_pelunar_mingw_prefix}/include"
    INTERFACE_LINK_LIBRARIES "ws2_32;gdi32;crypt32;advapi32;user32")

  add_library(PelunarMingw::ssl STATIC IMPORTED)
  set_target_properties(PelunarMingw::ssl PROPERTIES
    IMPORTED_LOCATION "\${_pelunar_mingw_prefix}/lib/libssl.a"
    IMPORTED_LINK_INTERFACE_LANGUAGES C
    INTERFACE_INCLUDE_DIRECTORIES "\${_pelunar_mingw_prefix}/include"
    INTERFACE_LINK_LIBRARIES "PelunarMingw::crypto")

  add_library(PelunarMingw::mosquitto STATIC IMPORTED)
  set_target_properties(PelunarMingw::mosquitto PROPERTIES
    IMPORTED_LOCATION "\${_pelunar_mingw_prefix}/lib/libmosquitto.a"
    IMPORTED_LINK_INTERFACE_LANGUAGES C
    INTERFACE_INCLUDE_DIRECTORIES "\${_pelunar_mingw_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "LIBMOSQUITTO_STATIC"
    INTERFACE_LINK_LIBRARIES "PelunarMingw::ssl;PelunarMingw::crypto;ws2_32")
endif()

unset(_pelunar_mingw_prefix)
EOF

cat >"$prefix/VERSIONS" <<EOF
openssl $openssl_version (Debian source package)
mosquitto $mosquitto_version (Debian source package; libmosquitto, static)
recipe $recipe of scripts/mingw-deps.sh
compiler $("$cc" --version | head -n 1)
OPENSSLDIR $win_openssldir
EOF

# Everything on disk before the stamp says it is.
sync
touch "$prefix/.complete"
say "built in $((SECONDS - started)) s: $prefix"
emit_prefix "$prefix"
