#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR puts every file where it belongs,
# the installed programs run from there, and the help file sits where an
# installed kova looks for it (share/kova beside its bin folder).
set -euo pipefail
build=$1
dest=$(mktemp -d "${TMPDIR:-/tmp}/kova-install.XXXXXX")
trap 'rm -rf "$dest"' EXIT
prefix=/opt/kova-test

# cmake --install rewrites the build's install manifest; the one of a real
# `make install` is kept for `make uninstall`.
manifest="$build/install_manifest.txt"
saved=""
if [[ -f "$manifest" ]]; then saved=$(mktemp); cp "$manifest" "$saved"; fi
restore() {
  if [[ -n "$saved" ]]; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi
}
DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null
restore
root="$dest$prefix"
status=0
for file in bin/kova bin/kova-send bin/kova-remote-sim share/kova/KOVA.HLP \
    share/man/man1/kova.1 share/man/man1/kova-send.1 share/man/man1/kova-remote-sim.1 \
    share/doc/kova/KOVA.INI.example sbin/kovad share/man/man8/kovad.8 \
    lib/systemd/system/kovad.service lib/systemd/system/kovad.socket \
    lib/systemd/user/kovad.service; do
  if [[ ! -s "$root/$file" ]]; then
    echo "missing after install: $file" >&2
    status=1
  fi
done
for program in kova kova-send kova-remote-sim; do
  [[ -x "$root/bin/$program" ]] || { echo "not executable: bin/$program" >&2; status=1; }
done
[[ -x "$root/sbin/kovad" ]] || { echo "not executable: sbin/kovad" >&2; status=1; }
# The units start kovad where this install put it, and systemd finds no fault
# in them (where systemd-analyze is at hand).
for unit in system/kovad.service user/kovad.service; do
  grep -qx "ExecStart=$prefix/sbin/kovad.*" "$root/lib/systemd/$unit" ||
    { echo "lib/systemd/$unit does not start $prefix/sbin/kovad" >&2; status=1; }
done
if command -v systemd-analyze >/dev/null; then
  units=$(mktemp -d)
  sed "s|$prefix/sbin/kovad|$root/sbin/kovad|" "$root/lib/systemd/system/kovad.service" \
    >"$units/kovad.service"
  cp "$root/lib/systemd/system/kovad.socket" "$units/"
  # It exits 0 after a line it could not parse: any word from it is a fault.
  out=$(cd "$units" && systemd-analyze verify --man=no ./kovad.socket ./kovad.service 2>&1) || true
  if [[ -n "$out" ]]; then
    echo "systemd-analyze verify: $out" >&2
    status=1
  fi
  rm -rf "$units"
fi
cmp -s "$root/share/kova/KOVA.HLP" "$(dirname "$0")/../../data/KOVA.HLP" ||
  { echo "share/kova/KOVA.HLP is not the shipped help file" >&2; status=1; }

# Every COM port named safely for the programs run below.
export KOVA_COM1=/nonexistent/com1 KOVA_COM2=/nonexistent/com2 \
  KOVA_COM3=/nonexistent/com3 KOVA_COM4=/nonexistent/com4
other=$(mktemp -d)
trap 'rm -rf "$dest" "$other"' EXIT
cd "$other"
[[ "$("$root/bin/kova" --version)" == "kova 1.00" ]] || { echo "installed kova --version" >&2; status=1; }
"$root/bin/kova-send" --list >/dev/null || { echo "installed kova-send --list failed" >&2; status=1; }

# The example settings file is what kova itself reads without complaint.
cp "$root/share/doc/kova/KOVA.INI.example" KOVA.INI
err=$(setsid "$root/bin/kova" </dev/null 2>&1 >/dev/null || true)
if [[ "$err" != "kova: needs a terminal to run in"* ]]; then
  echo "the example KOVA.INI is not read cleanly: $err" >&2
  status=1
fi
# Run from another folder, the installed kova finds the help installed beside
# it: the installed copy is marked so that it cannot be taken for the sources'
# own data/KOVA.HLP, which a build-tree kova would find too.
if command -v tmux >/dev/null; then
  LC_ALL=C sed -i 's/Help Contents/Installed Help/' "$root/share/kova/KOVA.HLP"
  rm -f KOVA.INI
  socket="kova-install-$$"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$other" \
    "env -u KOVA_DATADIR $root/bin/kova; sleep 5"
  shown=""
  for _ in $(seq 100); do
    screen=$(tmux -L "$socket" capture-pane -p 2>/dev/null || true)
    case "$screen" in
      *"Installed Help"*) shown=yes; break ;;
      *"PRESS SPACEBAR"*) tmux -L "$socket" send-keys Space F1 ;;
    esac
    sleep 0.1
  done
  tmux -L "$socket" send-keys C-c 2>/dev/null || true
  sleep 0.3
  tmux -L "$socket" kill-server 2>/dev/null || true
  [[ -n "$shown" ]] || { echo "the installed kova did not show its installed help: $screen" >&2; status=1; }
fi
exit $status
