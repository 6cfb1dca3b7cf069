#!/usr/bin/env bash
# Runs one real-binary test file on its own virtual screen.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$root/scripts/xvfb-env"
xvfb_start
trap xvfb_stop EXIT
node --test --test-concurrency=1 "$@"
