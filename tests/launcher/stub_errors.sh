#!/usr/bin/env bash
# VorpelBatchRun's command-line and list errors: each message exactly, then
# "Program stopping!", no run started and a non-zero status; serially and, in
# the MPI build, under mpiexec with 2 processes, ending without an
# abnormal-termination report.
#   stub_errors.sh VORPELBATCHRUN MPI
set -u
launcher=$(realpath "$1"); mpi=${2:-OFF}
# shellcheck source=stub.bash
source "$(dirname "$0")/stub.bash"

stub_folder errors
touch a.dat c.dat
printf '\n   \n\t\n' > blank.txt
printf 'a.dat\nmissing1.dat\nc.dat\nmissing2.dat\n' > missing.txt
mkdir folder.dat && printf 'folder.dat\n' > folder.txt
# An unclosed quote would otherwise drop its line and every later one; a bad
# line in the middle stops the launcher even when the lines around it are good.
printf 'a.dat\n'"'"'c.dat\na.dat\n' > openquote.txt
printf 'a.dat\n\n"c.dat"x\nc.dat\n' > badmiddle.txt

# arguments (| separated) and the message.
cases=(
  "|No executable file name in command line!"
  "   |No executable file name in command line!"
  "vorpel2p|No input file name in command line!"
  "vorpel2p|  |No input file name in command line!"
  "nothere|list.txt|The executable, nothere, does not exist!"
  "vorpel2p|nolist.txt|The input file, nolist.txt, does not exist!"
  "vorpel2p|blank.txt|No vorpel input file names in file blank.txt!"
  "vorpel2p|missing.txt|Vorpel input file, missing1.dat, does not exist!"
  "vorpel2p|folder.txt|Vorpel input file, folder.dat, does not exist!"
  "vorpel2p|openquote.txt|Line 2 of the input file, openquote.txt, cannot be read!"
  "vorpel2p|badmiddle.txt|Line 3 of the input file, badmiddle.txt, cannot be read!"
)
launches=("")
[ "$mpi" = ON ] && launches+=("$(stub_mpiexec 2)")
for launch in "${launches[@]}"; do
  for c in "${cases[@]}"; do
    IFS='|' read -r -a words <<< "$c"
    message=${words[-1]}
    unset 'words[-1]'
    rm -f stub.log
    timeout 60 $launch "$launcher" "${words[@]}" > out.txt 2> err.txt; rc=$?
    label="$message ($launch)"
    check "$label: screen" '[ "$(cat out.txt)" = "Reading vorpel input file names...
$message
Program stopping!" ]'
    check "$label: status non-zero" '[ $rc -ne 0 ] && [ $rc -ne 124 ]'
    check "$label: no run" '[ ! -e stub.log ]'
    check "$label: no abnormal end" '! grep -qiE "abnormal|improperly|MPI_ABORT" err.txt'
  done
done

exit $stub_fail
