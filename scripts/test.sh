#!/usr/bin/env bash
# Builds and runs every test: the debug serial build with sanitizers and bounds
# checks, then the MPI build (its MPI tests under mpiexec with 2 and 3 processes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
jobs=$(nproc)
build=${VORPEL_BUILD_DIR:-$root/build}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1

cmake -S "$root" -B "$build/debug" -DCMAKE_BUILD_TYPE=Debug -DVORPEL_BOUNDS_CHECK=ON \
  -DVORPEL_SANITIZE=address,undefined >/dev/null
cmake --build "$build/debug" -j "$jobs"
(cd "$build/debug" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest -j "$jobs" --output-on-failure)

cmake -S "$root" -B "$build/mpi" -DCMAKE_BUILD_TYPE=Release -DVORPEL_MPI=ON >/dev/null
cmake --build "$build/mpi" -j "$jobs"
(cd "$build/mpi" && ctest -j "$jobs" --output-on-failure)
