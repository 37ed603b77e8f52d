#!/usr/bin/env bash
# Whole-run timing on generated half-sib projects: simulates the projects with
# vorpel_simulate, runs vorpel2p serially on each and prints the wall and CPU
# times. With two build folders it runs them side by side on the same project
# (the same seed) and checks that both leave the same result files, times aside.
#
#   bench/wholerun.sh BUILD [BUILD2] [length=L] [projects="hs100 hs100cand hs200"]
#
# Projects: hs100 (100 offspring in half-sib families, 12 loci of 8 alleles,
# 1 % errors, no candidates), hs100cand (the same with half the parents as
# candidates), hs200 (200 offspring). length= sets the run length (item 16;
# default 1). Folders are kept under ${WHOLERUN_DIR:-/tmp/wholerun.$USER}.
# BUILD is a build folder with vorpel2p and tests/vorpel_simulate.
set -euo pipefail
builds=()
length=1
projects="hs100 hs100cand hs200"
for a in "$@"; do
  case $a in
  length=*) length=${a#length=} ;;
  projects=*) projects=${a#projects=} ;;
  *) builds+=("$(cd "$a" && pwd)") ;;
  esac
done
[ ${#builds[@]} -ge 1 ] || {
  echo "usage: $0 BUILD [BUILD2] [length=L] [projects=...]" >&2
  exit 2
}
work=${WHOLERUN_DIR:-/tmp/wholerun.${USER:-user}}
mkdir -p "$work"

settings() {
  local common="seed=53 famsize=4 loci=12 alleles=8 error=0.01 missing=0.02 length=$length output=run"
  case $1 in
  hs100) echo "$common families=25 fathers=10 mothers=10" ;;
  hs100cand) echo "$common families=25 fathers=10 mothers=10 candfathers=0.5 candmothers=0.5" ;;
  hs200) echo "$common families=50 fathers=20 mothers=20" ;;
  *) echo "unknown project $1" >&2 && exit 2 ;;
  esac
}

# A result file with the run's dates and times blanked: the first two columns
# of the progress records (.MidResult) and the date, clock time and elapsed
# time of the phase records (.MidResult2); other files as they are.
normalised() {
  case $1 in
  *.MidResult) cut -c16- "$1" ;;
  *.MidResult2) awk -F, 'NF >= 9 { $7 = $8 = $9 = "" } { print }' OFS=, "$1" ;;
  *) cat "$1" ;;
  esac
}

for p in $projects; do
  # shellcheck disable=SC2046
  "${builds[0]}/tests/vorpel_simulate" project="$work/$p.dat" truth="$work/$p.truth" $(settings "$p") name="$p"
  # The builds run side by side, so that they share the machine's load.
  for k in "${!builds[@]}"; do
    run=$work/$p.run$k
    rm -rf "$run" && mkdir -p "$run" && cp "$work/$p.dat" "$run/project.dat"
    (cd "$run" && /usr/bin/time -f "%e %U %S" -o time.txt "${builds[$k]}/vorpel2p" IFN:project.dat VER:0 >/dev/null) &
  done
  wait
  for k in "${!builds[@]}"; do
    read -r wall user sys <"$work/$p.run$k/time.txt"
    printf '%-10s %-40s wall %8.1f s  cpu %8.1f s\n' "$p" "${builds[$k]}" "$wall" "$(echo "$user + $sys" | bc)"
  done
  if [ ${#builds[@]} -ge 2 ]; then
    same=yes
    for f in "$work/$p.run0"/*; do
      b=$(basename "$f")
      case $b in project.dat | time.txt) continue ;; esac
      if ! cmp -s <(normalised "$f") <(normalised "$work/$p.run1/$b"); then
        echo "  $b differs"
        same=no
      fi
    done
    echo "  $p: result files identical apart from times: $same"
  fi
done
