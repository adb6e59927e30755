#!/usr/bin/env bash
# Runs the guide reader's fuzz target for SECONDS (default 30), its corpus seeded from the XMLTV
# fixtures (and gzip and xz copies of a few). Findings land in artifacts/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
corpus=build/fuzz/corpus
findings=artifacts/fuzz
mkdir -p "$corpus" "$findings"
# The published guides live beside the repository, never inside it.
shared=../shared/fixtures
while IFS= read -r -d '' file; do
  # The first byte picks the piece size; give each seed a few.
  for piece in A z; do
    [[ -f $corpus/$(basename "$file")-$piece ]] || { printf '%s' "$piece"; cat "$file"; } >"$corpus/$(basename "$file")-$piece"
  done
done < <(find "$shared/xmltv" -name '*.xml' -size -200k -print0 2>/dev/null)
for file in "$shared/xmltv/iptv-org-epg/expected/epg_grab/base.guide.xml"; do
  [[ -f $file ]] || continue
  [[ -f $corpus/packed.gz ]] || { printf 'B'; gzip -c "$file"; } >"$corpus/packed.gz"
  [[ -f $corpus/packed.xz ]] || { printf 'C'; xz -c "$file"; } >"$corpus/packed.xz"
done
echo "Fuzzing the guide reader for ${seconds}s"
build/fuzz/fuzz/velomir_guide_fuzz "$corpus" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 2>&1 | tail -n 12
