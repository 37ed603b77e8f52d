#!/usr/bin/env bash
# Runs a test executable under mpiexec with VORPEL_NP processes (default 2);
# listing the tests runs it once, directly.
set -u
exe=$1; shift
for a in "$@"; do
  if [ "$a" = "--gtest_list_tests" ]; then exec "$exe" "$@"; fi
done
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
exec mpiexec --oversubscribe -n "${VORPEL_NP:-2}" "$exe" "$@"
