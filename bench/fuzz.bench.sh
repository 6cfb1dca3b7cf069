#!/usr/bin/env bash
# The longer fuzz run: each target for VOXA_FUZZ_SECONDS (default 300) seconds.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/fuzz" "${VOXA_FUZZ_SECONDS:-300}"
