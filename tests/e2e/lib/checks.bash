# Checks of result files whose values depend on the search path, for the
# `check` scripts of the cases (see harness.bash): the files' layout, the
# ranges of their values, their agreement with the archive they summarise,
# and, against the one-process run, the parts that do not depend on the search.
# A check script runs in the run's folder; E2E_NP is the number of processes,
# E2E_SERIAL the folder of the one-process run of the same case.

chk_fail=0

chk_error() {
  echo "CHECK FAILED: $*"
  chk_fail=1
}

# chk_done: the exit status of a check script.
chk_done() { exit $chk_fail; }

# chk_header FILE TEXT: the first line of FILE is TEXT.
chk_header() {
  [ -e "$1" ] || { chk_error "$1 was not written"; return 1; }
  local first
  first=$(head -n 1 "$1")
  [ "$first" = "$2" ] || chk_error "$1: header '$first', expected '$2'"
}

# chk_same_as_serial FILE [FIELDS]: FILE (or its comma-separated FIELDS, as cut
# -f takes them) as the one-process run wrote it.
chk_same_as_serial() {
  [ "${E2E_NP:-1}" = 1 ] && return 0
  local mine=$1 theirs="$E2E_SERIAL/$1"
  if [ -n "${2:-}" ]; then
    cmp -s <(cut -d, -f"$2" "$mine") <(cut -d, -f"$2" "$theirs") ||
      chk_error "$mine: fields $2 differ from the one-process run"
  else
    cmp -s "$mine" "$theirs" || chk_error "$mine: differs from the one-process run"
  fi
}

# Offspring IDs of the true pedigree (truth.txt of the simulator) with ploidy 1.
chk_haploids() { awk '!/^#/ && NF >= 4 && $4 == 1 && $2 == "*" { print $1 }' truth.txt; }

# chk_errorrate FILE LOCI DROPOUT ERROR TOLERANCE: the marker error-rate
# estimates: header, one line per estimated locus (LOCI, 0 for error-free
# data), the given rates as start values,
# every estimate within its interval, and the mean estimates within TOLERANCE
# of the rates the data were simulated with.
chk_errorrate() {
  chk_header "$1" "MarkerID,StartDropRate,DropRateEst,DropRateCI95LB,DropRateCI95UB,StartOtherErrorRate,OtherErrorRateEst,OtherErrorRateCI95LB,OtherErrorRateCI95UB" ||
    return
  awk -F, -v loci="$2" -v drop="$3" -v err="$4" -v tol="$5" -v f="$1" '
    function bad(what) { print "CHECK FAILED: " f " line " NR ": " what; failed = 1 }
    function abs(x) { return x < 0 ? -x : x }
    NR == 1 { next }
    {
      if (NF != 9) { bad("fields " NF); next }
      for (k = 2; k <= 9; ++k) if ($k !~ /^[01]\.[0-9][0-9][0-9][0-9]$/) bad("value " $k)
      if ($2 + 0 != drop || $6 + 0 != err) bad("start rates " $2 ", " $6)
      if (!($4 <= $3 && $3 <= $5)) bad("dropout outside its interval")
      if (!($8 <= $7 && $7 <= $9)) bad("other error outside its interval")
      sd += $3; se += $7; ++n
    }
    END {
      if (n != loci) bad(n " loci, expected " loci)
      else if (n > 0) {
        md = sd / n
        me = se / n
        if (abs(md - drop) > tol || abs(me - err) > tol) bad("mean estimates " md ", " me)
      }
      exit failed
    }' "$1" || chk_fail=1
  # The markers and their given rates do not depend on the search.
  chk_same_as_serial "$1" 1,2,6
}

# chk_ne FILE TITLE...: the effective size estimates: the sections with the
# given titles in order, each framed by lines of 100 hyphens, values in their
# fields and ranges (Ne within its interval, alpha in [-1, 1]); the
# heterozygote-excess section (offspring genotypes only) as in the
# one-process run.
chk_ne() {
  local f=$1
  shift
  [ -e "$f" ] || { chk_error "$f was not written"; return; }
  local titles
  titles=$(grep '^Estimates by' "$f")
  [ "$titles" = "$(printf '%s\n' "$@")" ] || chk_error "$f: titles '$titles'"
  awk -v f="$f" '
    function bad(what) { print "CHECK FAILED: " f " line " NR ": " what; failed = 1 }
    function range() {
      if (have && !(lo <= ne && ne <= hi)) bad("Ne " ne " outside (" lo ", " hi ")")
      have = 0
    }
    /^-+$/ { if (length($0) != 100) bad("hyphen line of " length($0)); range(); next }
    /^Estimates by / || /^$/ { next }
    {
      if (length($0) != 23 || $0 !~ /^(Alpha   |Ne      |CI95\(L\) |CI95\(U\) |Ne\(Het\) )= +-?[0-9.]+$/) { bad("line " $0); next }
      x = $NF + 0
      if ($1 == "Alpha" && (x < -1 || x > 1 || $NF !~ /\.[0-9][0-9]$/)) bad("alpha " $NF)
      if ($1 == "Ne" || $1 == "Ne(Het)") { ne = x; have = 1; if ($NF !~ /^[0-9]+$/) bad("Ne " $NF) }
      if ($1 == "CI95(L)") lo = x
      if ($1 == "CI95(U)") hi = x
    }
    END { range(); exit failed }' "$f" || chk_fail=1
  if [ "${E2E_NP:-1}" != 1 ]; then
    cmp -s <(sed -n '/heterozygote excess/,$p' "$f") <(sed -n '/heterozygote excess/,$p' "$E2E_SERIAL/$f") ||
      chk_error "$f: the heterozygote-excess estimate differs from the one-process run"
  fi
}

# chk_configarchive FILE: the archived configurations: numbered records with
# log likelihoods in their exponent form that never increase, every record
# listing the same offspring, clusters numbered by first appearance, and the
# father of a haploid offspring written "*-".
chk_configarchive() {
  chk_header "$1" "Archived Configurations with corresponding log likelihood" || return
  awk -F, -v f="$1" -v haploids="$(chk_haploids | tr '\n' ' ')" '
    function bad(what) { if (++nbad <= 10) print "CHECK FAILED: " f " line " NR ": " what; failed = 1 }
    BEGIN { split(haploids, h, " "); for (k in h) hap[h[k]] = 1 }
    NR == 1 { next }
    /^Config#/ {
      if ($0 !~ /^Config#,[0-9]+,LogLikelihood,-?[0-9]\.[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]E[+-][0-9][0-9]$/) bad("record line " $0)
      if ($2 != r + 1) bad("record " $2 " after " r)
      if (r > 0 && $4 + 0 > ll) bad("log likelihood rises to " $4)
      if (r == 1) first = n
      else if (r > 1 && n != first) bad("record " r " lists " n " offspring")
      r = $2; ll = $4 + 0; n = 0; top = 0; delete seen
      getline
      if ($0 != "OffspringID,FatherID,MotherID,ClusterIndex") bad("column line " $0)
      next
    }
    {
      ++n
      if (NF != 4 || $2 == "" || $3 == "") { bad("offspring line " $0); next }
      if (r == 1) order[n] = $1
      else if (order[n] != $1) bad("offspring " $1 " in place of " order[n])
      if (($1 in hap) != ($2 == "*-")) bad("father of " $1 ": " $2)
      if (!($4 in seen)) { if ($4 != top + 1) bad("cluster " $4 " after " top); seen[$4] = 1; top = $4 }
    }
    END {
      if (r == 0) bad("no record")
      if (r > 1 && n != first) bad("last record lists " n " offspring")
      exit failed
    }' "$1" || chk_fail=1
}

# Recounts, from an archive listing, the weighted share of the records in
# which each offspring has each pair of parents (unsampled fathers "*",
# unsampled mothers "#"; haploid offspring left out), as "ID,dad,mum,share"
# sorted, shares of 0.01 and above.
chk_recount_pairs() {
  awk -F, '
    FNR == 1 { next }
    /^Config#/ { ll[++r] = $4 + 0; next }
    /^OffspringID/ { next }
    $2 != "*-" {
      d = $2
      m = $3
      if (d ~ /^\*/) d = "*"
      if (m ~ /^#/) m = "#"
      k = $1 "," d "," m
      has[r, k] = 1
      keys[k] = 1
    }
    END {
      for (i = 1; i <= r; ++i) { w[i] = exp(ll[i] - ll[1]); W += w[i] }
      for (k in keys) {
        s = 0
        for (i = 1; i <= r; ++i) if ((i, k) in has) s += w[i]
        x = s / W
        if (x >= 0.00995) printf "%s,%7.4f\n", k, x
      }
    }' "$1" | sort
}

# chk_parentpair ARCHIVE FILE: the parent pairs: header, the shares of each
# offspring sorted and summing to at most 1, none below 0.01, no haploid
# offspring, and every share as recounted from the archive.
chk_parentpair() {
  chk_header "$2" "OffspringID,InferredDad,InferredMum,Probability" || return
  awk -F, -v f="$2" -v haploids="$(chk_haploids | tr '\n' ' ')" '
    function bad(what) { if (++nbad <= 10) print "CHECK FAILED: " f " line " NR ": " what; failed = 1 }
    BEGIN { split(haploids, h, " "); for (k in h) hap[h[k]] = 1 }
    NR == 1 { next }
    {
      if (NF != 4 || $4 !~ /^ [01]\.[0-9][0-9][0-9][0-9]$/) { bad($0); next }
      if ($1 in hap) bad("haploid offspring " $1)
      if ($4 + 0 < 0.01) bad("share below 0.01")
      if ($1 == last && $4 + 0 > prev) bad("shares not sorted")
      sum[$1] += $4
      last = $1; prev = $4 + 0
    }
    END {
      for (o in sum) if (sum[o] > 1.0005) bad("shares of " o " sum to " sum[o])
      exit failed
    }' "$2" || chk_fail=1
  # numdiff reads files, not pipes.
  chk_recount_pairs "$1" >recount.txt
  tail -n +2 "$2" | sort >listed.txt
  if ! numdiff -q -a 2e-4 -s ' \t\n,' recount.txt listed.txt >/dev/null 2>&1; then
    chk_error "$2: shares differ from the recount of $1"
    diff recount.txt listed.txt | head -10
  fi
  rm -f recount.txt listed.txt
}

# chk_selfer ARCHIVE FILE: the selfing shares: header, one line per offspring
# in archive order, each the weighted share of the records in which the
# offspring's two parents are the same individual.
chk_selfer() {
  chk_header "$2" "OffspringID,Probability" || return
  awk -F, '
    FNR == 1 { next }
    /^Config#/ { ll[++r] = $4 + 0; next }
    /^OffspringID/ { next }
    {
      if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
      if ($2 == $3) self[r, $1] = 1
    }
    END {
      for (i = 1; i <= r; ++i) { w[i] = exp(ll[i] - ll[1]); W += w[i] }
      for (k = 1; k <= n; ++k) {
        s = 0
        for (i = 1; i <= r; ++i) if ((i, order[k]) in self) s += w[i]
        x = s / W
        printf "%s,%6.3f\n", order[k], x
      }
    }' "$1" >recount.txt
  tail -n +2 "$2" >listed.txt
  numdiff -q -a 1.5e-3 -s ' \t\n,' recount.txt listed.txt >/dev/null 2>&1 ||
    chk_error "$2: shares differ from the recount of $1"
  rm -f recount.txt listed.txt
  grep -qvE '^[^,]+, [01]\.[0-9]{3}$' <(tail -n +2 "$2") && chk_error "$2: a line out of its format"
}

# chk_distribution FILE COLUMNS: the distributions of family counts and
# sizes: the 153-character header, rows numbered 1, 2, ... in their fields
# (I6 and seven F21.4), and each of the given columns (1..7) summing to 1.
chk_distribution() {
  local header="Number"
  for h in "Fre(#PaternalFamily)" "Fre(#MaternalFamily)" "Fre(#FullSib-Family)" "Fre(#Child/Father)" \
    "Fre(#Child/Mather)" "Fre(#Mating/Male)" "Fre(#Mating/Female)"; do
    header+=$(printf '%21s' "$h")
  done
  chk_header "$1" "$header" || return
  awk -v f="$1" -v cols="$2" '
    function bad(what) { if (++nbad <= 10) print "CHECK FAILED: " f " line " NR ": " what; failed = 1 }
    function abs(x) { return x < 0 ? -x : x }
    NR == 1 { next }
    {
      if (length($0) != 153 || NF != 8 || $1 != NR - 1) bad("row " $0)
      for (k = 2; k <= 8; ++k) { if ($k !~ /^[01]\.[0-9][0-9][0-9][0-9]$/) bad("value " $k); s[k - 1] += $k }
    }
    END {
      n = split(cols, c, ",")
      for (k = 1; k <= n; ++k) if (abs(s[c[k]] - 1) > 0.0005) bad("column " c[k] " sums to " s[c[k]])
      exit failed
    }' "$1" || chk_fail=1
}

# chk_dyads TEXT BINARY KIND: a sibling dyad file and its binary twin: header,
# probabilities in (0, 1], the pair IDs in archive order, and one binary
# record (framed by its length, 16 bytes for full sibs and 20 for half sibs)
# per text line holding the two offspring numbers (and for half sibs the
# kind) and the probability the text shows rounded. KIND is "full", "half" or
# "halfhaplo" (the haplodiploid half-sib form with its paternal/maternal column).
chk_dyads() {
  local text=$1 bin=$2 kind=$3 header="OffspringID1,OffspringID2,Probability" len=16
  [ "$kind" = halfhaplo ] && header="OffspringID1,OffspringID2,Paternal/Maternal,Probability"
  [ "$kind" != full ] && len=20
  chk_header "$text" "$header" || return
  [ -e "$bin" ] || { chk_error "$bin was not written"; return; }
  local lines size
  lines=$(($(wc -l <"$text") - 1))
  size=$(stat -c %s "$bin")
  [ "$size" -eq $((lines * (len + 8))) ] || chk_error "$bin: $size bytes for $lines pairs"
  # The offspring in archive order give the numbers of the binary records.
  local ids
  ids=$(awk -F, '/^Config#,2,/ { exit } NR > 3 && !/^Config#/ && !/^OffspringID/ { print $1 }' ./*.ConfigArchive | tr '\n' ' ')
  perl -e '
    my ($len, $kind, $ids) = @ARGV[0 .. 2];
    my @id = split " ", $ids;
    binmode STDIN;
    while (read(STDIN, my $rec, $len + 8) == $len + 8) {
      my ($a, $i, $j, @rest) = unpack($len == 16 ? "l< l< l< d< l<" : "l< l< l< l< d< l<", $rec);
      my $b = pop @rest;
      my $p = pop @rest;
      my $k = @rest ? $rest[0] : 0;
      print join(",", $a == $len && $b == $len ? "ok" : "frame", $id[$i - 1] // "?", $id[$j - 1] // "?", $k, $p), "\n";
    }' "$len" "$kind" "$ids" <"$bin" >bin.txt
  awk -F, -v f="$text" -v kind="$kind" '
    function bad(what) { if (++nbad <= 10) print "CHECK FAILED: " f " line " FNR ": " what; failed = 1 }
    function abs(x) { return x < 0 ? -x : x }
    NR == FNR { rec[FNR] = $0; next }
    FNR == 1 { next }
    {
      p = $NF
      if (p !~ /^ [01]\.[0-9][0-9][0-9]$/ || p + 0 <= 0 || p + 0 > 1) bad("probability " p)
      if (kind == "halfhaplo" && $3 != "PaternalSib" && $3 != "MaternalSib") bad("kind " $3)
      split(rec[FNR - 1], r, ",")
      if (r[1] != "ok") bad("binary record framing")
      if (r[2] != $1 || r[3] != $2) bad("binary pair " r[2] "," r[3])
      if (abs(r[5] - p) > 0.0005 + 1e-9) bad("binary probability " r[5])
      if (kind != "full") {
        if (($3 in code) && code[$3] != r[4]) bad("binary kind " r[4] " for " $3)
        code[$3] = r[4]
      }
    }
    END { exit failed }' bin.txt "$text" || chk_fail=1
  rm -f bin.txt
}

# chk_parentage FILE ROLE: the parentage file of ROLE "Dad" or "Mum": the
# header sized by the longest list, at most nine candidates per offspring with
# probabilities in [0, 1] summing to at most 1 (the scaling by the family's
# mean may take a listed candidate below 0.001), and (fathers) no haploid
# offspring.
chk_parentage() {
  local f=$1 role=$2
  [ -e "$f" ] || { chk_error "$f was not written"; return; }
  awk -F, -v f="$f" -v role="$role" -v haploids="$(chk_haploids | tr '\n' ' ')" '
    function bad(what) { if (++nbad <= 10) print "CHECK FAILED: " f " line " NR ": " what; failed = 1 }
    BEGIN { split(haploids, h, " "); for (k in h) hap[h[k]] = 1 }
    NR == 1 { header = $0; next }
    {
      m = (NF - 1) / 2
      if (NF % 2 != 1 || m < 1 || m > 9) { bad("list " $0); next }
      if (m > most) most = m
      if (role == "Dad" && ($1 in hap)) bad("haploid offspring " $1)
      s = 0
      for (k = 3; k <= NF; k += 2) {
        if ($k !~ /^[01]\.[0-9][0-9][0-9][0-9]$/ || $k + 0 > 1) bad("probability " $k)
        s += $k
      }
      if (s > 1.0005) bad("probabilities sum to " s)
    }
    END {
      want = "OffspringID"
      for (k = 1; k <= (most > 0 ? most : 1); ++k) want = want ",Inferred" role k ",Prob" role k
      if (header != want) bad("header " header ", expected " want)
      exit failed
    }' "$f" || chk_fail=1
}

# chk_knownparents PROJECT PATERNITY MATERNITY: against the project file of
# the simulator (one line per genotype record): every known parent is listed
# first for its offspring with probability 1.0000, and no excluded candidate
# is listed for the offspring it is excluded from.
chk_knownparents() {
  # The sections after the candidates' records: known fathers and mothers
  # ("n mismatch", n pairs), known paternal and maternal sibships ("n", n
  # lists), excluded fathers and mothers ("n", n lines "offspring k IDs").
  awk '
    /! 3 offspring/ { noff = $1 }
    /! 21 likelihood precision/ { start = NR + 4 }
    !start || NR <= start + noff + 1 { next }
    NR == start + noff + 2 { nc = $1 + $2; next }
    NR <= start + noff + 2 + nc { next }
    left > 0 {
      --left
      if (section <= 2) print "K," section "," $1 "," $2
      else if (section >= 5 && section <= 6) for (k = 3; k <= NF; ++k) print "X," section - 4 "," $1 "," $k
      next
    }
    { ++section; left = $1 }' "$1" >expectations.txt
  [ -s expectations.txt ] || chk_error "$1: no known or excluded parents to check"
  awk -F, '
    function bad(what) { if (++nbad <= 10) print "CHECK FAILED: " what; failed = 1 }
    FILENAME == "expectations.txt" { want[++n] = $0; next }
    FNR == 1 { ++s; next }
    { first[s, $1] = $2 "," $3; for (k = 2; k <= NF; k += 2) listed[s, $1, $k] = 1 }
    END {
      for (i = 1; i <= n; ++i) {
        split(want[i], w, ",")
        if (w[1] == "K" && first[w[2], w[3]] != w[4] ",1.0000") bad("known parent " w[4] " of " w[3] ": " first[w[2], w[3]])
        if (w[1] == "X" && ((w[2], w[3], w[4]) in listed)) bad("excluded candidate " w[4] " listed for " w[3])
      }
      exit failed
    }' expectations.txt "$2" "$3" || chk_fail=1
  rm -f expectations.txt
}
