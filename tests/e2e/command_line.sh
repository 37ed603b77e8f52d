#!/usr/bin/env bash
# The program's own start and stop: "-help", a missing project file, under one
# process and, in the MPI build, under mpiexec with 2 processes.
set -u
exe=$1; mpi=${3:-OFF}
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT; cd "$dir"
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
launchers=("")
if [ "$mpi" = "ON" ]; then launchers+=("mpiexec --oversubscribe -n 2"); fi
for launch in "${launchers[@]}"; do
  rm -f Vorpel2.ErrorMessage
  $launch "$exe" -help > help.out 2>&1; rc=$?
  check "-help exits 0 ($launch)" '[ $rc -eq 0 ]'
  check "-help usage ($launch)" 'grep -q "^VORPEL Command Line Arguments:" help.out && grep -q "^Details of the software in user manual, VorpelUserGuide.pdf" help.out'
  check "-help reads no project ($launch)" '! grep -q "Opening" help.out && [ ! -e Vorpel2.ErrorMessage ]'

  $launch "$exe" IFN:nofile.dat VER:0 > run.out 2>&1; rc=$?
  check "missing file exits non-zero ($launch)" '[ $rc -ne 0 ]'
  expected=$'Input file nofile.dat does not exist!\nProgram stopped in subroutine ReadData, dataset = .'
  check "missing file message ($launch)" '[ "$(cat Vorpel2.ErrorMessage)" = "$expected" ]'
done
exit $fail
