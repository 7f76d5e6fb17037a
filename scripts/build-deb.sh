#!/usr/bin/env bash
# Builds the Debian package (debian/, debhelper with CMake) from the working
# tree: its files are copied into OUTDIR/salvora (default build-deb/) and
# dpkg-buildpackage leaves salvora_VERSION_ARCH.deb in OUTDIR; the path of the
# .deb is the last line printed. ccache is used when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")
src="$out/salvora"
rm -rf "$src" "$out"/salvora_* "$out"/salvora-dbgsym_*
mkdir -p "$src"
# Tracked and new files, without what .gitignore keeps out (build folders).
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$src"
launcher=""
command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
(cd "$src" && SALVORA_CMAKE_ARGS="$launcher" DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck" \
  dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || { tail -40 "$out/build.log"; exit 1; }
ls "$out"/salvora_*.deb
