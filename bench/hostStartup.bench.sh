#!/usr/bin/env bash
# Host start-up and memory against a bare WebKitGTK program, on a virtual screen.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-env"
xvfb_start
trap xvfb_stop EXIT
node "$root/bench/hostStartup.mjs"
