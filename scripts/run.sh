#!/usr/bin/env bash
# Installs the dependencies, builds, records the installation folder, and
# recovers. With no argument: on a desktop (DISPLAY or WAYLAND_DISPLAY set)
# the desktop program opens with a sample disk image made on the spot listed
# as a disk; without a display, or with --cli, the command line recovers from
# that sample disk. With arguments: the command line scans the disk or image
# named (a disk number, an image file or a device; further arguments are
# options of `salvora scan`).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=0
if [ "${1:-}" = "--cli" ]; then
  cli=1
  shift
fi
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the programs this run starts; scripts/run-tests.sh builds the rest.
targets=(salvora Tavrin)
if [ $# -eq 0 ] && [ $cli -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } &&
   grep -q '^SALVORA_BUILD_GUI:BOOL=ON' build/CMakeCache.txt; then
  targets+=(SalvoraDataRetriever)
fi
cmake --build build -j"$(nproc)" --target "${targets[@]}"
build/cli/salvora setup build/inventory-tool
if [ $# -gt 0 ]; then
  exec build/cli/salvora scan "$@" --files
fi
if [ $cli -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && [ -x build/ui/SalvoraDataRetriever ]; then
  sample=$(mktemp -d "${TMPDIR:-/tmp}/salvora-sample-XXXXXX")/sample-disk.img
  build/cli/salvora demo --make-image "$sample" >/dev/null
  echo "The sample disk is $sample; choose its disk in the window, then Next." >&2
  exec build/ui/SalvoraDataRetriever "$sample"
fi
exec build/cli/salvora demo
