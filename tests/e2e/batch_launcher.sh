#!/usr/bin/env bash
# The batch launcher with the real program on two small simulated projects,
# one of them in a folder whose name holds a blank: each project leaves the
# same files with the same content as a direct serial run of it; a project
# with a data error leaves its reason on the launcher's screen. In the MPI
# build the launcher runs under mpiexec with 2 processes (one project each),
# otherwise as one process.
#   batch_launcher.sh VORPEL2P ROOT MPI SIMULATOR VORPELBATCHRUN
set -u
# shellcheck source=lib/harness.bash
source "$(dirname "$0")/lib/harness.bash"
e2e_init "$1" "$2" "$3" "$4"
launcher=$5
[ -x "$launcher" ] || { echo "FAILED: no launcher $launcher"; exit 1; }

projects=("wolves.dat" "field data/roe deer.dat")
settings=("seed=5 families=12 famsize=3 loci=8 alleles=6 output=wolves"
  "seed=9 families=10 famsize=4 loci=6 alleles=5 dominant=1 output=roedeer")

# Every project written once, copied into its direct-run folder and into the
# folder of the batch run.
mkdir -p "$e2e_work/batch/field data"
for k in 0 1; do
  p=${projects[$k]}
  mkdir -p "$e2e_work/direct$k/field data"
  # shellcheck disable=SC2086
  "$e2e_sim" project="$e2e_work/batch/$p" truth="$e2e_work/truth$k.txt" ${settings[$k]} ||
    e2e_error "the simulator failed for $p"
  cp "$e2e_work/batch/$p" "$e2e_work/direct$k/$p"
  (cd "$e2e_work/direct$k" && timeout 600 "$e2e_exe" "IFN:$p" > ../direct$k.out 2>&1) ||
    e2e_error "direct run of $p failed: $(cat "$e2e_work/direct$k.out")"
done

cd "$e2e_work/batch" || exit 1
printf '%s\n' wolves.dat "'field data/roe deer.dat'" > list.txt
cp "$e2e_exe" vorpel2p
launch=()
[ "$e2e_mpi" = ON ] && launch=(mpiexec --oversubscribe -n 2)
timeout 600 "${launch[@]}" "$launcher" vorpel2p list.txt > ../batch.out 2>&1 ||
  e2e_error "batch run failed: $(cat ../batch.out)"

# The files of both direct runs, and nothing else, beside the inputs.
expected=$( (cd "$e2e_work/direct0" && find . -type f) ; (cd "$e2e_work/direct1" && find . -type f))
expected=$(printf '%s\n' "$expected" ./list.txt ./vorpel2p | sort -u)
actual=$(find . -type f | sort)
[ "$actual" = "$expected" ] || e2e_error "batch files differ: $(diff <(echo "$expected") <(echo "$actual"))"
for k in 0 1; do
  while IFS= read -r f; do
    # The progress files hold the date, the time and the time spent.
    case "$f" in *.MidResult | *.MidResult2) continue ;; esac
    cmp -s "$e2e_work/direct$k/$f" "$f" || e2e_error "${projects[$k]}: $f differs from the direct run"
  done < <(cd "$e2e_work/direct$k" && find . -type f)
done
[ "$(cd "$e2e_work/direct0" && find . -type f | wc -l)" -gt 1 ] || e2e_error "the direct run left no files"
[ $e2e_fail -ne 0 ] && cat ../batch.out

# A project that stops on a data error: the launcher shows the run's reason
# after its failure line, also when the run's own screen output is off (under
# two processes the project is file 1 and runs on process 1).
mkdir -p "$e2e_work/bad" && cd "$e2e_work/bad" || exit 1
sed '3s/^ *[0-9][0-9]*/1.0/' "$e2e_work/batch/wolves.dat" > bad.dat
cp "$e2e_exe" vorpel2p
echo bad.dat > list.txt
timeout 120 "${launch[@]}" "$launcher" vorpel2p list.txt > ../bad.out 2>&1 && e2e_error "a failed project gave status 0"
reason='Errors in DATA. Insufficient data or incorrect format.'
grep -qxF "$reason" bad.dat.ErrorMessage || e2e_error "no reason in bad.dat.ErrorMessage: $(cat bad.dat.ErrorMessage)"
expected="Vorpel run of input file, bad.dat, ended with exit status 1!
$(cat bad.dat.ErrorMessage)"
[ "$(grep -A "$(wc -l < bad.dat.ErrorMessage)" -xF "Vorpel run of input file, bad.dat, ended with exit status 1!" ../bad.out)" = "$expected" ] ||
  e2e_error "the failed run's reason is not shown after its failure line: $(cat ../bad.out)"
exit $e2e_fail
