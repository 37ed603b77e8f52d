#!/usr/bin/env bash
# Time per move of the search, computing and waiting at the collectives, per
# process: runs vorpel2p on a project under mpiexec at each process count with
# the preload library of bench/mpiwait.cpp, reads the time every process has
# spent inside the collectives when the search passes move `from` and again
# at move `to` (from the console's progress lines), then stops the run.
#
#   bench/mpiwait.sh BUILD PROJECT [procs="1 2 4"] [from=2000] [to=10000]
#
# BUILD is an MPI build folder with vorpel2p; PROJECT a project file (for
# instance one that bench/mpiscale.sh generated). Prints per process count
# and process: moves per second, and per move the microseconds spent
# computing and waiting at the collectives. Folders are kept under
# ${MPIWAIT_WORK:-/tmp/mpiwait.$USER}.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || {
  echo "usage: $0 BUILD PROJECT [procs=\"1 2 4\"] [from=2000] [to=10000]" >&2
  exit 2
}
build=$(cd "$1" && pwd)
project=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
procs="1 2 4"
from=2000
to=10000
for a in "$@"; do
  case $a in
  procs=*) procs=${a#procs=} ;;
  from=*) from=${a#from=} ;;
  to=*) to=${a#to=} ;;
  *) echo "unknown argument $a" >&2 && exit 2 ;;
  esac
done
work=${MPIWAIT_WORK:-/tmp/mpiwait.${USER:-user}}
mkdir -p "$work"
mpicxx -O2 -shared -fPIC "$here/mpiwait.cpp" -o "$work/mpiwait.so"

# The last move number of the console's progress lines.
lastmove() {
  grep -a -o 'Itr=[0-9]*' "$1" 2>/dev/null | tail -n 1 | cut -d= -f2 || true
}

printf '%-6s %-5s %10s %14s %14s %8s\n' procs rank moves/s compute_us wait_us calls/mv
for np in $procs; do
  run=$work/n$np
  rm -rf "$run" && mkdir -p "$run/wait" "$run/at1" "$run/at2" && cp "$project" "$run/project.dat"
  (cd "$run" && exec mpiexec -n "$np" -x LD_PRELOAD="$work/mpiwait.so" -x MPIWAIT_DIR="$run/wait" \
    "$build/vorpel2p" IFN:project.dat >out.txt 2>&1) &
  job=$!
  t1=
  m1=
  while kill -0 "$job" 2>/dev/null; do
    sleep 0.2
    m=$(lastmove "$run/out.txt")
    [ -n "$m" ] || continue
    if [ -z "$t1" ] && [ "$m" -ge "$from" ]; then
      t1=$EPOCHREALTIME m1=$m
      cp "$run"/wait/wait.* "$run/at1/"
    elif [ -n "$t1" ] && [ "$m" -ge "$to" ]; then
      t2=$EPOCHREALTIME m2=$m
      cp "$run"/wait/wait.* "$run/at2/"
      kill "$job" 2>/dev/null || true
      break
    fi
  done
  wait "$job" 2>/dev/null || true
  [ -n "${t2:-}" ] || {
    echo "n=$np: the search did not reach move $to" >&2
    continue
  }
  for ((r = 0; r < np; r++)); do
    # Per process: the share of its time inside the collectives between the
    # two readings, applied to the time per move of the console.
    read -r e1 i1 c1 <"$run/at1/wait.$r"
    read -r e2 i2 c2 <"$run/at2/wait.$r"
    awk -v np="$np" -v r="$r" -v t1="$t1" -v t2="$t2" -v m1="$m1" -v m2="$m2" \
      -v e1="$e1" -v e2="$e2" -v i1="$i1" -v i2="$i2" -v c1="$c1" -v c2="$c2" 'BEGIN {
        per = (t2 - t1) / (m2 - m1) * 1e6
        share = (e2 > e1) ? (i2 - i1) / (e2 - e1) : 0
        calls = (e2 > e1) ? (c2 - c1) / ((m2 - m1) * (e2 - e1) / (t2 - t1)) : 0
        printf "%-6s %-5s %10.0f %14.1f %14.1f %8.1f\n", np, r, (m2 - m1) / (t2 - t1), per * (1 - share), per * share, calls
      }'
  done
  t1= t2= m1= m2=
done
