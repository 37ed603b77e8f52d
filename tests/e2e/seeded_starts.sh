#!/usr/bin/env bash
# Two starts of one simulated project with one RND seed and RST:0, the second
# in the folder the first left (its checkpoint is not used): the archive file
# and the statistics file are the same bytes, the checkpoint is the same but
# for the start date, start time and CPU minutes, and the progress file holds
# the header once and then the first start's records followed by the same
# records again (date and time masked). Every record is 258 characters.
# Serially and, in the MPI build, under mpiexec with 2 and 3 processes, where
# the runs leave the archive, statistics, checkpoint (masked) and progress
# records (date and time masked) of the serial run: one seed, one search,
# whatever the number of processes.
#   seeded_starts.sh VORPEL2P ROOT MPI SIMULATOR
set -u
# shellcheck source=lib/harness.bash
source "$(dirname "$0")/lib/harness.bash"
e2e_init "$1" "$2" "$3" "$4"

settings="seed=12 families=10 famsize=4 loci=8 alleles=6 candfathers=0.6 candmothers=0.4 runs=1 length=0 output=sd"
header=" Date     Time Run Tmr    NumIterate               CrLogL    Cr#F1    Cr#F2    Cr#F3    Cr#FS CrHSPair CrFSPair Cr#AssC1 Cr#AssC2 Cr#AssP1 Cr#AssP2               BtLogL    Bt#F1    Bt#F2    Bt#F3    Bt#FS BtHSPair BtFSPair Bt#AssC1 Bt#AssC2 Bt#AssP1 Bt#AssP2"
nps=(1)
[ "$e2e_mpi" = ON ] && nps+=(2 3)

# The checkpoint without the start date, start time and CPU minutes (the last
# three fields of the line after the random state).
checkpoint() { awk -F, 'NF == 9 { NF = 6 } { print }' OFS=, "$1"; }

for np in "${nps[@]}"; do
  label="np $np"
  launch=()
  [ "$np" -gt 1 ] && launch=(mpiexec --oversubscribe -n "$np")
  d=$e2e_work/np$np
  mkdir -p "$d"
  cd "$d" || exit 1
  # shellcheck disable=SC2086
  "$e2e_sim" project=p.dat truth=truth.txt $settings || { e2e_error "the simulator failed"; break; }
  for k in 1 2; do
    timeout 300 "${launch[@]}" "$e2e_exe" IFN:p.dat VER:0 RND:4711 RST:0 > stdout$k.txt 2>&1 ||
      { e2e_error "$label: start $k failed"; cat stdout$k.txt; continue 2; }
    for f in sd.MidResult2 sd.MidResult3 sd.MidResult5; do cp "$f" "$f.$k"; done
  done
  cmp -s sd.MidResult3.1 sd.MidResult3.2 || e2e_error "$label: the archive files differ"
  cmp -s sd.MidResult5.1 sd.MidResult5.2 || e2e_error "$label: the statistics files differ"
  [ -s sd.MidResult3.1 ] || e2e_error "$label: the archive file is empty"
  cmp -s <(checkpoint sd.MidResult2.1) <(checkpoint sd.MidResult2.2) || e2e_error "$label: the checkpoints differ"
  # The checkpoint's line of the random state has 49 fields, the next 9.
  [ "$(awk -F, 'NF == 49' sd.MidResult2.1 | wc -l)" = 1 ] && [ "$(awk -F, 'NF == 9' sd.MidResult2.1 | wc -l)" = 1 ] ||
    e2e_error "$label: the checkpoint's state lines do not have 49 and 9 fields"

  [ "$(head -1 sd.MidResult)" = "$header" ] || e2e_error "$label: progress header"
  [ "$(grep -c '^ Date' sd.MidResult)" = 1 ] || e2e_error "$label: the progress header is not written once"
  [ -z "$(tail -n +2 sd.MidResult | awk 'length($0) != 258')" ] || e2e_error "$label: a progress record is not 258 characters"
  n=$(($(wc -l < sd.MidResult) - 1))
  if [ $((n % 2)) -ne 0 ] || [ "$n" -lt 4 ]; then
    e2e_error "$label: $n progress records"
  else
    cmp -s <(tail -n +2 sd.MidResult | head -n $((n / 2)) | cut -c15-) <(tail -n $((n / 2)) sd.MidResult | cut -c15-) ||
      e2e_error "$label: the second start's progress records differ from the first's"
  fi
  # The records fall on iterations 1, 2, 4, ... of the chain; its last one
  # closes it with the run's best log likelihood.
  [ "$(tail -n +2 sd.MidResult | head -n 4 | cut -c23-36 | tr -d ' ' | tr '\n' ' ')" = "1 2 4 8 " ] ||
    e2e_error "$label: the first records are not on iterations 1, 2, 4, 8"
  best=$(awk -F, 'NF == 49 { print $2 }' sd.MidResult2.2)
  last=$(tail -1 sd.MidResult | cut -c148-168)
  awk -v a="$best" -v b="$last" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1e-9 * (a < 0 ? -a : a)) }' ||
    e2e_error "$label: the last record's best log likelihood $last is not the checkpoint's $best"
  if [ "$np" -gt 1 ]; then
    one=$e2e_work/np1
    cmp -s sd.MidResult3.1 "$one/sd.MidResult3.1" || e2e_error "$label: the archive differs from the serial run's"
    cmp -s sd.MidResult5.1 "$one/sd.MidResult5.1" || e2e_error "$label: the statistics differ from the serial run's"
    cmp -s <(checkpoint sd.MidResult2.1) <(checkpoint "$one/sd.MidResult2.1") ||
      e2e_error "$label: the checkpoint differs from the serial run's"
    cmp -s <(cut -c15- sd.MidResult) <(cut -c15- "$one/sd.MidResult") ||
      e2e_error "$label: the progress records differ from the serial run's"
  fi
  [ $e2e_fail -ne 0 ] && { echo "--- $label:"; head -20 stdout2.txt; }
done
exit $e2e_fail
