#!/usr/bin/env bash
# Checks the formatting, then builds and runs every test: the debug serial build
# with sanitizers and bounds checks runs the unit tests (label unit); the
# optimised MPI build runs its MPI tests (under mpiexec with 2 and 3 processes,
# label mpi), the end-to-end cases (e2e), the statistical calibrations
# (calibration) and the long searches (long). Both builds treat warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
jobs=${VORPEL_JOBS:-$(nproc)}
build=${VORPEL_BUILD_DIR:-$root/build}
# A fresh clone in another folder reuses what ccache compiled for an earlier one.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
# Waiting MPI processes yield their core, and no process is bound to one, so a
# test that does not start mpiexec can run beside one that does.
export OMPI_MCA_mpi_yield_when_idle=1 OMPI_MCA_hwloc_base_binding_policy=none

(cd "$root" && git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror)
# The folders are layers: each includes only its own and lower layers' headers.
bash "$root/scripts/checklayers.sh"

cmake -S "$root" -B "$build/debug" -DCMAKE_BUILD_TYPE=Debug -DVORPEL_BOUNDS_CHECK=ON \
  -DVORPEL_SANITIZE=address,undefined -DVORPEL_WERROR=ON >/dev/null
# The unity batches: no file may use a name another file of its batch keeps to itself.
python3 "$root/scripts/checkunity.py" "$build/debug"
cmake --build "$build/debug" -j "$jobs"
# The end-to-end cases run whole searches: they run in the optimised MPI build below.
(cd "$build/debug" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest -j "$jobs" --output-on-failure -LE e2e)

cmake -S "$root" -B "$build/mpi" -DCMAKE_BUILD_TYPE=Release -DVORPEL_MPI=ON -DVORPEL_WERROR=ON \
  -DVORPEL_UNIT_TESTS=OFF >/dev/null
python3 "$root/scripts/checkunity.py" "$build/mpi"
cmake --build "$build/mpi" -j "$jobs"
(cd "$build/mpi" && ctest -j "$jobs" --output-on-failure -L 'mpi|e2e|calibration|long')
