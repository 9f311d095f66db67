#!/usr/bin/env bash
# `make install` into a DESTDIR, then `make uninstall`: a DESTDIR other than
# the install's is refused with nothing removed; without one, exactly the
# installed files go, from under the install's DESTDIR, and the folders the
# install made go once empty, while folders that were there before and files
# of others stay.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/kova-uninstall.XXXXXX")
prefix=/opt/kova-test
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
# make as a user runs it, whatever the make or the environment around this test.
run_make() { env -u DESTDIR -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -s -C "$source" BUILD="$build" "$@"; }

mkdir -p "$stage/opt"  # there before the install: it stays
DESTDIR="$stage" bash "$source/scripts/install.sh" "$build" "$prefix" >/dev/null
mapfile -t files <"$build/install_manifest.txt"
[[ ${#files[@]} -ge 8 ]] || fail "the manifest lists ${#files[@]} files"
for file in "${files[@]}"; do
  [[ -f "$stage$file" ]] || fail "not installed: $stage$file"
done
# A file of someone else's in a folder the install made.
touch "$stage$prefix/share/man/man1/other.1"

for other in "DESTDIR=/tmp/kova-elsewhere" "DESTDIR=" "DESTDIR=$stage/opt"; do
  if err=$(run_make uninstall "$other" 2>&1); then
    fail "make uninstall $other succeeded"
  fi
  [[ "$err" == *"made with DESTDIR=$stage,"*"nothing removed"* ]] ||
    fail "make uninstall $other does not say why: $err"
  for file in "${files[@]}"; do
    [[ -f "$stage$file" ]] || fail "make uninstall $other removed $stage$file"
  done
  [[ -f "$build/install_manifest.txt" ]] || fail "make uninstall $other dropped the manifest"
done

if ! out=$(run_make uninstall 2>&1); then fail "make uninstall failed: $out"; fi
for file in "${files[@]}"; do
  [[ ! -e "$stage$file" ]] || fail "left after uninstall: $stage$file"
done
left=$(cd "$stage" && find . | sort | tr '\n' ' ')
expected=". ./opt ./opt/kova-test ./opt/kova-test/share ./opt/kova-test/share/man"
expected+=" ./opt/kova-test/share/man/man1 ./opt/kova-test/share/man/man1/other.1 "
[[ "$left" == "$expected" ]] || fail "after uninstall the stage holds: $left"
[[ ! -e "$build/install_manifest.txt" ]] || fail "the manifest is left after uninstall"

# Nothing left to remove: said, and a failure.
if err=$(run_make uninstall 2>&1); then fail "a second make uninstall succeeded"; fi
[[ "$err" == *"nothing installed from $build"* ]] || fail "a second make uninstall says: $err"
exit $status
