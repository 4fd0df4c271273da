#!/bin/sh
# Runs ages on the example board, then shows the chart file it wrote. The
# chart is CP437 text with ANSI sequences; on a UTF-8 terminal it is shown
# through iconv.
ages=$1
board=$2
cd "$board" || exit 1
"$ages"
status=$?
if [ "$status" -ne 0 ]; then
  echo "ages ended with exit status $status"
  exit "$status"
fi
sleep 1
if command -v iconv >/dev/null 2>&1; then
  iconv -f CP437 -t UTF-8 AGES.ANS
else
  cat AGES.ANS
fi
printf '\033[0m\n'
