#!/usr/bin/env bash
# Faults of the file system and of the files a later start reads, on a small
# simulated project of three runs, each in a tmpfs of its own (skipped with a
# message where a tmpfs cannot be mounted):
# - a full disk, at sizes that fail early and late in the run: the run ends
#   with a non-zero status and the message names the file it could not write;
# - a folder made read-only after an earlier start: the next start ends with
#   a non-zero status before it searches;
# - a checkpoint that cannot be written because the disk is full while it is
#   written (the test switch pauses the program around each checkpoint): the
#   previous checkpoint files stay whole, the screen says so once, and once
#   there is room again the run completes with the uninterrupted run's files;
# - a kill between the moves of the checkpoint files (test switch: the
#   archive and statistics of the second checkpoint moved in, not the
#   checkpoint itself): the restart completes with the uninterrupted run's
#   best configuration;
# - the pairwise stage's file cut short or with a number turned to garbage:
#   a restart runs the stage again and leaves the uninterrupted run's files
#   (every byte length is covered by the reader's unit test).
#   file_faults.sh VORPEL2P ROOT MPI SIMULATOR
set -u
# shellcheck source=lib/harness.bash
source "$(dirname "$0")/lib/harness.bash"
e2e_init "$1" "$2" "$3" "$4"

mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2> /dev/null; done
  rm -rf "$e2e_work"
}
trap cleanup EXIT

# mnt DIR SIZE: a fresh tmpfs of SIZE bytes at DIR.
mnt() {
  mkdir -p "$1"
  if ! mount -t tmpfs -o size="$2" tmpfs "$1" 2> "$e2e_work/mount.err"; then
    echo "SKIPPED: a tmpfs cannot be mounted here ($(head -1 "$e2e_work/mount.err")); file-system faults not tested"
    exit 0
  fi
  mounts+=("$1")
}

settings="seed=7 families=10 famsize=4 loci=8 alleles=6 candfathers=0.5 candmothers=0.5 runs=3 length=0 output=kr"
project=$e2e_work/p.dat
# shellcheck disable=SC2086
"$e2e_sim" project="$project" truth="$e2e_work/truth.txt" $settings > /dev/null || { echo "FAILED: simulator"; exit 1; }

# screen DIR: where the screen output of a start in DIR goes (outside DIR,
# whose file system may be full).
screen() { echo "$e2e_work/$(basename "$1").out"; }
# run DIR [VAR=VALUE...]: one serial start in DIR (restart on); returns the
# program's status.
run() {
  local dir=$1
  shift
  (cd "$dir" && env "$@" timeout 300 "$e2e_exe" IFN:"$project" VER:0 RST:1 > "$(screen "$dir")" 2>&1)
}

# samefiles A B: every file of A but the progress file and the checkpoint
# (their dates and times) is in B with the same bytes; and the per-run copies
# of the archive unless a third argument is given (a start of a finished
# project rewrites the last run's copy with the chosen run's archive).
samefiles() {
  local f ok=0
  for f in $(cd "$1" && ls); do
    case "$f" in kr.MidResult | kr.MidResult2) continue ;; esac
    case "$f" in kr.MidResult3.Run*) [ $# -gt 2 ] && continue ;; esac
    cmp -s "$1/$f" "$2/$f" || { echo "  $f differs"; ok=1; }
  done
  return $ok
}

# The uninterrupted run, in a tmpfs to learn how much of one it takes.
whole=$e2e_work/whole
mnt "$whole" 16m
run "$whole" || { e2e_error "the uninterrupted run failed"; cat "$(screen "$whole")"; exit 1; }
pages=$(($(df --output=used -k "$whole" | tail -1) / 4))

# ---- A full disk ----
for share in 2 50 97; do
  size=$(((pages * share / 100 + 1) * 4096))
  d=$e2e_work/full$share
  mnt "$d" "$size"
  if run "$d"; then
    e2e_error "full disk ($size bytes): the run ended with status 0"
  elif ! grep -q "Error in writing file kr\." "$(screen "$d")"; then
    e2e_error "full disk ($size bytes): no message names the file"
    tail -5 "$(screen "$d")"
  fi
  grep -q "Output to file" "$(screen "$d")" && e2e_error "full disk ($size bytes): reported its results as written"
done
if [ "$e2e_mpi" = ON ]; then
  d=$e2e_work/fullmpi
  mnt "$d" $(((pages * 80 / 100) * 4096))
  if (cd "$d" && timeout 300 mpiexec --oversubscribe -n 2 "$e2e_exe" IFN:"$project" VER:0 RST:1 > "$(screen "$d")" 2>&1); then
    e2e_error "full disk, 2 processes: the job ended with status 0"
  elif ! grep -q "Error in writing file kr\." "$(screen "$d")"; then
    e2e_error "full disk, 2 processes: no message names the file"
  fi
fi

# ---- A read-only folder after an earlier start ----
d=$e2e_work/writable
mnt "$d" $((pages * 3 * 4096))
run "$d" || e2e_error "read-only folder: the first start failed"
# The same folder seen through a read-only bind mount.
ro=$e2e_work/readonly
mkdir -p "$ro"
mount --bind "$d" "$ro" && mounts=("$ro" "${mounts[@]}") && mount -o remount,ro,bind "$ro" ||
  e2e_error "read-only folder: cannot make a read-only bind mount"
(cd "$ro" && timeout 300 "$e2e_exe" IFN:"$project" VER:0 RST:1 > "$e2e_work/readonly.txt" 2>&1)
status=$?
[ $status -ne 0 ] || e2e_error "read-only folder: the second start ended with status 0"
grep -q "Error in project name or path" "$e2e_work/readonly.txt" ||
  { e2e_error "read-only folder: no message on the output path"; tail -5 "$e2e_work/readonly.txt"; }
grep -q "Output to file" "$e2e_work/readonly.txt" && e2e_error "read-only folder: reported its results as written"

# ---- A checkpoint that cannot be written while the disk is full ----
# The switch stops the program when a checkpoint begins and when it has
# ended: stop 3 begins the second checkpoint (the disk is filled), stop 4
# ends it (the previous files must be whole; the disk is freed).
d=$e2e_work/ckpt
mnt "$d" $((pages * 3 * 4096))
(cd "$d" && VORPEL_TEST_CHECKPOINT_PAUSE=1 timeout 300 "$e2e_exe" IFN:"$project" VER:0 RST:1 > "$(screen "$d")" 2>&1) &
pid=$!
stops=0
stopped() { [ "$(awk '{ print $3 }' /proc/"$1"/stat 2> /dev/null)" = T ]; }
while kill -0 $pid 2> /dev/null; do
  # The program itself, a child of the subshell and of timeout.
  prog=$(pgrep -f "^$e2e_exe IFN:$project" | head -1)
  if [ -n "$prog" ] && stopped "$prog"; then
    stops=$((stops + 1))
    case $stops in
      3)
        for f in kr.MidResult2 kr.MidResult3 kr.MidResult5; do cp "$d/$f" "$e2e_work/$f.before"; done
        dd if=/dev/zero of="$d/filler" bs=4096 > /dev/null 2>&1
        ;;
      4)
        for f in kr.MidResult2 kr.MidResult3 kr.MidResult5; do
          cmp -s "$d/$f" "$e2e_work/$f.before" || e2e_error "failed checkpoint: $f was not left whole"
        done
        ls "$d"/*.tmp > /dev/null 2>&1 && e2e_error "failed checkpoint: temporary files were left"
        rm -f "$d/filler"
        ;;
    esac
    kill -CONT "$prog"
  fi
  sleep 0.01
done
wait $pid
status=$?
[ $stops -ge 4 ] || e2e_error "failed checkpoint: the run made fewer than two checkpoints ($stops stops)"
if [ $status -ne 0 ]; then
  e2e_error "failed checkpoint: the run ended with status $status"
  tail -5 "$(screen "$d")"
else
  [ "$(grep -c "could not be written" "$(screen "$d")")" = 1 ] ||
    e2e_error "failed checkpoint: the screen does not say so exactly once"
  samefiles "$whole" "$d" || e2e_error "failed checkpoint: the files differ from the uninterrupted run's"
fi

# ---- A kill between two moves of the checkpoint files ----
for at in 2,2; do
  d=$e2e_work/kill$at
  mkdir -p "$d"
  run "$d" VORPEL_TEST_CHECKPOINT_KILL=$at && e2e_error "kill at $at: the switch did not stop the run"
  [ -e "$d/kr.BestConfig" ] && e2e_error "kill at $at: the run went on to its results"
  if ! run "$d"; then
    e2e_error "kill at $at: the restart failed"
    tail -5 "$(screen "$d")"
  else
    cmp -s "$d/kr.BestConfig" "$whole/kr.BestConfig" ||
      e2e_error "kill at $at: the restart's best configuration differs from the uninterrupted run's"
  fi
done

# ---- The pairwise stage's file damaged in a finished folder ----
whole6=$(cat "$whole/kr.MidResult6")
for damage in cut45 cut89 garbage; do
  d=$e2e_work/mid6$damage
  cp -r "$whole" "$d"
  case $damage in
    cut*) truncate -s "${damage#cut}" "$d/kr.MidResult6" ;;
    garbage) sed -i '1s/^\(.\{40\}\)./\1x/' "$d/kr.MidResult6" ;;
  esac
  if ! run "$d"; then
    grep -q "Error" "$(screen "$d")" || e2e_error "MidResult6 $damage: the restart failed without a message"
  else
    samefiles "$whole" "$d" restart || e2e_error "MidResult6 $damage: the restart's files differ from the uninterrupted run's"
    [ "$(cat "$d/kr.MidResult6")" = "$whole6" ] || e2e_error "MidResult6 $damage: the file was not written again"
  fi
done
exit $e2e_fail
