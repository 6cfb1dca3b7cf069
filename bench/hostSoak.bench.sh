#!/usr/bin/env bash
# Memory of the real host under a long gift storm, on a virtual screen (VOXA_SOAK_MINUTES, default 10).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-env"
xvfb_start
trap xvfb_stop EXIT
node "$root/bench/hostSoak.mjs"
