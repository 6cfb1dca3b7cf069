#!/usr/bin/env bash
# A live under chaos in the real host, on a virtual screen (VOXA_CHAOS_MINUTES, default 10).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-env"
xvfb_start
trap xvfb_stop EXIT
node "$root/bench/liveChaos.mjs"
