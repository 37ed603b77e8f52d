# End-to-end harness: runs vorpel2p on the project of a case folder in fresh
# folders, serially and, in the MPI build, under mpiexec with 2 and 3
# processes, and compares the files each run leaves with the case's reviewed
# expected files through numdiff: text exactly (the same words at the same
# columns), numbers within the case's tolerance; binary files byte for byte.
# A run that must succeed under several processes leaves the same files as
# the one-process run, byte for byte: one seed gives one search whatever the
# number of processes (only the date and time of the progress records and of
# the checkpoint, and the screen output, are left out).
#
# A case folder holds:
#   project.dat   the project file, or
#   simulate      settings of vorpel_simulate (key=value words) that make it;
#   options       vorpel2p's options after IFN:project.dat (default VER:0);
#   status        0 when the run must succeed (default), 1 when it must fail;
#   tolerance     numdiff options (default -a 1e-12 -r 1e-9);
#   loose         present: numbers may change width (no column check);
#   expected/     files the run must leave, with this content;
#   pattern/      files whose first lines the run's files must match, line by
#                 line, each line an extended regular expression (for files
#                 that hold numbers of the search's outcome beside ones that do
#                 not depend on it);
#   linecount     lines "NAME COUNT": the run's file NAME has COUNT lines;
#   present       names of files the run must leave, whatever their content;
#   absent        names of files the run must not leave;
#   serial        present: the case runs serially only;
#   countdependent names of files that may differ from the one-process run's
#                 (a known fault, to be mended), with the reason in a comment;
#   labels        further ctest labels of the case, one a line (long: a case
#                 whose search takes long, run in the optimised build only);
#   check         a bash script run in the run's folder after the run, for
#                 files whose values depend on the search path (layout, ranges,
#                 recounts; lib/checks.bash): it prints what is wrong and fails.
#                 It gets E2E_NP (processes), E2E_SERIAL (the folder of the
#                 one-process run, for what must not depend on the search)
#                 and E2E_LIB (this folder).
# With VORPEL_E2E_UPDATE=1 the files of the serial run are copied over
# expected/ instead of being compared, for review before they are committed.

e2e_fail=0
e2e_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# e2e_init VORPEL2P ROOT MPI SIMULATOR: the programs and a scratch folder.
e2e_init() {
  e2e_exe=$1; e2e_root=$2; e2e_mpi=${3:-OFF}; e2e_sim=${4:-}
  e2e_work=$(mktemp -d)
  trap 'rm -rf "$e2e_work"' EXIT
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
}

e2e_error() {
  echo "FAILED: $*"
  e2e_fail=1
}

# e2e_checkpoint FILE: the checkpoint without its start date, start time and
# CPU minutes (the last three fields of the line after the random state).
e2e_checkpoint() { awk -F, 'NF == 9 { NF = 6 } { print }' OFS=, "$1"; }

# e2e_sameresults DIR1 DIR2 NAME: every file of DIR1 is in DIR2 with the same
# bytes, but the progress file, the checkpoint and the effective size of the
# output name NAME and the screen output (*.txt). The effective size's
# confidence limits are simulated with the per-process stream, which the
# checkpoint does not keep and which the pairwise stage, skipped by a later
# start, also draws from. Names the files that differ.
e2e_sameresults() {
  local f ok=0
  for f in $(cd "$1" && ls); do
    case "$f" in "$3.MidResult" | "$3.MidResult2" | "$3.Ne" | *.txt) continue ;; esac
    cmp -s "$1/$f" "$2/$f" || { echo "  $f differs"; ok=1; }
  done
  return $ok
}

# e2e_samecounts DIR1 DIR2 LABEL [EXCEPT]: DIR2 holds the files of DIR1, the
# folder of the one-process run, with the same bytes, but the screen output
# (*.txt), the date and time that open each progress record (.MidResult), the
# date, time and CPU minutes of the checkpoint (.MidResult2) and the files
# named in the file EXCEPT (what follows a # is a comment).
e2e_samecounts() {
  local f same skip=" "
  [ -n "${4:-}" ] && [ -f "$4" ] && skip=" $(sed 's/#.*//' "$4" | tr '\n' ' ') "
  [ "$(cd "$1" && ls | grep -v '\.txt$')" = "$(cd "$2" && ls | grep -v '\.txt$')" ] ||
    e2e_error "$3: other files than the one-process run left: $(diff <(ls "$1") <(ls "$2") | grep '^[<>]' | tr '\n' ' ')"
  for f in $(cd "$1" && ls); do
    [ -e "$2/$f" ] || continue
    [[ "$skip" == *" $f "* ]] && continue
    case "$f" in
      *.txt) continue ;;
      *.MidResult) cmp -s <(cut -c15- "$1/$f") <(cut -c15- "$2/$f") ;;
      *.MidResult2) cmp -s <(e2e_checkpoint "$1/$f") <(e2e_checkpoint "$2/$f") ;;
      *) cmp -s "$1/$f" "$2/$f" ;;
    esac
    same=$?
    [ $same -eq 0 ] || e2e_error "$3: $f differs from the one-process run"
  done
}

# The words of a text file replaced by x, so that two files of the same
# layout give the same skeleton whatever their numbers are.
e2e_skeleton() { sed -E 's/[^[:space:]]+/x/g' "$1"; }

# e2e_compare EXPECTED ACTUAL TOLERANCE LOOSE LABEL
e2e_compare() {
  local exp=$1 act=$2 tol=$3 loose=$4 label=$5
  if [ ! -e "$act" ]; then
    e2e_error "$label: $(basename "$act") was not written"
    return
  fi
  if [ -s "$exp" ] && ! grep -qI . "$exp"; then
    cmp -s "$exp" "$act" || e2e_error "$label: $(basename "$act") differs (binary)"
    return
  fi
  # shellcheck disable=SC2086
  if ! numdiff -q -s ' \t\n,' $tol "$exp" "$act" >/dev/null 2>&1; then
    e2e_error "$label: $(basename "$act") differs"
    # shellcheck disable=SC2086
    numdiff -s ' \t\n,' $tol "$exp" "$act" 2>&1 | head -40
  elif [ "$loose" = 0 ] && ! cmp -s <(e2e_skeleton "$exp") <(e2e_skeleton "$act"); then
    e2e_error "$label: $(basename "$act") has another layout"
    diff <(cat -A "$exp") <(cat -A "$act") | head -20
  fi
}

# e2e_pattern PATTERNFILE ACTUAL LABEL: line k of ACTUAL matches line k of
# PATTERNFILE as a whole, for every line of PATTERNFILE.
e2e_pattern() {
  local patterns=$1 act=$2 label=$3 k=0 pattern
  if [ ! -e "$act" ]; then
    e2e_error "$label: $(basename "$act") was not written"
    return
  fi
  local lines=()
  mapfile -t lines < "$act"
  while IFS= read -r pattern; do
    if [ $k -ge ${#lines[@]} ] || ! [[ ${lines[$k]} =~ ^${pattern}$ ]]; then
      e2e_error "$label: line $((k + 1)) of $(basename "$act") does not match"
      echo "  line:    ${lines[$k]:-<none>}"
      echo "  pattern: $pattern"
      return
    fi
    k=$((k + 1))
  done < "$patterns"
}

# e2e_case CASEFOLDER: one case under every launcher of the build.
e2e_case() {
  local case=$1 name np
  name=$(basename "$case")
  local nps=(1)
  if [ "$e2e_mpi" = ON ] && [ ! -e "$case/serial" ]; then nps+=(2 3); fi
  local options="VER:0" status=0 tol="-a 1e-12 -r 1e-9" loose=0
  [ -f "$case/options" ] && options=$(cat "$case/options")
  [ -f "$case/status" ] && status=$(cat "$case/status")
  [ -f "$case/tolerance" ] && tol=$(cat "$case/tolerance")
  [ -e "$case/loose" ] && loose=1
  for np in "${nps[@]}"; do
    local run="$e2e_work/$name.np$np" label="$name (np $np)" rc launch=()
    mkdir -p "$run"
    if [ -f "$case/project.dat" ]; then
      cp "$case/project.dat" "$run/project.dat"
    elif [ -f "$case/simulate" ]; then
      # shellcheck disable=SC2046
      "$e2e_sim" project="$run/project.dat" truth="$run/truth.txt" $(cat "$case/simulate") ||
        { e2e_error "$label: the simulator failed"; continue; }
    else
      e2e_error "$label: no project.dat or simulate"
      continue
    fi
    [ "$np" -gt 1 ] && launch=(mpiexec --oversubscribe -n "$np")
    # shellcheck disable=SC2086
    (cd "$run" && timeout 600 "${launch[@]}" "$e2e_exe" IFN:project.dat $options > stdout.txt 2>&1)
    rc=$?
    if [ $rc -eq 124 ]; then
      e2e_error "$label: no end within 600 s"
    elif [ "$status" = 0 ] && [ $rc -ne 0 ]; then
      e2e_error "$label: exit status $rc"
    elif [ "$status" != 0 ] && [ $rc -eq 0 ]; then
      e2e_error "$label: exit status 0 for a run that must fail"
    fi
    if [ "${VORPEL_E2E_UPDATE:-0}" = 1 ]; then
      if [ "$np" = 1 ] && [ -d "$case/expected" ]; then
        local f
        for f in "$case"/expected/*; do cp "$run/$(basename "$f")" "$f"; done
      fi
      continue
    fi
    if [ "$np" -gt 1 ] && [ "$status" = 0 ]; then
      e2e_samecounts "$e2e_work/$name.np1" "$run" "$label" "$case/countdependent"
    fi
    if [ -d "$case/expected" ]; then
      local f
      for f in "$case"/expected/*; do
        [ -e "$f" ] && e2e_compare "$f" "$run/$(basename "$f")" "$tol" "$loose" "$label"
      done
    fi
    if [ -d "$case/pattern" ]; then
      local q
      for q in "$case"/pattern/*; do
        [ -e "$q" ] && e2e_pattern "$q" "$run/$(basename "$q")" "$label"
      done
    fi
    if [ -f "$case/linecount" ]; then
      local file count
      while read -r file count; do
        [ -n "$file" ] || continue
        if [ ! -e "$run/$file" ]; then
          e2e_error "$label: $file was not written"
        elif [ "$(wc -l < "$run/$file")" -ne "$count" ]; then
          e2e_error "$label: $file has $(wc -l < "$run/$file") lines, not $count"
        fi
      done < "$case/linecount"
    fi
    if [ -f "$case/present" ]; then
      local h
      for h in $(cat "$case/present"); do
        [ -e "$run/$h" ] || e2e_error "$label: $h was not written"
      done
    fi
    if [ -f "$case/check" ]; then
      local report
      if ! report=$(cd "$run" && E2E_NP=$np E2E_SERIAL="$e2e_work/$name.np1" E2E_LIB="$e2e_lib" \
        bash "$(cd "$case" && pwd)/check" 2>&1); then
        e2e_error "$label: check failed"
        echo "$report" | head -40
      fi
    fi
    if [ -f "$case/absent" ]; then
      local g
      for g in $(cat "$case/absent"); do
        [ -e "$run/$g" ] && e2e_error "$label: $g was left"
      done
    fi
    [ $e2e_fail -ne 0 ] && { echo "--- standard output of $label:"; head -50 "$run/stdout.txt"; }
  done
}
