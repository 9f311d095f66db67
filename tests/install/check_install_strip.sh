#!/usr/bin/env bash
# `make install` builds what it installs and nothing else (no test, no
# benchmark), and `make install-strip` installs the programs without their
# debugging symbols, much smaller than the build's own.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/kova-strip.XXXXXX")
prefix=/opt/kova-strip
# The build's own install (from a real `make install`) is put back at the end.
saved=$(mktemp -d)
for file in install_manifest.txt install_record.txt; do
  if [[ -f "$build/$file" ]]; then cp "$build/$file" "$saved/"; fi
done
restore() {
  rm -f "$build/install_manifest.txt" "$build/install_record.txt"
  cp "$saved"/* "$build/" 2>/dev/null || true
  rm -rf "$stage" "$saved"
}
trap restore EXIT
status=0
fail() {
  echo "$*" >&2
  status=1
}

# What the install target builds: the programs it installs (each linked with
# "-o program"), no test and no benchmark. Ninja lists every command the
# target needs, whether or not it is up to date.
linked=$(ninja -C "$build" -t commands kova-installed | grep -oE ' -o [^ ]+' | grep -vE '\.o$' |
  sed 's/^ -o //')
for program in kova kova-send kovad kova-remote-sim tools/kova-ini-example; do
  grep -qx "$program" <<<"$linked" || fail "make install does not build $program"
done
if grep -E '(_tests|_bench|forms_demo)$' <<<"$linked"; then
  fail "make install builds the tests or benchmarks above"
fi
grep -q 'KOVA.INI.example' <(ninja -C "$build" -t commands kova-installed) ||
  fail "make install does not write KOVA.INI.example"

env -u DESTDIR -u MAKEFLAGS -u MAKELEVEL -u MFLAGS \
  make -s -C "$source" BUILD="$build" DESTDIR="$stage" PREFIX="$prefix" install-strip >/dev/null
for program in bin/kova bin/kova-send bin/kova-remote-sim sbin/kovad; do
  installed="$stage$prefix/$program"
  [[ -x "$installed" ]] || { fail "not installed: $program"; continue; }
  if readelf -S "$installed" | grep -qE '\.(debug_info|symtab)\b'; then
    fail "$program keeps its symbols"
  fi
  built="$build/$(basename "$program")"
  if [[ $(stat -c %s "$installed") -ge $(stat -c %s "$built") ]]; then
    fail "$program is no smaller than the build's ($(stat -c %s "$installed") bytes)"
  fi
done
# Stripped, it still runs.
"$stage$prefix/bin/kova" --version | grep -q '^kova ' || fail "the stripped kova does not run"
exit $status
