#!/usr/bin/env bash
# Starts KOVA from a scratch folder. When the remote simulator is built, COM1 is
# pointed at it so the whole path from keypad to "remote" can be seen working.
set -euo pipefail
# The first argument is the build folder; the rest go to kova.
build=$(cd "${1:-build}" && pwd)
if [[ $# -gt 0 ]]; then shift; fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kova-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The simulator names the keys it receives after the model KOVA was told.
model=6
for arg in "$@"; do
  case "${arg^^}" in /M12) model=12 ;; /M6) model=6 ;; esac
done

sim_pid=""
if [[ -x "$build/kova-remote-sim" && -z "${KOVA_COM1:-}" ]]; then
  "$build/kova-remote-sim" --link "$work/com1" --log "$work/remote.log" --model "$model" \
    >/dev/null 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [[ -e "$work/com1" ]] && break; sleep 0.1; done
  export KOVA_COM1="$work/com1"
fi

status=0
(cd "$work" && "$build/kova" "$@") || status=$?

if [[ -n "$sim_pid" ]]; then
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  echo "The simulated remote on COM1 received:"
  if [[ -s "$work/remote.log" ]]; then cat "$work/remote.log"; else echo "  (no keys)"; fi
fi
exit $status
