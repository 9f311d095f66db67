#!/usr/bin/env bash
# make uninstall: removes exactly the files the last `make install` from this
# build put in place, under the DESTDIR they were installed under, then the
# folders that install made, those that are empty now. A DESTDIR given here
# must be that one: anything else would aim at files this install never made
# (the real system's, after a staged install).
# Usage: uninstall.sh BUILD [DESTDIR]   (no second argument: none was given)
set -euo pipefail
build=$1
manifest="$build/install_manifest.txt"
record="$build/install_record.txt"
if [[ ! -f "$manifest" ]]; then
  echo "make uninstall: nothing installed from $build" >&2
  exit 1
fi
if [[ ! -f "$record" ]] || ! head -n 1 "$record" | grep -q '^DESTDIR='; then
  echo "make uninstall: no record of the DESTDIR the files of $manifest were" \
    "installed under (make install writes it); run make install again, with the" \
    "same PREFIX and DESTDIR, then make uninstall; nothing removed" >&2
  exit 1
fi
installed=$(head -n 1 "$record")
installed=${installed#DESTDIR=}
if [[ $# -ge 2 ]]; then
  given=""
  if [[ -n "$2" ]]; then given=$(realpath -m -- "$2"); fi
  if [[ "$given" != "$installed" ]]; then
    if [[ -n "$installed" ]]; then
      echo "make uninstall: the install from $build was made with DESTDIR=$installed," \
        "not ${given:-an empty DESTDIR}; run make uninstall without DESTDIR, or with" \
        "DESTDIR=$installed; nothing removed" >&2
    else
      echo "make uninstall: the install from $build was made without DESTDIR," \
        "not under DESTDIR=$given; run make uninstall without DESTDIR; nothing removed" >&2
    fi
    exit 1
  fi
fi

status=0
while IFS= read -r file || [[ -n "$file" ]]; do
  [[ -n "$file" ]] || continue
  path="$installed$file"
  if [[ -e "$path" || -L "$path" ]]; then
    if rm -f -- "$path"; then echo "removed $path"; else status=1; fi
  fi
done <"$manifest"
# Deepest first, so a folder's own made folders are gone before it is tried.
sed -n 's/^made //p' "$record" | awk '{ print gsub("/", "/"), $0 }' | sort -rn |
  cut -d ' ' -f 2- | while IFS= read -r folder; do
    if rmdir -- "$folder" 2>/dev/null; then echo "removed $folder/"; fi
  done
if [[ $status -eq 0 ]]; then rm -f -- "$manifest" "$record"; fi
exit $status
