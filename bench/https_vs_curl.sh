#!/usr/bin/env bash
# orvelle-fetch and the mission (the window's download engine) against curl on the same tiles
# from a local nginx, over https and over plain http, in one run.
#
#   bash bench/https_vs_curl.sh <build-dir> [rounds] [tiles] [strace]
#
# Defaults: 3 rounds of 10,000 tiles (tiles: a multiple of 100). Rounds 0 takes only the system
# call counts; strace "no" leaves them out. Needs the Debian packages nginx-light, curl,
# openssl, strace, python3 and time, and the build's orvelle-fetch and mission_bench targets.
#
# The script makes a certificate authority and a server certificate for a made-up host name,
# and nginx (one worker) serves pre-generated tiles of about 15 KB on two free loopback ports:
# one plain, one TLS with HTTP/2 offered (ALPN). Over several rounds, rotating which client goes
# first, each client fetches all tiles into a fresh folder tree, 16 requests out at a time:
#
#   fetch-https    orvelle-fetch --workers 16, its tile host https://<name> in a settings file
#                  whose CAFile is the made-up authority
#   mission-https  mission_bench run, 16 workers, the same host and authority
#   curl-h2        curl --parallel --parallel-max 16 (HTTP/2 over TLS, its default)
#   curl-h1        the same with --http1.1
#   fetch-http, mission-http, curl-http   the same over plain http
#
# Every request is connected to the nginx port (--connect-to); URLs and Host headers stay as
# built. Prints, as Markdown tables, tiles/s, CPU seconds per 1,000 tiles, peak memory and the
# connections nginx saw (its $connection serial numbers, counted per run) for each round with the
# 1-minute load average before and after it, the medians, and the ratios to curl. Then one more
# run of each of orvelle-fetch and curl under `strace -f -c` gives their system calls per 1,000
# tiles by call, which do not depend on the load.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/nginx_tiles.sh
source "$(dirname "$0")/lib/nginx_tiles.sh"
bench_need nginx curl openssl strace python3 /usr/bin/time timeout
build_arg=${1:-$bench_root/build}
rounds=${2:-3}
count=${3:-10000}
with_strace=${4:-yes}
bench_tile_block "$count"
bench_init https-vs-curl "$build_arg" app/orvelle-fetch bench/mission_bench


echo "generating $count tiles and a certificate authority ..."
"$mission" write-tiles "$work/www" "$x0" "$y0" "$x1" "$y1" "$level"
bench_make_tls
bench_nginx_start tiles tls
bench_prepare_clients http https

clients=(fetch-https mission-https curl-h2 curl-h1 fetch-http mission-http curl-http)
echo "fetching $tiles tiles, $workers at once, $rounds round(s)" \
    "(nginx on 127.0.0.1:$http_port, TLS on 127.0.0.1:$https_port) ..."
bench_load_line before
bench_rounds "$rounds" "${clients[@]}"
bench_load_line after
echo
if [ "$rounds" -gt 0 ]; then
    bench_summary --ratio fetch-https:curl-h2 --ratio fetch-https:curl-h1 \
        --ratio mission-https:curl-h2 --ratio fetch-http:curl-http --ratio mission-http:curl-http
fi

if [ "$with_strace" != no ]; then
    bench_strace fetch-http fetch-https curl-http curl-h2
fi
