#!/usr/bin/env bash
# `make test`'s quiet steps on a small project of their own: a good build
# prints one line, a failed one the failed step's output and not the others'
# progress; the tests print ctest's summary and the whole output of the test
# that failed, and nothing of the ones that passed. Every log is kept.
set -euo pipefail
source=$(cd "$1" && pwd)
quiet="$source/scripts/quiet.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kova-quiet.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
  echo "$*" >&2
  status=1
}

mkdir "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(quiet_check LANGUAGES CXX)
enable_testing()
foreach(n RANGE 1 6)
  add_executable(good${n} good.cpp)
endforeach()
add_test(NAME PassesQuietly COMMAND good1)
add_test(NAME FailsLoudly COMMAND sh -c "echo the-failure-output; exit 3")
if(WITH_ERROR)
  add_executable(bad bad.cpp)
endif()
CMAKE
cat >"$scratch/project/good.cpp" <<'CPP'
#include <cstdio>
int main() { std::puts("the-passing-output"); return 0; }
CPP
echo 'int main() { return the_undeclared_name; }' >"$scratch/project/bad.cpp"

build="$scratch/build"
out=$(bash "$quiet" configure "$build" -S "$scratch/project" -B "$build" -G Ninja 2>&1) ||
  fail "configuring failed: $out"
[[ -z "$out" ]] || fail "configuring printed: $out"
[[ -s "$build/configure.log" ]] || fail "no configure.log"

out=$(bash "$quiet" build "$build" 2 2>&1) || fail "the good build failed: $out"
[[ "$out" == "built $build: "*" steps" ]] || fail "a good build printed: $out"
grep -q 'good6' "$build/build.log" || fail "build.log lacks the steps"

out=$(bash "$quiet" test "$build" 2 2>&1) && fail "a failing test passed"
grep -q 'the-failure-output' <<<"$out" || fail "the failed test's output is missing: $out"
grep -q 'the-passing-output\|PassesQuietly' <<<"$out" && fail "a passing test was shown: $out"
grep -q '^50% tests passed, 1 tests failed out of 2' <<<"$out" || fail "no ctest summary: $out"
grep -q 'FailsLoudly' <<<"$out" || fail "the failed test is not named: $out"
grep -q 'PassesQuietly' "$build/test.log" || fail "test.log lacks the passing test"

cmake -S "$scratch/project" -B "$build" -DWITH_ERROR=ON >/dev/null
out=$(bash "$quiet" build "$build" 2 2>&1) && fail "a broken build passed"
grep -q '^FAILED: ' <<<"$out" || fail "the failed step is not shown: $out"
grep -q 'the_undeclared_name' <<<"$out" || fail "the compiler's error is not shown: $out"
grep -qE '^\[[0-9]+/[0-9]+\] ' <<<"$out" && fail "progress lines were printed: $out"
exit $status
