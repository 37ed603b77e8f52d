#!/usr/bin/env bash
# The unity-batch check: a batch whose later file names a helper an earlier file
# keeps to itself, whose later file's helper shares a name the earlier file
# declares, or that a using-directive or macro of an earlier file reaches, fails; files that share only what they each declare pass.
# Usage: checkunity_test.sh ROOT
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# case name | expected status | earlier file | later file
cases=(
  "overload|1|namespace v { namespace { int pick(int x) { return x; } } }|namespace v { double pick(double x); double f() { return pick(1.0); } }"
  "reverse|1|namespace v { int pick(double x); int f() { return static_cast<int>(pick(1.0)); } }|namespace v { namespace { int pick(int x) { return x; } } int g() { return pick(2.0); } }"
  "static|1|static int counter = 0;|int next() { return 2; } int g() { return counter; }"
  "using|1|namespace v { namespace k { int one(); } using namespace k; }|namespace v { int two() { return 2; } }"
  "macro|1|#define TWICE(x) (2 * (x))|int h() { return TWICE(3); }"
  "member|0|namespace { int size(int x) { return x; } }|#include <vector>
int n(const std::vector<int>& a) { return static_cast<int>(a.size()); }"
  "shared|0|namespace v { int visible(int x); namespace { int own(int x) { return visible(x); } } }|namespace v { int other() { return visible(1); } }"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name expected earlier later <<<"$c"
  dir=$work/$name
  mkdir -p "$dir/build/t.dir/Unity"
  printf '%s\n' "$earlier" >"$dir/a.cpp"
  printf '%s\n' "$later" >"$dir/b.cpp"
  printf '#include "%s"\n#include "%s"\n' "$dir/a.cpp" "$dir/b.cpp" >"$dir/build/t.dir/Unity/unity_0_cxx.cxx"
  printf '[{"file": "%s", "directory": "%s", "command": "c++"}]\n' "$dir/build/t.dir/Unity/unity_0_cxx.cxx" "$dir/build" >"$dir/build/compile_commands.json"
  status=0
  python3 "$root/scripts/checkunity.py" "$dir/build" >"$dir/out.txt" || status=$?
  if [ "$status" != "$expected" ]; then
    echo "case $name: status $status, expected $expected"
    cat "$dir/out.txt"
    failed=1
  fi
done
exit $failed
