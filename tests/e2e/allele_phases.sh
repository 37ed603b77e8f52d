#!/usr/bin/env bash
# Allele-frequency phases under the pair-score method (method 0 with
# frequency updating asked for): the run anneals phase after phase and ends
# with results; the between-phase frequency file holds one record per locus
# (frequencies of 26 characters that sum to 1 per locus) and then the next
# phase. A restart with RST:1 reads the phase back and anneals from it (the
# run numbers shown are then at least that phase, and it records a later
# phase); a start whose file names a phase beyond the last ends at once,
# successfully and without results. Serially and, in the MPI build, under
# mpiexec with 2 processes.
#   allele_phases.sh VORPEL2P ROOT MPI SIMULATOR
set -u
# shellcheck source=lib/harness.bash
source "$(dirname "$0")/lib/harness.bash"
e2e_init "$1" "$2" "$3" "$4"

loci=6
settings="seed=11 families=6 famsize=3 loci=$loci alleles=4 method=0 update=1 length=0 candfathers=0.5 output=ph"
nps=(1)
[ "$e2e_mpi" = ON ] && nps+=(2)

# The layout of the frequency file; prints the phase it names.
checkfile() {
  awk -v loci="$loci" '
    NR <= loci {
      if (length($0) == 0 || length($0) % 26 != 0) { print "record " NR " has " length($0) " characters"; bad = 1 }
      s = 0
      for (k = 0; k < length($0) / 26; ++k) s += substr($0, 26 * k + 1, 26)
      if (s < 1 - 1e-9 || s > 1 + 1e-9) { print "locus " NR " sums to " s; bad = 1 }
      next
    }
    NR == loci + 1 {
      if ($0 !~ /^        [1-6]$/) { print "phase record \"" $0 "\""; bad = 1 }
      phase = $1 + 0
      next
    }
    { print "extra record " NR; bad = 1 }
    END {
      if (NR != loci + 1) { print NR " records"; bad = 1 }
      if (bad) exit 1
      print phase
    }' "$1"
}

# The run numbers shown in the progress reports.
shownruns() { sed -n 's/^Run= *\([0-9]*\),.*/\1/p' "$1" | sort -un; }

for np in "${nps[@]}"; do
  label="np $np"
  launch=()
  [ "$np" -gt 1 ] && launch=(mpiexec --oversubscribe -n "$np")
  w=$e2e_work/np$np
  mkdir -p "$w"
  cd "$w" || exit 1
  # shellcheck disable=SC2086
  "$e2e_sim" project=p.dat truth=truth.txt $settings || { e2e_error "the simulator failed"; break; }

  timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 > stdout1.txt 2>&1 ||
    { e2e_error "$label: the run failed"; cat stdout1.txt; continue; }
  for f in ph.BestConfig ph.BestCluster ph.MidResult4; do
    [ -s "$f" ] || e2e_error "$label: $f was not written"
  done
  [ -e Vorpel2.ErrorMessage ] && e2e_error "$label: an error message was left"
  grep -q "Updating allele frequency" stdout1.txt || e2e_error "$label: the frequencies were never updated"
  phase=$(checkfile ph.MidResult4) || { e2e_error "$label: ph.MidResult4: $phase"; continue; }
  [ "$phase" -ge 2 ] || e2e_error "$label: the first run names phase $phase"

  # The restart resumes at the phase named by the file.
  if [ "$phase" -le 5 ]; then
    rm -f ph.BestConfig
    timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 RST:1 > stdout2.txt 2>&1 ||
      { e2e_error "$label: the restart failed"; cat stdout2.txt; continue; }
    [ -s ph.BestConfig ] || e2e_error "$label: the restart wrote no results"
    runs=$(shownruns stdout2.txt)
    [ -n "$runs" ] || e2e_error "$label: the restart annealed nothing"
    [ -n "$runs" ] && [ "$(echo "$runs" | head -1)" -lt "$phase" ] &&
      e2e_error "$label: the restart annealed phase $(echo "$runs" | head -1), before phase $phase"
    later=$(checkfile ph.MidResult4) || { e2e_error "$label: ph.MidResult4 after the restart: $later"; continue; }
    [ "$later" -gt "$phase" ] || e2e_error "$label: the restart named phase $later after phase $phase"
  fi

  # A file naming a phase beyond the last: the start ends quietly, no results.
  sed -i "$((loci + 1))s/.*/        6/" ph.MidResult4
  rm -f ph.BestConfig
  timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 RST:1 > stdout3.txt 2>&1 ||
    e2e_error "$label: the start after the last phase failed"
  [ -e ph.BestConfig ] && e2e_error "$label: the start after the last phase wrote results"
  [ -n "$(shownruns stdout3.txt)" ] && e2e_error "$label: the start after the last phase annealed"
  [ $e2e_fail -ne 0 ] && { echo "--- $label:"; head -40 stdout1.txt; }
done
exit $e2e_fail
