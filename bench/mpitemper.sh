#!/usr/bin/env bash
# Seconds of the search spent in each temperature, from the stamped consoles
# that bench/mpiscale.sh keeps (console.txt in each run's folder), and the
# speed-up of each further run against the first, temperature by
# temperature. A temperature ends at its last progress line (one every 1000
# moves), so each figure is good to the time of 1000 moves; a run stopped
# early shows the temperatures it finished (its last one partly).
#
#   bench/mpitemper.sh REFRUN RUN...      (folders of bench/mpiscale.sh runs)
set -euo pipefail
[ $# -ge 1 ] || {
  echo "usage: $0 REFRUN RUN..." >&2
  exit 2
}
# "run-temperature seconds moves" per temperature of one console.
pertemp() {
  grep -a "Tmr=" "$1/console.txt" | sed -E 's/^([0-9.]+) Run=([0-9]+), Tmr=([0-9]+), Itr=([0-9]+).*/\1 \2 \3 \4/' | awk '
    NR == 1 { t0 = $1 }
    { k = $2 "-" $3; if (!(k in last)) order[++n] = k; last[k] = $1; moves[k] = $4 }
    END { prev = t0; for (i = 1; i <= n; i++) { k = order[i]; printf "%s %.2f %d\n", k, last[k] - prev, moves[k]; prev = last[k] } }'
}
# A run's label: the last two parts of its folder's path.
label() { echo "$(basename "$(dirname "$1")")/$(basename "$1")"; }
hdr="temperature moves $(label "$1")"
tables=()
for r in "$@"; do
  f=$(mktemp)
  pertemp "$r" >"$f"
  tables+=("$f")
  [ "$r" = "$1" ] || hdr+=" $(label "$r") speed-up"
done
echo "$hdr"
awk -v nruns=$# '
  FNR == 1 { run++ }
  { sec[run, $1] = $2; if (run == 1) { order[++n] = $1; moves[$1] = $3 } }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]
      line = sprintf("%-11s %7d %9.1f", k, moves[k], sec[1, k])
      for (r = 2; r <= nruns; r++)
        line = line (((r, k) in sec) ? sprintf(" %9.1f %8.2f", sec[r, k], sec[1, k] / sec[r, k]) : sprintf(" %9s %8s", "-", "-"))
      print line
    }
  }' "${tables[@]}"
rm -f "${tables[@]}"
