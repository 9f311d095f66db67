#!/usr/bin/env bash
# Starts KOVA in the folder `make run` was started in, so a KOVA.INI there is
# read and Save writes there. When the remote simulator is built, COM1 is
# pointed at it so the whole path from keypad to "remote" can be seen working.
set -euo pipefail
# The first argument is the build folder; the rest go to kova.
build=$(cd "${1:-build}" && pwd)
if [[ $# -gt 0 ]]; then shift; fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kova-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

sim_pid=""
if [[ -x "$build/kova-remote-sim" && -z "${KOVA_COM1:-}" ]]; then
  # KOVA's model comes from its options, KOVA.INI or the panel, and can change
  # while it runs: the simulator names each key on both remotes.
  "$build/kova-remote-sim" --link "$scratch/com1" --log "$scratch/remote.log" --model both \
    >/dev/null 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [[ -e "$scratch/com1" ]] && break; sleep 0.1; done
  export KOVA_COM1="$scratch/com1"
fi
# The other ports name nothing unless the user chose them: no run ever falls
# back to the machine's own /dev/ttyS*.
export KOVA_COM1="${KOVA_COM1:-$scratch/no-com1}"
export KOVA_COM2="${KOVA_COM2:-$scratch/no-com2}"
export KOVA_COM3="${KOVA_COM3:-$scratch/no-com3}"
export KOVA_COM4="${KOVA_COM4:-$scratch/no-com4}"

status=0
"$build/kova" "$@" || status=$?

if [[ -n "$sim_pid" ]]; then
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  echo "The simulated remote on COM1 received:"
  if [[ -s "$scratch/remote.log" ]]; then cat "$scratch/remote.log"; else echo "  (no keys)"; fi
fi
exit $status
