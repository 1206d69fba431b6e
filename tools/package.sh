#!/usr/bin/env bash
# Builds the Debian package vesk_<version>-<revision>_<arch>.deb in the source folder: a Release
# build in build-package/, staged by `cmake --install` (packaging/CMakeLists.txt says what is
# installed), binaries stripped, manual pages and the changelog compressed, the dependencies of
# the binaries found by dpkg-shlibdeps plus what they load at run time without linking it.
#
#   tools/package.sh [UPDATE_PUBLIC_KEY]
#
# The update key (64 hex digits; or VESK_UPDATE_PUBLIC_KEY in the environment) is built in as for
# a released program folder; an installed program leaves its updates to the package manager all
# the same. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
key=${1:-${VESK_UPDATE_PUBLIC_KEY:-}}
build=$source/build-package
# Laid out as a source package's build leaves it, where dpkg-shlibdeps looks for the binaries.
tree=$build/deb
stage=$tree/debian/vesk
umask 022
tools/setup.sh

version=$(sed -n 's/^project(Vesk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
revision=$(sed -n '1s/^vesk (\(.*\)) .*/\1/p' packaging/debian/changelog)
# The changelog's newest entry names the package's version; a new release gets an entry first.
if [[ $revision != "$version"-* ]]; then
    echo "package.sh: packaging/debian/changelog starts with $revision, not $version-<revision>" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$source/vesk_${revision}_${arch}.deb

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Debian's hardening: fortified and protected code, read-only relocations bound at start.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVESK_BUILD_TESTS=OFF -DVESK_UPDATE_PUBLIC_KEY="$key" "${launcher[@]}" \
    "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection" \
    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" > /dev/null
cmake --build "$build" -j"$(nproc)"

rm -rf "$tree"
DESTDIR=$stage cmake --install "$build" > /dev/null
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage"/usr/bin/*
gzip -9n "$stage"/usr/share/man/man1/*.1
doc=$stage/usr/share/doc/vesk
mkdir -p "$doc"
cp packaging/debian/copyright "$doc/"
gzip -9n < packaging/debian/changelog > "$doc/changelog.Debian.gz"
mkdir -p "$stage/usr/share/lintian/overrides"
cp packaging/debian/lintian-overrides "$stage/usr/share/lintian/overrides/vesk"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*

# It finds the package's folder by its DEBIAN/.
mkdir -p "$stage/DEBIAN"
printf 'Source: vesk\n\nPackage: vesk\nArchitecture: any\n' > "$tree/debian/control"
libraries=$(cd "$tree" && dpkg-shlibdeps -O debian/vesk/usr/bin/*)
libraries=${libraries#shlibs:Depends=}
# Loaded by Qt at run time: the X11 platform plugin, and Qt's own texts in Chinese.
depends="$libraries, qt6-qpa-plugins, qt6-translations-l10n"

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$revision/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
    -e "s/@DEPENDS@/$depends/" packaging/debian/control > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" > /dev/null
echo "$deb"
