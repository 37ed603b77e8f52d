#!/usr/bin/env bash
# Runs one end-to-end case folder (see harness.bash):
#   run_case.sh VORPEL2P ROOT MPI SIMULATOR CASEFOLDER
set -u
# shellcheck source=harness.bash
source "$(dirname "$0")/harness.bash"
e2e_init "$1" "$2" "$3" "$4"
e2e_case "$5"
exit $e2e_fail
