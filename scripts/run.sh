#!/usr/bin/env bash
# Installs the dependencies, builds, records the installation folder, and
# recovers: with no argument from a sample disk image made on the spot, else
# from the disk or image named (a disk number, an image file or a device;
# further arguments are options of `salvora scan`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
build/cli/salvora setup build/inventory-tool
if [ $# -eq 0 ]; then
  exec build/cli/salvora demo
fi
exec build/cli/salvora scan "$@" --files
