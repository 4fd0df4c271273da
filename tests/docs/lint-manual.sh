#!/bin/sh
# Formats the manual page with every groff warning switched on, for the
# default device and for a terminal, and fails on any message at all, then
# runs mandoc's stricter lint. Without groff the check is skipped; without
# mandoc only groff checks the page. Where AGES_REQUIRE_TOOLS is set, either
# missing fails the check.
page=$1
. "$(dirname "$0")/../../tools/missing-tool.sh"
require_tool groff groff-base
failed=0
for device in ps utf8; do
  messages=$(groff -man -T"$device" -ww -z "$page" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
    printf 'groff -man -T%s -ww -z %s (exit status %s):\n%s\n' "$device" "$page" "$status" "$messages"
    failed=1
  fi
done
if command -v mandoc >/dev/null 2>&1; then
  messages=$(mandoc -T lint -W warning "$page" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
    printf 'mandoc -T lint -W warning %s (exit status %s):\n%s\n' "$page" "$status" "$messages"
    failed=1
  fi
elif [ -n "${AGES_REQUIRE_TOOLS:-}" ] && [ "$AGES_REQUIRE_TOOLS" != 0 ]; then
  missing_tool mandoc mandoc
else
  echo "mandoc is not installed: only groff checked the page"
fi
if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "$page formats without warnings"
