#!/bin/sh
# Formats the manual page with every groff warning switched on, for the
# default device and for a terminal, and fails on any message at all.
# mandoc's stricter lint runs too where mandoc is installed. Exits 77 (a
# skipped test) when groff is missing.
page=$1
if ! command -v groff >/dev/null 2>&1; then
  echo "groff is not installed: the manual page is not checked"
  exit 77
fi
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
else
  echo "mandoc is not installed: only groff checked the page"
fi
if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "$page formats without warnings"
