#!/usr/bin/env bash
# Every man page renders without a single groff warning, as `man -l` shows
# it, has the usual sections, and is dated the year the program shows. The
# checker first proves on a broken page that it sees warnings at all.
set -euo pipefail
warnings() { groff -man -ww -z "$1" 2>&1; }

broken=$(mktemp)
trap 'rm -f "$broken"' EXIT
printf '.TH BROKEN 1\n.SH NAME\n.BOGUS macro\n\\fQ\n' > "$broken"
if [[ -z "$(warnings "$broken")" ]]; then
  echo "groff gave no warning for a broken page: the check would pass anything" >&2
  exit 1
fi

status=0
for page in "$@"; do
  out=$(warnings "$page")
  if [[ -n "$out" ]]; then
    echo "$page:" >&2
    echo "$out" >&2
    status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    if ! grep -qx "\.SH \"\?$section\"\?" "$page"; then
      echo "$page: no $section section" >&2
      status=1
    fi
  done
done
# Each page is dated the year the program's own screen gives ("(c) 2026").
source=$(cd "$(dirname "$1")/.." && pwd)
year=$(grep -oE '\(c\) [0-9]{4}' "$source/src/ui/main_window.cpp" | grep -oE '[0-9]{4}')
if [[ -z "$year" ]]; then
  echo "no year found on the program's screen" >&2
  status=1
fi
for page in "$@"; do
  dated=$(sed -n 's/^\.TH [^ ]* [0-9] "\([0-9]*\)".*/\1/p' "$page")
  if [[ "$dated" != "$year" ]]; then
    echo "$page: dated \"$dated\", the program says $year" >&2
    status=1
  fi
done
exit $status
