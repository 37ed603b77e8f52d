#!/usr/bin/env bash
# Recovery of a simulated pedigree by the whole program (one process): 40
# offspring in 6 full-sib families of 3 fathers and 4 mothers, 20 loci of 8
# equal alleles, no genotyping errors, method 1, one run of length 1. The best
# configuration is the true pedigree up to relabelling (and, without
# candidates, up to exchanging the sexes, which the data cannot tell apart);
# with sampled candidates every offspring is assigned its true parents. Also
# with both sexes monogamous. The archive is sorted, headed by the best
# configuration, and holds only configurations within 10 of it.
set -u
exe=$1; sim=$4
top=$(mktemp -d); trap 'rm -rf "$top"' EXIT
fail=0
common="families=6 famsize=6.67 famdist=poisson loci=20 alleles=8 freq=equal method=1 length=1"
# Seeds whose draws give exactly 40 offspring of 3 fathers and 4 mothers.
cases=(
  "polygamous:seed=74 fathers=3 mothers=4"
  "polygamous2:seed=108 fathers=3 mothers=4"
  "monogamous:seed=320 maxmatings=1,1"
  "candidates:seed=74 fathers=3 mothers=4 candfathers=1 candmothers=1"
)
for c in "${cases[@]}"; do
  name=${c%%:*}; settings=${c#*:}
  mkdir "$top/$name"; cd "$top/$name"
  # shellcheck disable=SC2086
  "$sim" project=project.dat truth=truth.txt output=sim $common $settings > sim.out 2>&1 || { echo "FAILED: simulate $name"; fail=1; continue; }
  "$exe" IFN:project.dat VER:0 > run.out 2>&1 || { echo "FAILED: run $name"; cat run.out; fail=1; continue; }
  if ! python3 - "$name" <<'PY'
import sys
name = sys.argv[1]
cands = name == "candidates"
truth = [l.split() for l in open("truth.txt") if l.startswith("O")]
best = [l.split() for l in open("sim.BestConfig").readlines()[1:] if l.strip()]
assert len(truth) == 40 and len(best) == 40, "40 offspring"
def groups(rows, k):
    d = {}
    for r in rows:
        d.setdefault(r[k], set()).add(r[0])
    return sorted(sorted(g) for g in d.values())
tf, tm, bf, bm = groups(truth, 1), groups(truth, 2), groups(best, 1), groups(best, 2)
ok = (tf, tm) == (bf, bm) or (not cands and (tf, tm) == (bm, bf))
if not ok:
    print("best configuration is not the true pedigree")
    print(" fathers: truth only", [g for g in tf if g not in bf], "best only", [g for g in bf if g not in tf])
    print(" mothers: truth only", [g for g in tm if g not in bm], "best only", [g for g in bm if g not in tm])
    sys.exit(1)
if cands:
    t = {r[0]: (r[1], r[2]) for r in truth}
    wrong = [b[0] for b in best if (b[1], b[2]) != t[b[0]]]
    if wrong:
        print("offspring not assigned their true parents:", wrong)
        sys.exit(1)
# Archive: records in descending order, the first equal to the best, all within 10 of it.
records, cur = [], None
for line in open("sim.ConfigArchive"):
    f = line.strip().split(",")
    if f[0] == "Config#":
        cur = (float(f[3]), [])
        records.append(cur)
    elif cur is not None and f[0].startswith("O") and f[0] != "OffspringID":
        cur[1].append(f)
assert records, "empty archive"
logls = [r[0] for r in records]
if logls != sorted(logls, reverse=True) or logls[0] - logls[-1] > 10.0:
    print("archive not sorted or not within 10 of the best:", logls)
    sys.exit(1)
first = records[0][1]
if (groups(first, 1), groups(first, 2)) != (bf, bm):
    print("the archive is not headed by the best configuration")
    sys.exit(1)
PY
  then
    echo "FAILED: $name"; fail=1
  fi
done
exit $fail
