#!/usr/bin/env bash
# Prints the host's performance figures; see make bench.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== HTTP service against plain libcurl, in one process"
build/bench/bench/velomir_http_bench
echo
echo "== The real window (interface/tests/bench): host, guides, screens and player against their baselines"
(cd interface && VELOMIR_HOST=../build/bench/velomir VELOMIR_PAGE_HOST=../build/bench-page/velomir \
  npm run bench --silent)
echo
echo "== Guide geometry: visible programmes of a row and genre colours, against plain baselines"
(cd interface && npx vitest bench --run guide/geometry.bench.ts)
