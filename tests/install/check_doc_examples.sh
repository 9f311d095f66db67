#!/usr/bin/env bash
# The examples of README.md and kova-send(1) work as written: the README's
# KOVA.INI sample is read by kova without complaint, and the cron lines run
# under cron's own environment (PATH=/usr/bin:/bin, nothing else of the
# user's, in the home folder) and press their keys. Only the install path and
# the device are swapped for the build's program and a simulated remote.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kova-docs.XXXXXX")
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
status=0
fail() {
  echo "$*" >&2
  status=1
}
export KOVA_COM1=/nonexistent/com1 KOVA_COM2=/nonexistent/com2 \
  KOVA_COM3=/nonexistent/com3 KOVA_COM4=/nonexistent/com4

# The README's KOVA.INI sample, as kova reads it at start-up.
mkdir "$scratch/ini"
sed -n '/^```ini$/,/^```$/p' "$source/README.md" | sed '1d;$d' >"$scratch/ini/KOVA.INI"
[[ -s "$scratch/ini/KOVA.INI" ]] || fail "README.md has no KOVA.INI sample"
# A comment is a whole line: a ";" after a setting would be read as part of
# its value ("6 ; the model" still passes as 6, a description keeps it).
if after=$(grep -v '^[;*]' "$scratch/ini/KOVA.INI" | grep ';'); then
  fail "README's KOVA.INI sample has a comment after a setting: $after"
fi
err=$(cd "$scratch/ini" && setsid "$build/kova" </dev/null 2>&1 >/dev/null || true)
[[ "$err" == "kova: needs a terminal to run in"* ]] ||
  fail "README's KOVA.INI sample is not read cleanly: $err"

# The cron examples: the crontab's KOVA_COM1 line and the job's command.
"$build/kova-remote-sim" --link "$scratch/com1" --log "$scratch/remote.log" >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [[ -e "$scratch/com1" ]] && break; sleep 0.1; done
run_cron_example() {
  local where=$1 text=$2
  local setting command
  setting=$(grep -m 1 '^KOVA_COM1=' <<<"$text" || true)
  command=$(grep -m 1 -E '^[0-9*]' <<<"$text" | cut -d ' ' -f 6- || true)
  if [[ -z "$setting" || -z "$command" ]]; then
    fail "$where: no crontab with KOVA_COM1 and a job"
    return
  fi
  setting=${setting//\/dev\/ttyUSB0/$scratch/com1}
  command=${command//\/usr\/local\/bin\/kova-send/$build/kova-send}
  : >"$scratch/remote.log"
  local home="$scratch/home-$where"
  mkdir -p "$home"
  local out rc=0
  out=$(cd / && env -i HOME="$home" LOGNAME=kova SHELL=/bin/sh PATH=/usr/bin:/bin \
    KOVA_COM2=/nonexistent/com2 KOVA_COM3=/nonexistent/com3 KOVA_COM4=/nonexistent/com4 \
    "$setting" sh -c "cd \"\$HOME\" && $command" 2>&1) || rc=$?
  [[ $rc -eq 0 ]] || fail "$where: the cron job failed ($rc): $out"
  local keys=""
  for _ in $(seq 50); do
    keys=$(sed -n 's/^[0-9:.]* key //p' "$scratch/remote.log" | tr '\n' ',')
    [[ "$keys" == "14 TV,6 POWER," ]] && break
    sleep 0.1
  done
  [[ "$keys" == "14 TV,6 POWER," ]] || fail "$where: the remote received '$keys'"
}
run_cron_example README "$(sed -n '/^```crontab$/,/^```$/p' "$source/README.md")"
run_cron_example kova-send.1 "$(sed -n '/^KOVA_COM1=/,/^\.EE/p' "$source/man/kova-send.1" |
  sed 's/\\-/-/g')"
exit $status
