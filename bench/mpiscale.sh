#!/usr/bin/env bash
# Scaling of a whole run over MPI processes: simulates projects with
# vorpel_simulate, runs vorpel2p on each serially (one process, no mpiexec)
# and under mpiexec at the listed process counts, and prints the wall time of
# each stage, read from the time at which the program's own stage lines
# reach its console:
#   pairwise  "Opening & reading data input file" to the start of the search
#             (data reading, the pairwise analysis and the pair matrices)
#   search    "Computing likelihood of initial config" to
#             "Preparing & outputing results..."
#   results   from there to "Output to file"; of it, the sib dyad files
#             (dyad) and the parentage files (parent) apart
#   mpi       the start of the process group before the first line and its
#             end after the last (not a stage of the program)
# Each run's folder keeps its console, every line stamped (console.txt), for
# the time of each temperature (bench/mpitemper.sh).
# With two build folders each run is made with both, one after the other, on
# the same project, and the two leave the same result files (checked; the
# effective-size file aside, its confidence limits are simulated).
#
#   bench/mpiscale.sh BUILD [BUILD2] [procs="1 2 4 8"] [projects="o200 o500"]
#                     [length=1] [search=whole|once] [searchnp=N] [keep=1]
#
# Projects: o200 and o500, 200 and 500 offspring in full-sib families of 4
# with 20 and 50 fathers and mothers (half sibs), 20 loci of 10 alleles, 1 %
# errors, 2 % missing genotypes, a third of the parents as candidates.
# length= sets the run length (item 16, 0..4); search=once is the short
# switch: each project's search runs once (BUILD, on searchnp processes, by
# default the largest count of the list) and every timed run starts from its
# finished checkpoint (RCS:1), running the pairwise stage again and the
# result stage, so the table has the pairwise and result stages at every
# count and the search of that one run; keep=1 starts from the search of an
# earlier call (same folder and settings) instead. Folders are kept under ${MPISCALE_DIR:-/tmp/mpiscale.$USER}.
# BUILD is an MPI build folder with vorpel2p and tests/vorpel_simulate.
set -euo pipefail
builds=()
length=1
procs="1 2 4 8"
projects="o200 o500"
search=whole
searchnp=
keep=0
for a in "$@"; do
  case $a in
  length=*) length=${a#length=} ;;
  procs=*) procs=${a#procs=} ;;
  projects=*) projects=${a#projects=} ;;
  searchnp=*) searchnp=${a#searchnp=} ;;
  keep=*) keep=${a#keep=} ;;
  search=*) search=${a#search=} ;;
  *) builds+=("$(cd "$a" && pwd)") ;;
  esac
done
[ ${#builds[@]} -ge 1 ] && [[ $search == whole || $search == once ]] || {
  echo "usage: $0 BUILD [BUILD2] [procs=\"1 2 4 8\"] [projects=\"o200 o500\"] [length=L] [search=whole|once]" >&2
  exit 2
}
work=${MPISCALE_DIR:-/tmp/mpiscale.${USER:-user}}
mkdir -p "$work"

settings() {
  local common="seed=54 famsize=4 famdist=fixed loci=20 alleles=10 error=0.01 missing=0.02"
  common+=" candfathers=0.3333 candmothers=0.3333 length=$length output=run"
  case $1 in
  o200) echo "$common families=50 fathers=20 mothers=20" ;;
  o500) echo "$common families=125 fathers=50 mothers=50" ;;
  *) echo "unknown project $1" >&2 && exit 2 ;;
  esac
}

# Runs vorpel2p on np processes in folder $1 with the options that follow;
# writes to stamps.txt the time (seconds since the start) at which each stage
# line reached the console, a letter per line, and the end of the processes.
timedrun() {
  local dir=$1 np=$2 build=$3
  shift 3
  local launch=("$build/vorpel2p")
  [ "$np" -gt 1 ] && launch=(mpiexec -n "$np" "$build/vorpel2p")
  (
    cd "$dir"
    local t0=$EPOCHREALTIME seen=
    "${launch[@]}" IFN:project.dat "$@" 2>&1 | while IFS= read -r line; do
      echo "$EPOCHREALTIME $line" >>console.txt
      local m=
      case $line in
      *"Opening & reading data input file"*) m=B ;;
      *"Computing likelihood of initial config"*) [[ $seen == *S* || $seen == *R* ]] || m=S ;;
      *"Preparing & outputing results..."*) m=R ;;
      *"Computing sib dyad probabilities..."*) m=D ;;
      *"Computing parent-offspring dyad probabilities..."*) m=Q ;;
      *"Inferring genotypes and allele frequencies..."*) m=G ;;
      *"Output to file : "*) m=Z ;;
      esac
      if [ -n "$m" ]; then
        seen+=$m
        echo "$m $EPOCHREALTIME"
      fi
    done >stamps.raw
    echo "E $EPOCHREALTIME" >>stamps.raw
    awk -v t0="$t0" '{ print $1, $2 - t0 }' stamps.raw >stamps.txt
  )
}

# Stage times of a run from its stamps: pairwise search results dyad parent mpi.
stages() {
  awk '{ t[$1] = $2 }
    END {
      s = ("S" in t) ? t["S"] : t["R"]
      search = ("S" in t) ? t["R"] - t["S"] : 0
      g = ("G" in t) ? t["G"] : t["Z"]
      dyad = ("D" in t) ? (("Q" in t) ? t["Q"] : g) - t["D"] : 0
      parent = ("Q" in t) ? g - t["Q"] : 0
      printf "%9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", s - t["B"], search, t["Z"] - t["R"], dyad, parent, t["B"] + t["E"] - t["Z"]
    }' "$1"
}

printf '%-6s %-5s %-40s %9s %9s %9s %9s %9s %9s\n' project procs build pairwise search results dyad parent mpi
for p in $projects; do
  # shellcheck disable=SC2046
  "${builds[0]}/tests/vorpel_simulate" project="$work/$p.dat" truth="$work/$p.truth" $(settings "$p") name="$p" >/dev/null
  if [ "$search" = once ]; then
    # The one search: its folder, with the checkpoint and archive it leaves,
    # is the start of every timed run.
    top=${searchnp:-1}
    [ -n "$searchnp" ] || for np in $procs; do [ "$np" -gt "$top" ] && top=$np; done
    base=$work/$p.search
    if [ "$keep" != 1 ] || ! cmp -s "$work/$p.dat" "$base/project.dat" || ! grep -q '^Z' "$base/stamps.txt"; then
      rm -rf "$base" && mkdir -p "$base" && cp "$work/$p.dat" "$base/project.dat"
      timedrun "$base" "$top" "${builds[0]}"
    fi
    printf '%-6s %-5s %-40s %s\n' "$p" "$top" "${builds[0]} (the search)" "$(stages "$base/stamps.txt")"
  fi
  for np in $procs; do
    for k in "${!builds[@]}"; do
      run=$work/$p.n$np.b$k
      rm -rf "$run"
      if [ "$search" = once ]; then
        cp -r "$base" "$run"
        # The pairwise stage runs again when its result file is missing.
        rm -f "$run/run.MidResult6" "$run"/stamps.*
        timedrun "$run" "$np" "${builds[$k]}" RCS:1
      else
        mkdir -p "$run" && cp "$work/$p.dat" "$run/project.dat"
        timedrun "$run" "$np" "${builds[$k]}"
      fi
      printf '%-6s %-5s %-40s %s\n' "$p" "$np" "${builds[$k]}" "$(stages "$run/stamps.txt")"
    done
    if [ ${#builds[@]} -ge 2 ]; then
      same=yes
      for f in "$work/$p.n$np.b0"/run.*; do
        b=$(basename "$f")
        case $b in run.Ne | run.MidResult | run.MidResult2) continue ;; esac
        if ! cmp -s "$f" "$work/$p.n$np.b1/$b"; then
          echo "  $b differs"
          same=no
        fi
      done
      echo "  $p at $np: result files of the two builds identical (times and .Ne aside): $same"
    fi
  done
done
