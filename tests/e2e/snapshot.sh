#!/usr/bin/env bash
# The data snapshot across starts of a small simulated project (the layout of
# the example project, with a dropout rate of 0.01 on line 24): the first start
# writes it, a start on the same data keeps the intermediate files, a dropout
# rate changed by 5e-6 is no change and one changed by 2e-5 deletes them. Under
# one process and, in the MPI build, under mpiexec with 2 processes.
set -u
exe=$1; root=$2; mpi=${3:-OFF}; sim=$4
top=$(mktemp -d); trap 'rm -rf "$top"' EXIT
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
launchers=("")
if [ "$mpi" = "ON" ]; then launchers+=("mpiexec --oversubscribe -n 2"); fi
stale="example.MidResult2 example.FSDyadLogL example.BestPrntCND example.InbAlleleFr example.SelfOutLogL example.PrtDyadLogL"
dummies() { for f in $stale example.MidResult; do echo dummy > "$f"; done; }
# A start on unchanged data keeps them all; the search then rewrites its own
# checkpoint (example.MidResult2), so that one is not expected to stay.
alldummy() { for f in $stale; do [ "$f" = example.MidResult2 ] || grep -q dummy "$f" 2>/dev/null || return 1; done; }
nonedummy() { for f in $stale; do ! grep -q dummy "$f" 2>/dev/null || return 1; done; }
k=0
for launch in "${launchers[@]}"; do
  k=$((k + 1)); mkdir "$top/$k"; cd "$top/$k"
  "$sim" project=example.dat truth=truth.txt seed=5 families=5 famsize=3 loci=6 alleles=6 dropout=0.01 \
    error=0.005 length=0 output=example >/dev/null
  $launch "$exe" IFN:example.dat VER:0 > first.out 2>&1
  check "first start writes the snapshot ($launch)" 'grep -q "^Writing data to files...$" first.out && [ -s example.data ] && [ -s example.GtypeData ]'

  dummies
  $launch "$exe" IFN:example.dat VER:0 > same.out 2>&1
  check "same data: silent ($launch)" '! grep -q "Writing data to files" same.out'
  check "same data: files kept ($launch)" 'alldummy'

  sed -i '24s/^0.01 /0.010005 /' example.dat
  $launch "$exe" IFN:example.dat VER:0 > small.out 2>&1
  check "rate + 5e-6: silent ($launch)" '! grep -q "Writing data to files" small.out'
  check "rate + 5e-6: files kept ($launch)" 'alldummy'

  sed -i '24s/^0.010005 /0.01002 /' example.dat
  $launch "$exe" IFN:example.dat VER:0 > large.out 2>&1
  check "rate + 2e-5: snapshot rewritten ($launch)" 'grep -q "^Writing data to files...$" large.out'
  check "rate + 2e-5: files deleted ($launch)" 'nonedummy'
  check "progress file kept ($launch)" 'grep -q dummy example.MidResult'
  if [ $fail -ne 0 ]; then cat first.out same.out small.out large.out; fi
done
exit $fail
