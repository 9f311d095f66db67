#!/usr/bin/env bash
# Every man page renders without a single groff warning, as `man -l` shows
# it. The checker first proves on a broken page that it sees warnings at all.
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
exit $status
