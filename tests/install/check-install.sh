#!/usr/bin/env bash
# cmake --install of the build tree into a scratch prefix: every program, the
# guide, and with the desktop program its menu entry and icons land in place,
# and the installation folder is recorded in the inventory store (but not by
# a staged install). Usage: check-install.sh BUILD_DIR WITH_DESKTOP(0|1)
set -euo pipefail
build=$1
desktop=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

# Never the real store of a user who ran the tests through sudo.
unset SUDO_USER
export SALVORA_REGISTRY="$scratch/registry"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "install failed"; }

for f in bin/salvora bin/Tavrin share/doc/SalvoraDataRetriever/guide/index.html; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/bin/Tavrin" ] || fail "Tavrin is not executable"
if [ "$desktop" = 1 ]; then
  [ -x "$prefix/bin/SalvoraDataRetriever" ] || fail "missing bin/SalvoraDataRetriever"
  entry="$prefix/share/applications/salvora-data-retriever.desktop"
  [ -f "$entry" ] || fail "missing the menu entry"
  grep -qx 'Exec=SalvoraDataRetriever' "$entry" || fail "the menu entry does not start the program"
  grep -qx 'Icon=salvora-data-retriever' "$entry" || fail "the menu entry names another icon"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/salvora-data-retriever.svg" ] || fail "missing the SVG icon"
  for size in 16 32 48 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/salvora-data-retriever.png"
    [ -f "$png" ] || fail "missing the ${size} pixel icon"
    head -c 24 "$png" | od -An -tx1 | tr -d ' \n' | grep -q "^89504e470d0a1a0a.\{16\}$(printf '%08x%08x' "$size" "$size")" ||
      fail "the ${size} pixel icon is not a ${size}x${size} PNG"
  done
fi

# The store holds the installation folder, as `salvora setup` writes it.
recorded=$(tr -d '\0' <"$SALVORA_REGISTRY/QELM/Tarn.value")
[ "$recorded" = "$prefix/bin" ] || fail "recorded '$recorded', not '$prefix/bin'"

# A staged install records nothing.
export SALVORA_REGISTRY="$scratch/registry-staged"
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr/local >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "staged install failed"; }
[ -f "$scratch/stage/usr/local/bin/salvora" ] || fail "staged install left out salvora"
[ ! -e "$SALVORA_REGISTRY/QELM/Tarn.value" ] || fail "a staged install recorded a folder"
echo "install: 1 passed, 0 failed"
