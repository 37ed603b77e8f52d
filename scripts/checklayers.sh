#!/usr/bin/env bash
# Checks that the program's folders form layers: a file includes headers of its
# own folder and of lower layers only. Prints every include of a higher layer
# as "file -> folder" and exits 1 when there is any.
#
# Layers, lowest first: control; prep, launcher; likelihood; config; anneal,
# pairwise; results. The run sequence and main in control/ start the stages
# and so may include every folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

declare -A rank=([control]=0 [prep]=1 [launcher]=1 [likelihood]=2 [config]=3 [anneal]=4 [pairwise]=4 [results]=5)
declare -A starters=([control/runsequence.cpp]=1 [control/main.cpp]=1)

pattern='^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"/]+)/'
found=$(
  grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' --include='*.cpp' --include='*.hpp' \
    --include='*.h' "${!rank[@]}" |
    while IFS= read -r line; do
      [[ $line =~ $pattern ]] || continue
      file=${BASH_REMATCH[1]} target=${BASH_REMATCH[2]}
      [[ -n ${starters[$file]:-} || -z ${rank[$target]:-} ]] && continue
      if ((rank[$target] > rank[${file%%/*}])); then echo "$file -> $target"; fi
    done | sort -u
)
if [[ -n $found ]]; then
  echo "$found"
  echo "checklayers: $(wc -l <<<"$found") include(s) of a higher layer" >&2
  exit 1
fi
