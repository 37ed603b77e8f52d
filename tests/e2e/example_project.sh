#!/usr/bin/env bash
# The example project is read to the end under one process and, in the MPI
# build, under mpiexec with 3 processes; a bad item stops every process with
# the data-error file written once.
set -u
exe=$1; root=$2; mpi=${3:-OFF}
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT; cd "$dir"
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
launchers=("")
if [ "$mpi" = "ON" ]; then launchers+=("mpiexec --oversubscribe -n 3"); fi
cp "$root/examples/example.dat" .
sed '3s/^56 /1.0/' example.dat > bad.dat
for launch in "${launchers[@]}"; do
  rm -f Vorpel2.ErrorMessage
  $launch "$exe" IFN:example.dat VER:0 > run.out 2>&1; rc=$?
  check "example exits 0 ($launch)" '[ $rc -eq 0 ]'
  check "example read to the end ($launch)" 'grep -q "Reading 5 candidate mother genotypes at 8 loci..." run.out'
  check "no error file ($launch)" '[ ! -e Vorpel2.ErrorMessage ]'
  # The pairwise stage: its files, merged under MPI, no part left; the
  # starting values on one line of 90 characters.
  for f in example.PairwiseFullSibDyad example.PairwiseHalfSibDyad example.PairCluster example.MidResult6; do
    check "$f written ($launch)" '[ -s $f ]'
  done
  check "no clone file without clones ($launch)" '[ ! -e example.PairwiseCloneDyad ]'
  check "no pairwise part left ($launch)" '! ls example.Pairwise*[0-9] > /dev/null 2>&1'
  check "starting values on one line ($launch)" '[ "$(wc -c < example.MidResult6)" = 91 ]'
  check "partner lists, one line per offspring ($launch)" '[ "$(wc -l < example.PairCluster)" = 56 ]'
  check "full-sib header ($launch)" '[ "$(head -1 example.PairwiseFullSibDyad)" = "OffspringID1,OffspringID2" ]'
  # A second start on the same output name skips the stage: files unchanged.
  sums=$(md5sum example.Pairwise* example.PairCluster example.MidResult6)
  touch -d "2000-01-01" example.PairwiseFullSibDyad
  $launch "$exe" IFN:example.dat VER:0 > rerun.out 2>&1; rc=$?
  check "second start exits 0 ($launch)" '[ $rc -eq 0 ]'
  check "second start leaves the pairwise files ($launch)" '[ "$(md5sum example.Pairwise* example.PairCluster example.MidResult6)" = "$sums" ]'
  check "second start does not rewrite them ($launch)" '[ -z "$(find example.PairwiseFullSibDyad -newermt 2001-01-01)" ]'
  # The best configuration's clusters and full-sib families with their
  # probabilities, the same under MPI.
  check "cluster file ($launch)" '[ "$(head -1 example.BestCluster)" = "$(printf "%12s%12s%21s%21s%21s" ClusterIndex Probability OffspringID FatherID MotherID)" ]'
  check "cluster probabilities ($launch)" 'awk "NR > 1 && (\$2 < 0 || \$2 > 1) { bad = 1 } END { exit bad }" example.BestCluster'
  check "full-sib family file ($launch)" 'head -1 example.BestFSFamily | grep -q "^FullSibshipIndex Prob(Inc.) Prob(Exc.)    Member1"'
  check "full-sib probabilities ($launch)" 'awk "NR > 1 && (\$2 < \$3 || \$3 < 0 || \$2 > 1) { bad = 1 } END { exit bad }" example.BestFSFamily'
  # The inferred genotypes and the updated allele frequencies: one header
  # each (the merge appends the parts below it), no part left, and the
  # updated frequencies of every marker sum to one.
  for f in example.OffGenotype example.DadGenotype example.MumGenotype example.AlleleFreq; do
    check "$f written ($launch)" '[ -s $f ]'
  done
  for w in OffspringID FatherID MotherID; do
    check "one $w header ($launch)" '[ "$(cat example.*Genotype | grep -c "^$w,MarkerID,ObsAllele1,ObsAllele2,TypeError,Est1-Allele1,")" -eq 1 ]'
  done
  check "offspring genotypes begin with their header ($launch)" 'head -1 example.OffGenotype | grep -q "^OffspringID,"'
  check "no genotype part left ($launch)" '! ls example.*Genotype[0-9] example.AlleleFreq[0-9] > /dev/null 2>&1'
  check "frequency header ($launch)" '[ "$(head -1 example.AlleleFreq)" = "MarkerID,AlleleID,InitialFreq,UpdatedFreq" ]'
  check "frequencies sum to one per marker ($launch)" 'awk -F, "NR > 1 { s[\$1] += \$4; n[\$1]++ } END { for (m in s) if (s[m] - 1 > 1e-4 * n[m] || 1 - s[m] > 1e-4 * n[m]) bad = 1; exit bad }" example.AlleleFreq'
  if [ -n "$launch" ]; then
    check "serial and MPI pair files agree" '[ "$(md5sum < example.PairwiseFullSibDyad)" = "$serialfs" ]'
  else
    serialfs=$(md5sum < example.PairwiseFullSibDyad)
  fi
  rm -f example.Pairwise* example.PairCluster example.MidResult6

  # A run that stops at item 3 has passed the output-path test of item 2,
  # which must leave no file behind (the snapshot of the good run is removed
  # first: the data preparation writes it).
  rm -f example.data example.GtypeData
  $launch "$exe" IFN:bad.dat VER:0 > bad.out 2>&1; rc=$?
  check "bad item exits non-zero ($launch)" '[ $rc -ne 0 ]'
  check "output path test leaves no file ($launch)" '[ ! -e example.data ]'
  expected='Error in reading line 3, Offspring Sample Size. It must be an integer. But it reads "1.0"

Errors in DATA. Insufficient data or incorrect format.
Please check DATA and format and then re-run the program
Program stopped in subroutine StopOnDataError, dataset = example.'
  check "bad item message ($launch)" '[ "$(cat Vorpel2.ErrorMessage)" = "$expected" ]'
done
[ $fail -ne 0 ] && cat run.out bad.out
exit $fail
