#!/usr/bin/env bash
# Runs a step of the build with its whole output in a log under the build
# folder, showing only its progress on one line (on a terminal) and, when it
# fails, the part of the log about what failed.
#
#   quiet.sh configure BUILD CMAKE-ARGS...   cmake, logged to BUILD/configure.log
#   quiet.sh build BUILD JOBS [TARGET...]    the build, logged to BUILD/build.log
#   quiet.sh test BUILD JOBS [CTEST-ARGS...] ctest, logged to BUILD/test.log;
#                                            prints ctest's summary
set -uo pipefail
step=$1 build=$2
shift 2
mkdir -p "$build"

# The progress line is rewritten in place on a terminal, cut to its width so
# that it never wraps; elsewhere (a CI log) there is none.
if [[ -t 1 ]]; then tty=1; else tty=""; fi
width=$(tput cols 2>/dev/null || echo 80)
show() {
  [[ -n $tty ]] && printf '\r\033[K%s' "${1:0:$((width - 1))}"
}
done_line() {
  [[ -n $tty ]] && printf '\r\033[K'
  return 0
}

case $step in
configure)
  log="$build/configure.log"
  show "configuring $build ..."
  cmake "$@" >"$log" 2>&1
  status=$?
  done_line
  if [[ $status -ne 0 ]]; then
    cat "$log"
    echo "configuring failed (the log: $log)"
  fi
  exit $status
  ;;

build)
  jobs=$1
  shift
  log="$build/build.log"
  targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  NINJA_STATUS="[%f/%t] " cmake --build "$build" -j "$jobs" "${targets[@]}" 2>&1 | tee "$log" |
    while IFS= read -r line; do
      if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]]; then
        show "building ${BASH_REMATCH[1]}/${BASH_REMATCH[2]}: ${BASH_REMATCH[3]}"
      fi
    done
  status=${PIPESTATUS[0]}
  done_line
  warnings=$(grep -c 'warning:' "$log")
  if [[ $status -ne 0 ]]; then
    # From the first failed step on, without the progress of the others.
    if grep -q '^FAILED: ' "$log"; then
      sed -n '/^FAILED: /,$p' "$log" | grep -Ev '^\[[0-9]+/[0-9]+\] '
    else
      cat "$log"
    fi
    echo "the build failed (the whole log: $log)"
    exit $status
  fi
  # CMake's look for new source files is no step of the build.
  steps=$(grep -E '^\[[0-9]+/[0-9]+\] ' "$log" | grep -cv 'Re-checking globbed directories')
  if [[ $steps -eq 0 ]]; then
    echo "built $build: up to date"
  else
    if [[ $steps -eq 1 ]]; then echo "built $build: 1 step"; else echo "built $build: $steps steps"; fi
  fi
  if [[ $warnings -gt 0 ]]; then
    echo "$warnings compiler warnings: grep warning: $log"
  fi
  exit 0
  ;;

test)
  jobs=$1
  shift
  log="$build/test.log"
  (cd "$build" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log" |
    while IFS= read -r line; do
      if [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test\ +#[0-9]+:\ ([^ ]*) ]]; then
        show "testing ${BASH_REMATCH[1]}/${BASH_REMATCH[2]}: ${BASH_REMATCH[3]}"
      fi
    done
  status=${PIPESTATUS[0]}
  done_line
  # The output of each test that did not pass: its result line ("***Failed",
  # "***Timeout", "***Exception") and what ctest printed under it, up to the
  # next test's lines.
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = ($0 ~ /\*\*\*/) }
    /^ *Start +[0-9]+: / { show = 0; next }
    /^[0-9]+% tests passed/ { show = 0 }
    show { print }
  ' "$log"
  # ctest's summary: the count, the time and the failed tests' names.
  sed -n '/^[0-9]*% tests passed/,$p' "$log" | grep -v '^$'
  if [[ $status -ne 0 ]]; then
    if ! grep -q '% tests passed' "$log"; then cat "$log"; fi
    echo "(the whole log: $log)"
  fi
  exit $status
  ;;

*)
  echo "quiet.sh: unknown step '$step'" >&2
  exit 2
  ;;
esac
