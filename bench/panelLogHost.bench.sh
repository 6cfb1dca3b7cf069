#!/usr/bin/env bash
# The panel's Log tab in the real host during a gift storm, on a virtual screen.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-env"
xvfb_start
trap xvfb_stop EXIT
node "$root/bench/panelLogHost.mjs"
