#!/usr/bin/env bash
# A picture near the size cap imported through the real host, on a virtual screen.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-env"
xvfb_start
trap xvfb_stop EXIT
node "$root/bench/assetImport.mjs"
