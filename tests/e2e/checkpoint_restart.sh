#!/usr/bin/env bash
# Kill and restart of the whole program: a simulated project of three runs is
# killed once its first checkpoint is complete (the statistics file is the
# last of the three checkpoint files written) and started again with RST:1.
# The restart resumes the saved chain and must leave the files of an
# uninterrupted run: the result files, the archive and its per-run copies byte
# for byte, the checkpoint but for its start date, time and CPU minutes, and
# in the progress file (date and time masked) the records of the runs after
# the saved one, appended to those of the killed execution. A further start
# of the finished project, with RCS:1 and without, anneals nothing, adds no
# record and leaves the same results. Serially and, in the MPI build, under
# mpiexec with 2 processes (compared with an uninterrupted run under as many
# processes).
#   checkpoint_restart.sh VORPEL2P ROOT MPI SIMULATOR
set -u
# shellcheck source=lib/harness.bash
source "$(dirname "$0")/lib/harness.bash"
e2e_init "$1" "$2" "$3" "$4"

settings="seed=7 families=10 famsize=4 loci=8 alleles=6 candfathers=0.5 candmothers=0.5 runs=3 length=0 output=kr"
nps=(1)
[ "$e2e_mpi" = ON ] && nps+=(2)

# The progress records without their date and time.
records() { cut -c15- "$1"; }
checkpoint() { e2e_checkpoint "$1"; }
# The run number saved in the checkpoint (fifth field of its 49-field line).
savedrun() { awk -F, 'NF == 49 { print $5 }' "$1"; }
samefiles() { e2e_sameresults "$1" "$2" kr; }

for np in "${nps[@]}"; do
  label="np $np"
  launch=()
  [ "$np" -gt 1 ] && launch=(mpiexec --oversubscribe -n "$np")
  u=$e2e_work/whole$np r=$e2e_work/killed$np
  mkdir -p "$u" "$r"
  # shellcheck disable=SC2086
  "$e2e_sim" project="$u/p.dat" truth="$e2e_work/truth.txt" $settings || { e2e_error "the simulator failed"; break; }
  cp "$u/p.dat" "$r/p.dat"
  (cd "$u" && timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 RST:1 > stdout.txt 2>&1) ||
    { e2e_error "$label: the uninterrupted run failed"; cat "$u/stdout.txt"; continue; }

  # The killed execution: stopped as soon as its first checkpoint is whole
  # (started directly, so that the signal reaches the program or mpiexec).
  cd "$r" || exit 1
  "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 RST:1 > stdout1.txt 2>&1 &
  pid=$!
  for ((t = 0; t < 30000; ++t)); do
    [ -e kr.MidResult5 ] || ! kill -0 $pid 2> /dev/null && break
    sleep 0.01
  done
  # Killed outright: the program, or under mpiexec its processes (the
  # children of mpiexec, which then ends).
  if [ "$np" -gt 1 ]; then
    # shellcheck disable=SC2046
    kill -KILL $(pgrep -P $pid) 2> /dev/null
  else
    kill -KILL $pid 2> /dev/null
  fi
  wait $pid 2> /dev/null
  if [ -e kr.BestConfig ] || [ ! -e kr.MidResult5 ]; then
    e2e_error "$label: the run was not killed after its first checkpoint"
    continue
  fi
  run=$(savedrun kr.MidResult2)
  kept=$(wc -l < kr.MidResult)
  [ "$run" = 1 ] || echo "note ($label): killed after the checkpoint of run $run"
  cmp -s <(records kr.MidResult) <(records "$u/kr.MidResult" | head -n "$kept") ||
    e2e_error "$label: the killed execution's records differ from the uninterrupted run's"

  timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 RST:1 > stdout2.txt 2>&1 ||
    { e2e_error "$label: the restart failed"; cat stdout2.txt; continue; }
  samefiles "$u" "$r" || e2e_error "$label: the restart's files differ from the uninterrupted run's"
  cmp -s <(checkpoint kr.MidResult2) <(checkpoint "$u/kr.MidResult2") ||
    e2e_error "$label: the final checkpoint differs from the uninterrupted run's"
  # The restart appends the records of the runs after the saved one, exactly
  # those of the uninterrupted run.
  cmp -s <(records kr.MidResult | tail -n +$((kept + 1))) <(records "$u/kr.MidResult" | awk -v k="$run" 'NR > 1 && $1 > k') ||
    e2e_error "$label: the restart's records differ from the uninterrupted run's runs after run $run"

  # A finished project: another start anneals nothing and adds no record.
  # With RCS:1 it leaves every result as it was; without, it resumes the
  # finished last run, whose end copies the archive file (by now the chosen
  # run's) over the last run's copy, and chooses the same run again.
  for opt in RCS:1 RCS:0; do
    cp kr.MidResult progress.before
    cp kr.MidResult3 archive.before
    timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 RST:1 $opt > stdout3.txt 2>&1 ||
      { e2e_error "$label: the start of the finished project with $opt failed"; continue; }
    cmp -s kr.MidResult progress.before || e2e_error "$label: the start of the finished project with $opt added records"
    if [ $opt = RCS:0 ]; then
      cmp -s kr.MidResult3.Run3 archive.before || e2e_error "$label: the last run's copy is not the chosen archive"
      cp "$u/kr.MidResult3.Run3" kr.MidResult3.Run3
    fi
    samefiles "$u" "$r" || e2e_error "$label: the start of the finished project with $opt changed the results"
    rm -f progress.before archive.before
  done
  [ $e2e_fail -ne 0 ] && { echo "--- $label, restart:"; head -40 stdout2.txt; }
done
exit $e2e_fail
