#!/usr/bin/env bash
# Processor share of the real host's stage, panel and host during a 20 gifts/s storm against the idle
# stage, on a virtual screen (VOXA_STAGE_CPU_SECONDS per window, default 60).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-env"
xvfb_start
trap xvfb_stop EXIT
node "$root/bench/stageCpu.mjs"
