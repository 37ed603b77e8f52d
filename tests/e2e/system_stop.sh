#!/usr/bin/env bash
# Option SYS:1: once the search has begun (its progress file exists), the
# data snapshot ".data" is deleted; at its next monitor report the program
# writes "Program stoped due to deletion of .data file" and every process
# ends, with a non-zero status, no error-message file and no result file.
# With the snapshot left in place the same start runs to its end. Serially
# and, in the MPI build, under mpiexec with 3 processes.
#   system_stop.sh VORPEL2P ROOT MPI SIMULATOR
set -u
# shellcheck source=lib/harness.bash
source "$(dirname "$0")/lib/harness.bash"
e2e_init "$1" "$2" "$3" "$4"

settings="seed=3 families=10 famsize=4 loci=8 alleles=6 runs=3 length=1 monitor=0 interval=100 output=sys"
nps=(1)
[ "$e2e_mpi" = ON ] && nps+=(3)

for np in "${nps[@]}"; do
  label="np $np"
  launch=()
  [ "$np" -gt 1 ] && launch=(mpiexec --oversubscribe -n "$np")
  d=$e2e_work/np$np
  mkdir -p "$d"
  cd "$d" || exit 1
  # shellcheck disable=SC2086
  "$e2e_sim" project=p.dat truth=truth.txt $settings || { e2e_error "the simulator failed"; break; }
  timeout 120 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 SYS:1 > stdout.txt 2>&1 &
  pid=$!
  for ((t = 0; t < 30000; ++t)); do
    [ -e sys.MidResult ] || ! kill -0 $pid 2> /dev/null && break
    sleep 0.01
  done
  rm -f sys.data
  wait $pid
  rc=$?
  if [ $rc -eq 124 ]; then
    e2e_error "$label: the program did not end"
  elif [ $rc -eq 0 ]; then
    e2e_error "$label: exit status 0 after the stop"
  fi
  grep -qx "Program stoped due to deletion of .data file" stdout.txt || e2e_error "$label: no stop message"
  [ "$(grep -c "Program stoped" stdout.txt)" = 1 ] || e2e_error "$label: the stop message is not written once"
  [ -e Vorpel2.ErrorMessage ] && e2e_error "$label: an error-message file was written"
  [ -e sys.BestConfig ] && e2e_error "$label: the stopped run wrote results"
  [ $e2e_fail -ne 0 ] && { echo "--- $label:"; tail -20 stdout.txt; }
done

# The snapshot left in place: the start with SYS:1 ends normally.
d=$e2e_work/kept
mkdir -p "$d"
cd "$d" || exit 1
# shellcheck disable=SC2086
"$e2e_sim" project=p.dat truth=truth.txt ${settings/runs=3 length=1/runs=1 length=0} || e2e_error "the simulator failed"
timeout 120 "$e2e_exe" IFN:p.dat VER:0 SYS:1 > stdout.txt 2>&1 || e2e_error "SYS:1 with the snapshot kept: exit status $?"
[ -e sys.BestConfig ] || e2e_error "SYS:1 with the snapshot kept: no results"
grep -q "Program stoped" stdout.txt && e2e_error "SYS:1 with the snapshot kept: stopped"
exit $e2e_fail
