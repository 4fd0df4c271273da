#!/bin/sh
# Checks the nightly systemd units: `systemd-analyze verify` must report
# nothing at all, the service must stay at an exposure level of 1.0 or less
# in `systemd-analyze security`, and the settings the schedule depends on
# must be there. The units run /usr/bin/ages, which the build machine need not
# have, so a copy of them runs the freshly built binary instead; the manual
# page they cite is found through MANPATH. Without systemd-analyze the check
# is skipped (a failure where AGES_REQUIRE_TOOLS is set).
#
# verify-units.sh AGES_BINARY EXAMPLES_DIR MANUAL_PAGE
ages=$1
examples=$2
page=$3
. "$(dirname "$0")/../../tools/missing-tool.sh"
require_tool systemd-analyze systemd

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/units" "$work/man/man1" || exit 1
cp "$page" "$work/man/man1/ages.1" || exit 1
for unit in ages-nightly.service ages-nightly.timer; do
  sed "s#^ExecStart=/usr/bin/ages\$#ExecStart=$ages#" "$examples/$unit" >"$work/units/$unit" || exit 1
done
failed=0

if ! grep -q "^ExecStart=$ages\$" "$work/units/ages-nightly.service"; then
  echo "ages-nightly.service does not run /usr/bin/ages"
  failed=1
fi

messages=$(cd "$work/units" && MANPATH="$work/man" systemd-analyze verify \
  ./ages-nightly.service ./ages-nightly.timer 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
  printf 'systemd-analyze verify (exit status %s):\n%s\n' "$status" "$messages"
  failed=1
fi

# The threshold counts in tenths of the level shown.
if ! report=$(cd "$work/units" && systemd-analyze security --offline=yes --threshold=10 \
  ./ages-nightly.service 2>&1); then
  echo "ages-nightly.service is exposed above level 1.0:"
  printf '%s\n' "$report" | tail -n 1
  failed=1
fi

# unit:setting pairs that must stand in the units exactly like this.
while read -r unit setting; do
  if ! grep -qx "$setting" "$examples/$unit"; then
    echo "$unit lacks the line $setting"
    failed=1
  fi
done <<'SETTINGS'
ages-nightly.service Type=oneshot
ages-nightly.service WorkingDirectory=/srv/bbs
ages-nightly.service ReadWritePaths=/srv/bbs
ages-nightly.service ProtectSystem=strict
ages-nightly.service PrivateTmp=yes
ages-nightly.service NoNewPrivileges=yes
ages-nightly.timer Persistent=true
ages-nightly.timer WantedBy=timers.target
SETTINGS

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "the nightly units verify cleanly"
