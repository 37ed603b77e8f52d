#!/usr/bin/env bash
# The example project is read to the end under one process and, in the MPI
# build, under mpiexec with 3 processes; a bad item stops every process with
# the data-error file written once.
set -u
exe=$1; root=$2; mpi=${3:-OFF}
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT; cd "$dir"
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
header=" Date     Time Run Tmr    NumIterate               CrLogL    Cr#F1    Cr#F2    Cr#F3    Cr#FS CrHSPair CrFSPair Cr#AssC1 Cr#AssC2 Cr#AssP1 Cr#AssP2               BtLogL    Bt#F1    Bt#F2    Bt#F3    Bt#FS BtHSPair BtFSPair Bt#AssC1 Bt#AssC2 Bt#AssP1 Bt#AssP2"
# Two numbers equal to 1e-11 relative.
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; m = a < 0 ? -a : a; exit !(d <= 1e-11 * m && -d <= 1e-11 * m) }'; }
# Two label columns (one value per line) group the offspring alike: the
# labels of one correspond one to one to those of the other.
samegroups() { paste -d ' ' <(echo "$1" | tr -s ' ' '\n' | grep .) <(echo "$2" | tr -s ' ' '\n' | grep .) |
  awk '{ if (($1 in f && f[$1] != $2) || ($2 in g && g[$2] != $1)) bad = 1; f[$1] = $2; g[$2] = $1; n++ } END { exit bad || n != 56 }'; }
# Every pair that the best configuration gives the same candidate parent
# (labels CM.. and CF..) of one sex and different parents of the other has a
# half-sib probability of at least 0.5; there is such a pair.
candidatehalfsibs() {
  awk 'NR == FNR { if (FNR > 1) { f[$1] = $2; m[$1] = $3; id[++n] = $1 } next }
    FNR > 1 { split($0, a, ","); p[a[1] "," a[2]] = a[3] + 0 }
    END {
      for (x = 1; x <= n; x++) for (y = x + 1; y <= n; y++) {
        i = id[x]; j = id[y]
        if (!((f[i] == f[j] && m[i] != m[j] && f[i] ~ /^C/) || (m[i] == m[j] && f[i] != f[j] && m[i] ~ /^C/))) continue
        k = i < j ? i "," j : j "," i; t++
        if (!(k in p) || p[k] < 0.5) { print "half sibs below 0.5: " k; bad = 1 }
      }
      exit bad || t == 0
    }' example.BestConfig example.HalfSibDyad
}
# The best configuration of the checkpoint (rows 8-10: families of the
# fathers, the mothers and the clusters), its score (field 2 of the state line).
bestrow() { sed -n "$1p" example.MidResult2; }
bestlogl() { awk -F, 'NF == 49 { print $2 }' example.MidResult2; }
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
  # The search's own files: the progress file (header once, records of 258
  # characters at iterations 1, 2, 4, ..., the last with the best score), the
  # checkpoint (56 values a row, both configurations, the state lines of 49
  # and 9 fields), the archive (best score first, comma-ended rows) and the
  # statistics file (4 lines).
  check "progress header ($launch)" '[ "$(head -1 example.MidResult)" = "$header" ] && [ "$(grep -c "^ Date" example.MidResult)" = 1 ]'
  check "progress records of 258 characters ($launch)" '[ -z "$(tail -n +2 example.MidResult | awk "length(\$0) != 258")" ]'
  check "progress records at 1, 2, 4, 8 ($launch)" '[ "$(tail -n +2 example.MidResult | head -4 | cut -c23-36 | tr -d " " | tr "\n" " ")" = "1 2 4 8 " ]'
  check "last progress record holds the best score ($launch)" 'near "$(bestlogl)" "$(tail -1 example.MidResult | cut -c148-168)"'
  check "checkpoint sample size ($launch)" '[ "$(head -1 example.MidResult2)" = "          56" ]'
  check "checkpoint rows ($launch)" '[ "$(sed -n "2,6p;8,12p" example.MidResult2 | awk "{ print NF }" | sort -u)" = 56 ] && [ -z "$(sed -n "7p;13p" example.MidResult2)" ]'
  check "checkpoint state lines ($launch)" '[ "$(sed -n 14p example.MidResult2 | awk -F, "{ print NF }")" = 49 ] && [ "$(sed -n 15p example.MidResult2 | awk -F, "{ print NF }")" = 9 ]'
  check "archive starts with the best score ($launch)" 'near "$(bestlogl)" "$(head -1 example.MidResult3)"'
  check "archive rows end with a comma ($launch)" '[ -z "$(grep -v "E" example.MidResult3 | grep -v ",\$")" ]'
  check "statistics file ($launch)" '[ "$(wc -l < example.MidResult5)" = 4 ]'
  # The best-configuration file groups the offspring as the checkpoint's
  # best configuration: by father, by mother and by cluster.
  check "best configuration's fathers ($launch)" 'samegroups "$(bestrow 8)" "$(tail -n +2 example.BestConfig | awk "{ print \$2 }")"'
  check "best configuration's mothers ($launch)" 'samegroups "$(bestrow 9)" "$(tail -n +2 example.BestConfig | awk "{ print \$3 }")"'
  check "best configuration's clusters ($launch)" 'samegroups "$(bestrow 10)" "$(tail -n +2 example.BestConfig | awk "{ print \$4 }")"'
  progress=$(md5sum < example.MidResult)

  # A second start on the same output name skips the stage: files unchanged.
  sums=$(md5sum example.Pairwise* example.PairCluster example.MidResult6)
  touch -d "2000-01-01" example.PairwiseFullSibDyad
  $launch "$exe" IFN:example.dat VER:0 > rerun.out 2>&1; rc=$?
  check "second start exits 0 ($launch)" '[ $rc -eq 0 ]'
  check "second start leaves the pairwise files ($launch)" '[ "$(md5sum example.Pairwise* example.PairCluster example.MidResult6)" = "$sums" ]'
  check "second start resumes the finished search: no progress record ($launch)" '[ "$(md5sum < example.MidResult)" = "$progress" ]'
  check "second start does not rewrite them ($launch)" '[ -z "$(find example.PairwiseFullSibDyad -newermt 2001-01-01)" ]'
  # The best configuration's clusters and full-sib families with their
  # probabilities, the same under MPI.
  check "cluster file ($launch)" '[ "$(head -1 example.BestCluster)" = "$(printf "%12s%12s%21s%21s%21s" ClusterIndex Probability OffspringID FatherID MotherID)" ]'
  check "cluster probabilities ($launch)" 'awk "NR > 1 && (\$2 < 0 || \$2 > 1) { bad = 1 } END { exit bad }" example.BestCluster'
  check "full-sib family file ($launch)" 'head -1 example.BestFSFamily | grep -q "^FullSibshipIndex Prob(Inc.) Prob(Exc.)    Member1"'
  check "full-sib probabilities ($launch)" 'awk "NR > 1 && (\$2 < \$3 || \$3 < 0 || \$2 > 1) { bad = 1 } END { exit bad }" example.BestFSFamily'
  check "half sibs through a candidate parent ($launch)" candidatehalfsibs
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
