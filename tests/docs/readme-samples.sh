#!/bin/sh
# The samples the README and the manual page show are what the binary
# writes: the report and the line on standard error for an ages.cfg whose
# line 2 names a folder that does not exist, and the redirected banner and
# progress texts of a user base of 120 users. The manual page shows the
# README's crontab line and its line on standard error. Continuous
# integration runs the README's set-up: its install command and its test
# command.
#
# readme-samples.sh AGES_BINARY MAKE_USER_BASE SOURCE_DIR
ages=$1
make_user_base=$2
source_dir=$3
readme=$source_dir/README.md
manual=$source_dir/docs/ages.1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# The indented lines of the README right after the line holding the text.
sample_after() {
  awk -v text="$1" '
    found && /^    / { print substr($0, 5); shown = 1; next }
    found && shown { exit }
    index($0, text) { found = 1 }' "$readme"
}

# The report and its line on standard error, for the README's board.
board=$work/srv/bbs
mkdir -p "$board" && cp "$source_dir/examples/ages.cfg" "$board/ages.cfg" || exit 1
folder=$(cd "$board" && pwd -P)
(cd "$board" && "$ages" >"$work/out" 2>"$work/err" </dev/null)
report=$(tr -d '\r' <"$work/out" | tail -n 1)
shown_report=$(sample_after "A failure ends the run with a one-line report")
if [ "$report" != "$shown_report" ]; then
  printf 'the README shows the report\n  %s\nthe binary writes\n  %s\n' "$shown_report" "$report"
  failed=1
fi
shown_line=$(sample_after "For the report above:" | sed "s#/srv/bbs#$folder#")
if [ "$(cat "$work/err")" != "$shown_line" ]; then
  printf 'the README shows the line\n  %s\nthe binary writes\n  %s\n' "$shown_line" "$(cat "$work/err")"
  failed=1
fi
manual_line=$(sed -n 's/\\-/-/g; s/^\(ages: Path not found: .*\)$/\1/p' "$manual")
if [ "$manual_line" != "$(sample_after "For the report above:")" ]; then
  printf 'the manual page shows the line\n  %s\nnot the README'"'"'s\n' "$manual_line"
  failed=1
fi

# The redirected texts of a walk over 120 users.
mkdir -p "$board/DATA" && "$make_user_base" "$board/DATA/USERS.DAT" 120 realistic || exit 1
(cd "$board" && "$ages" >"$work/walk" 2>&1 </dev/null) || {
  echo "the run over 120 users failed"
  failed=1
}
sample_after "users gives (CR LF shown as line ends)" >"$work/shown"
# CR LF shown as line ends; the last line has none.
printf '\n' >>"$work/walk"
if ! tr -d '\r' <"$work/walk" | cmp -s - "$work/shown"; then
  echo "the README's redirected texts of 120 users are not the binary's:"
  tr -d '\r' <"$work/walk" | diff "$work/shown" -
  failed=1
fi
if tr -d '\r' <"$work/walk" | grep -q "$(printf '\r')"; then
  echo "a lone CR in the redirected texts"
  failed=1
fi

# The manual page's crontab line is the README's.
cron_line=$(grep -v '^#' "$source_dir/examples/ages-nightly.cron" | grep -v '^[[:space:]]*$')
if ! grep -qxF "$cron_line" "$manual"; then
  echo "the manual page does not show the crontab line of examples/ages-nightly.cron"
  failed=1
fi

# The quick start's commands are the ones CI runs.
ci=$source_dir/.ci/run
for text in "install what the" "Build everything and run every test:"; do
  shown=$(sample_after "$text")
  if [ -z "$shown" ] || ! grep -qF -- "$shown" "$ci"; then
    printf 'the README shows the set-up command\n  %s\nwhich .ci/run does not run\n' "$shown"
    failed=1
  fi
done

[ "$failed" -eq 0 ] && echo "the README's and the manual page's samples are the binary's"
exit "$failed"
