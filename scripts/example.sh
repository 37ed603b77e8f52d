#!/usr/bin/env bash
# Installs what is missing, builds the serial program and runs it on the example project.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build=${VORPEL_BUILD_DIR:-$root/build}/release
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORPEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vorpel2p
run=$root/build/example-run
rm -rf "$run" && mkdir -p "$run"
cp "$root"/examples/* "$run"/
cd "$run"
"$build/vorpel2p" IFN:example.dat VER:0
echo "Results are in $run"
