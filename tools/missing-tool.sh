# Sourced by the checks that need a tool the system may lack. missing_tool
# reports the missing tool and ends the check: as skipped (exit status 77,
# CTest's skip code), or as failed when AGES_REQUIRE_TOOLS is set to anything
# but 0, so that a machine that is meant to have every tool (continuous
# integration) cannot pass a check by skipping it.
missing_tool() {
  echo "$1 is not installed (Debian package $2)"
  if [ -n "${AGES_REQUIRE_TOOLS:-}" ] && [ "$AGES_REQUIRE_TOOLS" != 0 ]; then
    echo "AGES_REQUIRE_TOOLS is set: a missing tool fails the check"
    exit 1
  fi
  exit 77
}

# require_tool COMMAND PACKAGE: missing_tool unless COMMAND is on the PATH.
require_tool() {
  command -v "$1" >/dev/null 2>&1 || missing_tool "$1" "$2"
}
