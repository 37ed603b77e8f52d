#!/usr/bin/env bash
# Kill and restart with the allele frequencies updated during the search
# (project item 6 = 1): the search writes a checkpoint after each accepted
# frequency update, so a kill mostly lands inside a chain. Each of two small
# simulated projects (two runs of the full likelihood; the pairwise-guided
# method with its pair matrices) is killed at five moments drawn from a fixed
# seed, as shares of its uninterrupted run's time, and started again with
# RST:1. Every restart must leave the files of the uninterrupted run: the
# result files, the archive and its per-run copies byte for byte and the
# checkpoint but for its start date, time and CPU minutes. Not the progress
# file (dates and times) nor the effective size (its confidence limits are
# simulated with the per-process stream, which the checkpoint does not keep).
# A further start of the finished project leaves the same results. The
# error rates are not estimated (ERR:0), to keep the runs short. Serially
# and, in the MPI build, under mpiexec with 2 processes (compared with an
# uninterrupted run under as many processes).
#   frequency_resume.sh VORPEL2P ROOT MPI SIMULATOR
set -u
# shellcheck source=lib/harness.bash
source "$(dirname "$0")/lib/harness.bash"
e2e_init "$1" "$2" "$3" "$4"

common="families=6 famsize=3 loci=6 alleles=6 candfathers=0.5 candmothers=0.5 length=0 update=1 output=fr"
projects=("seed=7 runs=2 method=1" "seed=11 runs=1 method=2")
moments=5
nps=(1)
[ "$e2e_mpi" = ON ] && nps+=(2)

# The result files of folders $1 and $2 agree, and their checkpoints but for
# their dates and times.
samefiles() {
  local ok=0
  e2e_sameresults "$1" "$2" fr || ok=1
  cmp -s <(e2e_checkpoint "$1/fr.MidResult2") <(e2e_checkpoint "$2/fr.MidResult2") ||
    { echo "  the checkpoint differs"; ok=1; }
  return $ok
}
now() { date +%s%N; }

RANDOM=51
for np in "${nps[@]}"; do
  launch=()
  [ "$np" -gt 1 ] && launch=(mpiexec --oversubscribe -n "$np")
  for k in "${!projects[@]}"; do
    label="np $np, ${projects[$k]}"
    u=$e2e_work/whole$np.$k
    mkdir -p "$u"
    # shellcheck disable=SC2086
    "$e2e_sim" project="$u/p.dat" truth="$e2e_work/truth.txt" $common ${projects[$k]} ||
      { e2e_error "$label: the simulator failed"; continue; }
    start=$(now)
    (cd "$u" && timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 ERR:0 > stdout.txt 2>&1) ||
      { e2e_error "$label: the uninterrupted run failed"; cat "$u/stdout.txt"; continue; }
    span=$((($(now) - start) / 1000000))
    for ((m = 1; m <= moments; ++m)); do
      # A moment between 5 % and 95 % of the uninterrupted run's time.
      ms=$((span * (5 + RANDOM % 91) / 100))
      r=$e2e_work/killed$np.$k.$m
      mkdir -p "$r" && cp "$u/p.dat" "$r/p.dat"
      cd "$r" || exit 1
      "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 ERR:0 > stdout1.txt 2>&1 &
      pid=$!
      sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
      # Killed outright: the program, or under mpiexec its processes.
      if [ "$np" -gt 1 ]; then
        # shellcheck disable=SC2046
        kill -KILL $(pgrep -P $pid) 2> /dev/null
      else
        kill -KILL $pid 2> /dev/null
      fi
      wait $pid 2> /dev/null
      timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 ERR:0 RST:1 > stdout2.txt 2>&1 ||
        { e2e_error "$label: the restart after ${ms} ms failed"; cat stdout2.txt; continue; }
      samefiles "$u" "$r" || e2e_error "$label: the restart after ${ms} ms left other files"
    done

    # A finished project started again resumes the finished last run, whose
    # end copies the chosen run's archive over the last run's copy.
    r=$e2e_work/again$np.$k
    cp -r "$u" "$r"
    last=$(ls "$r" | grep -c '\.MidResult3\.Run')
    (cd "$r" && timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 ERR:0 RST:1 > stdout3.txt 2>&1) ||
      { e2e_error "$label: the start of the finished project failed"; continue; }
    [ "$last" -gt 0 ] && cp "$u/fr.MidResult3.Run$last" "$r/"
    samefiles "$u" "$r" || e2e_error "$label: the start of the finished project changed the results"
  done
done
exit $e2e_fail
