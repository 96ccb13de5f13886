#!/usr/bin/env bash
# The download mission and the orvelle-fetch command against curl on the same tiles from a
# local nginx over plain http (https_vs_curl.sh adds TLS; this one needs no openssl).
#
#   bash bench/engine_vs_curl.sh <build-dir> [rounds] [tiles] [strace]
#
# Defaults: 5 rounds of 10,000 tiles (tiles: a multiple of 100). Rounds 0 takes only the system
# call counts; strace "no" leaves them out. Needs the Debian packages nginx-light, curl, strace,
# python3 and time, and the build's orvelle-fetch and mission_bench targets.
#
# nginx serves distinct pre-generated tiles of about 15 KB on a free loopback port, mapping the
# tile URL form (coordinates in the path) to files. Then, over several rounds and rotating which
# goes first, the mission (16 workers), `orvelle-fetch --workers 16` and `curl --parallel
# --parallel-max 16` each fetch all tiles into a fresh folder tree. Every request is connected
# to the nginx port; URLs and Host headers stay as built. Prints, as Markdown tables, tiles/s,
# CPU seconds per 1,000 tiles, peak memory and the connections nginx saw for every round with
# the 1-minute load average before and after it, the medians and their ratios; then how
# orvelle-fetch's and the mission's memory depend on the tile count, and one more run of each
# under `strace -f -c`: system calls per 1,000 tiles by call, which do not depend on the load.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/nginx_tiles.sh
source "$(dirname "$0")/lib/nginx_tiles.sh"
bench_need nginx curl strace python3 /usr/bin/time timeout
rounds=${2:-5}
count=${3:-10000}
with_strace=${4:-yes}
bench_tile_block "$count"
bench_init engine-vs-curl "${1:-$bench_root/build}" app/orvelle-fetch bench/mission_bench


echo "generating $count tiles ..."
"$mission" write-tiles "$work/www" "$x0" "$y0" "$x1" "$y1" "$level"
bench_nginx_start tiles
bench_prepare_clients http

echo "fetching $tiles tiles, $workers at once, $rounds round(s)" \
    "(nginx on 127.0.0.1:$http_port) ..."
bench_load_line before
bench_rounds "$rounds" mission-http fetch-http curl-http
bench_load_line after
echo
if [ "$rounds" -gt 0 ]; then
    bench_summary --ratio mission-http:curl-http --ratio fetch-http:curl-http
fi

# The same run over a tenth of the rows, in a results file of its own: only the peak memory of
# the two is compared.
echo "orvelle-fetch's peak memory against the tile count:"
echo
echo "| tiles | peak memory | load before → after |"
echo "|---|---|---|"
full_y1=$y1 full_tiles=$tiles full_area=("${fetch_area[@]}")
mv "$work/results.txt" "$work/results-rounds.txt"
for rows in $(( (count / 100 + 9) / 10 )) $((count / 100)); do
    y1=$((y0 + rows - 1)) tiles=$((100 * rows))
    read -r -a fetch_area < <(bench_area_of "$x0" "$y0" "$x1" "$y1")
    : > "$work/results.txt"
    bench_run fetch-http memory
    read -r _ _ _ _ _ peak _ before after < "$work/results.txt"
    echo "| $(bench_commas "$tiles") | $(bench_commas "$peak") KB | $before → $after |"
done
y1=$full_y1 tiles=$full_tiles fetch_area=("${full_area[@]}")
mv "$work/results-rounds.txt" "$work/results.txt"
echo

echo "The mission's memory against the tile count (hand-out alone, no worker):"
echo
echo "| tiles handed out | peak memory before | after | load before → after |"
echo "|---|---|---|---|"
for n in 1000 1000000; do
    before=$(bench_load)
    read -r _ handed _ kb_before _ kb_after < <("$mission" handout "$n")
    echo "| $(bench_commas "$handed") | $(bench_commas "$kb_before") KB" \
        "| $(bench_commas "$kb_after") KB | $before → $(bench_load) |"
done
echo

if [ "$with_strace" != no ]; then
    bench_strace mission-http fetch-http curl-http
fi
