#!/usr/bin/env bash
# Runs two builds of vorpel2p side by side on the example project and on the
# projects of the end-to-end cases (tests/e2e/cases), serially and under
# mpiexec with 2 processes, and compares every file each pair of runs leaves,
# byte for byte. Only the date and time that open each progress record
# (.MidResult) and the date, time and CPU minutes of the checkpoint
# (.MidResult2) are masked, and the screen output (*.txt) is left out.
#
#   bench/samefiles.sh BASEBUILD NEWBUILD [CASE...]
#
# BASEBUILD and NEWBUILD are MPI build folders (vorpel2p and
# tests/tools/vorpel_simulate inside); with no CASE every case and the
# example run. Prints one line per case and process count, and the files that
# differ; exits non-zero when any file differs.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
base=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sim=$(find "$base" -name vorpel_simulate -type f -perm -u+x | head -1)

cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  cases=(example)
  for c in "$root"/tests/e2e/cases/*/; do cases+=("$(basename "$c")"); done
fi

# The checkpoint without its start date, start time and CPU minutes.
checkpoint() { awk -F, 'NF == 9 { NF = 6 } { print }' OFS=, "$1"; }

# project CASE DIR: the case's project file in DIR; prints its options.
project() {
  local c=$1 dir=$2
  if [ "$c" = example ]; then
    cp "$root"/examples/* "$dir"/
    echo "IFN:example.dat VER:0"
    return
  fi
  local folder="$root/tests/e2e/cases/$c"
  if [ -f "$folder/project.dat" ]; then
    cp "$folder/project.dat" "$dir/project.dat"
  else
    # shellcheck disable=SC2046
    "$sim" project="$dir/project.dat" truth="$dir/truth.txt" $(cat "$folder/simulate") >/dev/null
  fi
  if [ -f "$folder/options" ]; then echo "IFN:project.dat $(cat "$folder/options")"; else echo "IFN:project.dat VER:0"; fi
}

status=0
for c in "${cases[@]}"; do
  for np in 1 2; do
    launch=()
    [ "$np" -gt 1 ] && launch=(mpiexec --oversubscribe -n "$np")
    for side in base new; do
      dir="$work/$c.np$np.$side"
      mkdir -p "$dir"
      options=$(project "$c" "$dir")
      exe=$base/vorpel2p
      [ "$side" = new ] && exe=$new/vorpel2p
      # shellcheck disable=SC2086
      (cd "$dir" && timeout 900 "${launch[@]}" "$exe" $options >stdout.txt 2>&1)
    done
    a="$work/$c.np$np.base" b="$work/$c.np$np.new" differ=""
    [ "$(cd "$a" && ls)" = "$(cd "$b" && ls)" ] || differ+=" (file lists)"
    for f in $(cd "$a" && ls); do
      [ -e "$b/$f" ] || continue
      case "$f" in
        *.txt) continue ;;
        *.MidResult) cmp -s <(cut -c15- "$a/$f") <(cut -c15- "$b/$f") ;;
        *.MidResult2) cmp -s <(checkpoint "$a/$f") <(checkpoint "$b/$f") ;;
        *) cmp -s "$a/$f" "$b/$f" ;;
      esac || differ+=" $f"
    done
    count=$(cd "$a" && ls | grep -vc '\.txt$')
    if [ -n "$differ" ]; then
      echo "$c np $np: $count files, differ:$differ"
      status=1
    else
      echo "$c np $np: $count files, same"
    fi
  done
done
exit $status
