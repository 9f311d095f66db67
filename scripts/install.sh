#!/usr/bin/env bash
# make install: installs the build under PREFIX (staged under DESTDIR when it
# is set) and records, beside CMake's install manifest, what `make uninstall`
# needs to undo exactly this install: the DESTDIR the files went under and
# the folders the install made.
# Usage: install.sh BUILD PREFIX [cmake --install options...]
set -euo pipefail
build=$1 prefix=$2
shift 2
record="$build/install_record.txt"
# A relative DESTDIR means the folder make was started in; the record holds
# the full path, so that it names the same place whatever the folder later.
destdir=""
if [[ -n "${DESTDIR:-}" ]]; then destdir=$(realpath -m -- "$DESTDIR"); fi

# Which files go where: an install into a scratch folder lists them, so the
# folders that do not exist yet under DESTDIR are known before any is made.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kova-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" "$@" >/dev/null
declare -A made=()
while IFS= read -r file || [[ -n "$file" ]]; do
  folder=$(dirname -- "$destdir$file")
  while [[ ! -e "$folder" && -z "${made[$folder]:-}" ]]; do
    made[$folder]=1
    folder=$(dirname -- "$folder")
  done
done <"$build/install_manifest.txt"

rm -f "$record"
DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" "$@"
{
  printf 'DESTDIR=%s\n' "$destdir"
  for folder in "${!made[@]}"; do printf 'made %s\n' "$folder"; done
} >"$record"
