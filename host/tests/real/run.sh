#!/usr/bin/env bash
# Runs one real-binary test file on its own virtual screen. Exits 77 (the code CTest is told means
# "skipped") when Xvfb is missing or the file skipped tests, so CTest shows them apart from passes.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
"$root/scripts/needs-tools" Xvfb || exit
source "$root/scripts/xvfb-env"
report=$(mktemp)
xvfb_start
trap 'xvfb_stop; rm -f "$report"' EXIT
node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$report" "$@"
status=$?
if ((status == 0)) && grep -qE '^# skipped [1-9]' "$report"; then
  status=77
fi
exit "$status"
