#!/usr/bin/env bash
# The latency case: orvelle-fetch, the mission and curl against a server that holds every answer
# back, as a distant server would. With 16 requests out at a time and 20 ms per request, no
# client can pass 16 / 0.020 s = 800 tiles/s; how close each comes, and at what CPU cost per
# tile, is what this measures.
#
#   bash bench/latency_vs_curl.sh <build-dir> [rounds] [tiles] [delay-ms]
#
# Defaults: 3 rounds of 2,000 tiles (a multiple of 100), 20 ms. Needs the Debian packages curl,
# python3 and time, and the build's orvelle-fetch, mission_bench and orvelle-tileserver
# targets.
#
# The server is the project's own tile server (`orvelle-tileserver --port 0 --delay-ms D`,
# plain http): nginx cannot wait before answering, and delaying loopback traffic (tc netem)
# needs root and slows everything else on the machine too. It makes each tile's PNG (about 15 KB)
# per request, on the same cores as the clients; at 800 tiles/s that is a small share. Over
# several rounds, rotating which client goes first, `orvelle-fetch --workers 16`, the mission
# (`mission_bench run`, 16 workers) and `curl --parallel --parallel-max 16` each fetch all tiles
# into a fresh folder tree. Prints, as Markdown tables, tiles/s and its share of the limit, CPU
# seconds per 1,000 tiles and peak memory, for every round with the 1-minute load average before
# and after it, the medians and their ratios to curl.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/nginx_tiles.sh
source "$(dirname "$0")/lib/nginx_tiles.sh"
bench_need curl python3 /usr/bin/time timeout
rounds=${2:-3}
count=${3:-2000}
delay=${4:-20}
bench_tile_block "$count"
[ "$delay" -gt 0 ] || { echo "delay-ms: more than 0"; exit 1; }
bench_init latency "${1:-$bench_root/build}" app/orvelle-fetch bench/mission_bench \
    tools/orvelle-tileserver

limit=$((workers * 1000 / delay))

# The one tile every run's copy is compared with.
"$mission" write-tiles "$work/www" "$x1" "$y1" "$x1" "$y1" "$level"
# Threads: every client's connections at once, with room for those of the client before that
# are still closing.
"$tileserver" --port 0 --delay-ms "$delay" --threads 64 > "$work/server.txt" 2>&1 &
bench_servers+=($!)
for _ in $(seq 1 100); do
    http_port=$(sed -n 's#^serving tiles on http://127.0.0.1:\([0-9]*\)$#\1#p' "$work/server.txt")
    [ -n "$http_port" ] && break
    sleep 0.1
done
[ -n "$http_port" ] || { echo "the tile server did not start:"; cat "$work/server.txt"; exit 1; }
bench_wait_for http "$http_port"
bench_prepare_clients http

echo "fetching $tiles tiles, $workers at once, every answer $delay ms late (limit $limit" \
    "tiles/s), $rounds round(s) (tile server on 127.0.0.1:$http_port) ..."
bench_load_line before
bench_rounds "$rounds" fetch-http mission-http curl-http
bench_load_line after
echo
if [ "$rounds" -gt 0 ]; then
    bench_summary --limit "$limit" --ratio fetch-http:curl-http --ratio mission-http:curl-http
fi
