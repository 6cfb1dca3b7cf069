#!/usr/bin/env bash
# Relay of live agent lines through the real host to a page, on a virtual screen.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-env"
xvfb_start
trap xvfb_stop EXIT
node "$root/bench/hostRelay.mjs"
