#!/usr/bin/env bash
# The score a resume recomputes from the saved configuration agrees with the
# saved score, across the models: each simulated project is searched once,
# then started with CHK:1, which reports the recomputed log likelihood beside
# the saved one (the last two numbers of its last screen line) and stops.
# They must agree to 1e-9 relative, also when the allele frequencies are
# updated (the checkpoint keeps them whole). Serially; the split of
# the recomputation over processes is checked by the MPI unit tests.
#   resume_score.sh VORPEL2P ROOT MPI SIMULATOR
set -u
# shellcheck source=lib/harness.bash
source "$(dirname "$0")/lib/harness.bash"
e2e_init "$1" "$2" "$3" "$4"

common="families=8 famsize=3 loci=6 alleles=6 runs=1 length=0 candfathers=0.5 output=rs"
cases=(
  "tolerance=1e-9 candmothers=0.5 knownfathers=1 knownmothers=1"
  "tolerance=1e-9 numsex=1 selfing=0.3"
  "tolerance=1e-9 haplodiploid=1 candmothers=0.5"
  "tolerance=1e-9 method=0 candmothers=0.5"
  "tolerance=1e-9 prior=2 maxmatings=1,1 candmothers=0.5"
  "tolerance=1e-9 inbreeding=1 candmothers=0.5 dominant=2 error=0.02 dropout=0.02"
  "tolerance=1e-9 update=1 candmothers=0.5"
)

k=0
for c in "${cases[@]}"; do
  k=$((k + 1))
  tol=${c%% *} tol=${tol#tolerance=} settings=${c#* }
  d=$e2e_work/case$k
  mkdir -p "$d"
  cd "$d" || exit 1
  # shellcheck disable=SC2086
  "$e2e_sim" project=p.dat truth=truth.txt seed=$((20 + k)) $common $settings ||
    { e2e_error "[$settings] the simulator failed"; continue; }
  timeout 300 "$e2e_exe" IFN:p.dat VER:0 > search.txt 2>&1 || { e2e_error "[$settings] the search failed"; continue; }
  timeout 300 "$e2e_exe" IFN:p.dat VER:0 CHK:1 > check.txt 2>&1 || { e2e_error "[$settings] the check start failed"; continue; }
  line=$(tail -1 check.txt)
  # shellcheck disable=SC2086
  set -- $line
  if [ $# -ne 4 ]; then
    e2e_error "[$settings] no score report: $line"
  elif ! awk -v u="$3" -v s="$4" -v t="$tol" 'BEGIN { d = u - s; m = u < 0 ? -u : u; exit !(d <= t * m && -d <= t * m) }'; then
    e2e_error "[$settings] recomputed score $3, saved $4"
  fi
done
exit $e2e_fail
