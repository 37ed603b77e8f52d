#!/usr/bin/env bash
# VorpelBatchRun with a stub program: which process runs which file, what the
# screen shows, the arguments the program receives (names that try to change
# the shell command among them), the program name under several PATH values,
# and a failing run. Serially and, in the MPI build, under mpiexec.
#   stub_runs.sh VORPELBATCHRUN MPI
set -u
launcher=$(realpath "$1"); mpi=${2:-OFF}
# shellcheck source=stub.bash
source "$(dirname "$0")/stub.bash"
nl=$'\n'

# Seven files: serially in list order, all by process 0.
stub_folder serial
for i in 1 2 3 4 5 6 7; do touch "f$i.dat"; echo "f$i.dat" >> list.txt; done
"$launcher" vorpel2p list.txt > out.txt 2> err.txt; rc=$?
check "serial run exits 0" '[ $rc -eq 0 ]'
expected="Reading vorpel input file names...$nl     7 files to run by     1 threads."
for i in 1 2 3 4 5 6 7; do expected="$expected${nl}Thread 0 running data = f$i.dat"; done
check "serial screen" '[ "$(cat out.txt)" = "$expected" ]'
expected=""
for i in 1 2 3 4 5 6 7; do expected="$expected[./vorpel2p] [IFN:f$i.dat] [TID:0] cwd=[$PWD]$nl"; done
check "serial runs in list order" '[ "$(cat stub.log)$nl" = "$expected" ]'

if [ "$mpi" = ON ]; then
  # Seven files on three processes: file i on process i mod 3.
  stub_folder np3
  for i in 1 2 3 4 5 6 7; do touch "f$i.dat"; echo "f$i.dat" >> list.txt; done
  timeout 120 $(stub_mpiexec 3) "$launcher" vorpel2p list.txt > out.txt 2> err.txt; rc=$?
  check "np 3 exits 0" '[ $rc -eq 0 ]'
  expected="Reading vorpel input file names...$nl     7 files to run by     3 threads."
  expected="$expected${nl}Thread 0 running data = f3.dat${nl}Thread 0 running data = f6.dat"
  check "np 3 screen" '[ "$(cat out.txt)" = "$expected" ]'
  check "np 3 nothing on the error stream" '[ ! -s err.txt ]'
  for t in 0 1 2; do
    case $t in 0) files="3 6" ;; 1) files="1 4 7" ;; 2) files="2 5" ;; esac
    expected=""
    for i in $files; do expected="$expected[./vorpel2p] [IFN:f$i.dat] [TID:$t] cwd=[$PWD]$nl"; done
    check "np 3 process $t runs files $files" '[ "$(grep -F "[TID:$t]" stub.log)$nl" = "$expected" ]'
  done
  check "np 3 seven runs in all" '[ "$(wc -l < stub.log)" -eq 7 ]'
fi

# Names that would change an unquoted command reach the program as one word.
stub_folder inject
names=('a b;touch PWNED.dat' "it's.dat" '$(touch PWNED).dat' '`touch PWNED`.dat' 'x.dat && touch PWNED')
printf '%s\n' "'a b;touch PWNED.dat'" "\"it's.dat\"" "'\$(touch PWNED).dat'" "'\`touch PWNED\`.dat', more" \
  "'x.dat && touch PWNED'" > list.txt
expected=""
for n in "${names[@]}"; do touch "$n"; expected="$expected[./vorpel2p] [IFN:$n] [TID:0] cwd=[$PWD]$nl"; done
"$launcher" vorpel2p list.txt > out.txt 2>&1; rc=$?
check "names with shell characters run" '[ $rc -eq 0 ] && [ "$(cat stub.log)$nl" = "$expected" ]'
check "no command injected" '[ ! -e PWNED ] && [ ! -e PWNED.dat ]'

# The program name: "./" only when PATH begins with "/" and the name has no "/".
# The MPI build runs under mpiexec -n 1 here: without PATH, a launcher started
# on its own cannot start its MPI runtime.
stub_folder path
touch a.dat && echo a.dat > list.txt
mkdir bin && stub_make bin/vorpel2p
one=()
[ "$mpi" = ON ] && read -r -a one <<< "$(stub_mpiexec 1)"
"${one[@]}" env PATH=/usr/bin:/bin "$launcher" "  vorpel2p" list.txt > out.txt 2>&1
check "PATH=/usr/bin:/bin runs ./vorpel2p" '[ "$(cat stub.log)" = "[./vorpel2p] [IFN:a.dat] [TID:0] cwd=[$PWD]" ]'
rm -f stub.log
"${one[@]}" env PATH=bin:/usr/bin:/bin "$launcher" vorpel2p list.txt > out.txt 2>&1
check "relative PATH leaves the name to the PATH search" '[ "$(cat stub.log)" = "[bin/vorpel2p] [IFN:a.dat] [TID:0] cwd=[$PWD]" ]'
rm -f stub.log
"${one[@]}" "$launcher" "$PWD/bin/vorpel2p" list.txt > out.txt 2>&1
check "absolute name runs as given" '[ "$(cat stub.log)" = "[$PWD/bin/vorpel2p] [IFN:a.dat] [TID:0] cwd=[$PWD]" ]'
rm -f stub.log
"${one[@]}" env -u PATH "$launcher" vorpel2p list.txt > out.txt 2>&1; rc=$?
# Unchanged, the name is looked for on the shell's default path, not here.
check "PATH unset leaves the name unchanged" '[ ! -e stub.log ] && [ $rc -ne 0 ] && grep -qx "Vorpel run of input file, a.dat, ended with exit status 127!" out.txt'

# Failing runs: the others still run, each failure is named, the status is
# non-zero; the message a run left beside its project file follows its line
# (why.dat runs on process 1 under two processes), and a message left by an
# earlier run (fail.dat.ErrorMessage) is not taken for the failed run's.
launches=("")
[ "$mpi" = ON ] && launches+=("$(stub_mpiexec 2)")
for launch in "${launches[@]}"; do
  stub_folder "fail${launch// /}"
  touch a.dat fail.dat why.dat c.dat && printf 'a.dat\nfail.dat\nwhy.dat\nc.dat\n' > list.txt
  echo "stale message" > fail.dat.ErrorMessage
  timeout 120 $launch "$launcher" vorpel2p list.txt > out.txt 2> err.txt; rc=$?
  check "failing run: status non-zero ($launch)" '[ $rc -ne 0 ]'
  check "failing run: every file runs ($launch)" '[ "$(grep -c "\[IFN:" stub.log)" -eq 4 ]'
  check "failing run: named ($launch)" 'grep -qx "Vorpel run of input file, fail.dat, ended with exit status 3!" out.txt'
  check "failing run: its message follows ($launch)" '[ "$(grep -v -e "^Thread 0" -e "fail\.dat" out.txt | grep -A2 -x "Vorpel run of input file, why.dat, ended with exit status 1!")" = "Vorpel run of input file, why.dat, ended with exit status 1!
first reason
second line" ]'
  check "failing run: no stale message ($launch)" '! grep -q "stale message" out.txt && [ ! -e fail.dat.ErrorMessage ]'
  check "failing run: no abnormal end ($launch)" '! grep -qiE "abnormal|improperly|MPI_ABORT" err.txt'
done

exit $stub_fail
