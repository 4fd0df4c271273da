#!/bin/sh
# Runs the command of the example crontab line as cron would (with sh, in a
# board folder), with the freshly built binary in place of /usr/bin/ages: a
# complete run prints nothing, so cron sends no mail, and leaves the chart and
# the log; a failed run prints its exit status, the error number. The
# README shows the same line.
#
# cron-example.sh AGES_BINARY CRON_FILE EXAMPLE_CONFIG USER_BASE README
ages=$1
cron_file=$2
config=$3
user_base=$4
readme=$5

line=$(grep -v '^#' "$cron_file" | grep -v '^[[:space:]]*$')
if [ "$(printf '%s\n' "$line" | wc -l)" -ne 1 ]; then
  echo "$cron_file holds no single crontab line"
  exit 1
fi
if ! grep -qxF "    $line" "$readme"; then
  echo "the README does not show the crontab line of $cron_file"
  exit 1
fi
# The command is what follows the five time fields.
command=$(printf '%s\n' "$line" | sed 's/^\([^ ]* \)\{5\}//')
case $command in
  "cd /srv/bbs && /usr/bin/ages "*) ;;
  *)
    echo "the crontab line does not run /usr/bin/ages in /srv/bbs: $command"
    exit 1
    ;;
esac

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# board run: a board folder for the command, then the checks of its outcome.
board_run() {
  board=$work/$1
  commandHere=$(printf '%s\n' "$command" | sed "s#^cd /srv/bbs#cd $board#; s#/usr/bin/ages#$ages#")
  printed=$(sh -c "$commandHere" 2>&1)
}

mkdir -p "$work/complete/DATA" "$work/no-config" || exit 1
cp "$config" "$work/complete/ages.cfg" || exit 1
cp "$user_base" "$work/complete/DATA/USERS.DAT" || exit 1

board_run complete
if [ -n "$printed" ]; then
  printf 'a complete run printed:\n%s\n' "$printed"
  failed=1
fi
if [ ! -s "$work/complete/AGES.ANS" ] || [ ! -s "$work/complete/ages.log" ]; then
  echo "a complete run left no chart or no log"
  failed=1
fi

# Without ages.cfg the run ends with "File not found", error number 53.
board_run no-config
if [ "$printed" != "ages ended with exit status 53" ]; then
  printf 'a run without ages.cfg printed:\n%s\n' "$printed"
  failed=1
fi
# The log ends with the report, then the line on standard error that names
# the file and the reason.
last_two=$(tr -d '\r' <"$work/no-config/ages.log" | tail -n 2)
if ! printf '%s\n' "$last_two" | head -n 1 | grep -q '^File not found in line'; then
  echo "the report of a run without ages.cfg is not the log's last line but one"
  failed=1
fi
expected_line="ages: File not found: ages.cfg in $(cd "$work/no-config" && pwd -P) (No such file or directory)"
if [ "$(printf '%s\n' "$last_two" | tail -n 1)" != "$expected_line" ]; then
  printf 'the log of a run without ages.cfg does not end with:\n%s\n' "$expected_line"
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "the crontab line runs quietly and reports failures"
