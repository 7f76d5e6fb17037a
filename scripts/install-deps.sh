#!/usr/bin/env bash
# Installs what building and testing need (Debian packages).
#   scripts/install-deps.sh [--fuzz]
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
PACKAGES=(
  cmake g++ make pkg-config libgtest-dev qt6-base-dev qt6-svg-dev libsystemd-dev scdoc
  fonts-dejavu-core
  dosfstools mtools ntfs-3g sleuthkit fdisk gdisk zip psmisc python3 exfatprogs exfat-fuse e2fsprogs btrfs-progs
  dbus-daemon python3-dbus python3-gi bash-completion
  imagemagick ffmpeg
)
# --package: what building and checking the Debian package needs (.ci/run).
[ "${1:-}" = "--package" ] && PACKAGES+=(debhelper lintian appstream desktop-file-utils)
# --fuzz: clang and its sanitizer runtimes for the fuzz targets (scripts/fuzz.sh).
[ "${1:-}" = "--fuzz" ] && PACKAGES+=(clang libclang-rt-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
