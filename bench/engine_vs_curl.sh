#!/usr/bin/env bash
# The download mission and the orvelle-fetch command against curl on the same 10,000 tiles
# from a local nginx.
#
#   bash bench/engine_vs_curl.sh [build-dir] [rounds]
#
# Rounds 0 takes only the system call counts.
#
# nginx serves 10,000 distinct pre-generated tiles on a free loopback port, mapping the tile
# URL form (coordinates in the path) to files. Then, over several rounds and rotating which
# goes first, the mission (16 workers), `orvelle-fetch --workers 16` and `curl --parallel
# --parallel-max 16` each fetch all tiles into a fresh folder tree. Every tile host is connected to the nginx port; URLs and
# Host headers stay as built. Prints tiles/s, CPU seconds per 1,000 tiles and peak memory of
# each, the ratio of the medians, and how the mission's memory depends on the tile count. Then one
# more run of each under `strace -f -c` gives its system calls per 1,000 tiles (madvise among
# them) and the connections nginx saw; counts do not depend on the load, timings do (the load
# average is printed before and after; rounds at a load over 1 do not count).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
bench="$build/bench/mission_bench"
fetch="$build/app/orvelle-fetch"
for program in "$bench" "$fetch"; do
    [ -x "$program" ] || { echo "build $program first" \
        "(cmake --build $build --target mission_bench orvelle-fetch)"; exit 1; }
done
for tool in nginx curl python3 strace /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 1; }
done
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# 100 x 100 tiles at level 3 (zoom 14): 10,000 tiles.
x0=13400 y0=6200 x1=13499 y1=6299 level=3 z=14 workers=16
tiles=$(( (x1 - x0 + 1) * (y1 - y0 + 1) ))

work=$(mktemp -d /tmp/orvelle-engine-vs-curl-XXXXXX)
chmod 755 "$work"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

echo "generating $tiles tiles ..."
"$bench" write-tiles "$work/www" "$x0" "$y0" "$x1" "$y1" "$level"
chmod -R a+rX "$work/www"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
    # One line per request with the serial number of its connection: the connections of a run
    # are the distinct numbers it added.
    log_format serial '\$connection';
    access_log $work/nginx/logs/access.log serial buffer=256k flush=100ms;
    keepalive_requests 1000000;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    # The coordinates are in the path (no '?'), so \$arg_x is empty: take them from the URI.
    map \$request_uri \$tile_file {
        "~^/vt/lyrs=m@[0-9]+(&hl=zh-CN&src=app)?&x=(?<tx>[0-9]+)&y=(?<ty>[0-9]+)&z=(?<tz>[0-9]+)&s=Galileo\$" /\$tz/\$tx/\$ty.png;
        default /missing;
    }
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        location /vt/ { try_files \$tile_file =404; }
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

# The URL form and host of language 1, server 0, as the mission builds them.
host=$(sed -n 's/^ORVELLE_TILE_HOST_1_0:STRING=//p' "$build/CMakeCache.txt")
url_of() { echo "http://$host/vt/lyrs=m@196000000&x=$1&y=$2&z=$z&s=Galileo"; }
for _ in $(seq 1 100); do
    curl -sf -o /dev/null --connect-to "::127.0.0.1:$port" "$(url_of "$x0" "$y0")" && break
    sleep 0.1
done
curl -sf -o /dev/null --connect-to "::127.0.0.1:$port" "$(url_of "$x0" "$y0")" \
    || { echo "nginx does not answer"; cat "$work/nginx/logs/error.log"; exit 1; }

# curl's job: the same URLs into the same folder tree.
python3 - "$work/curl.cfg" "$host" "$x0" "$y0" "$x1" "$y1" "$level" "$z" <<'PY'
import sys
cfg, host = sys.argv[1], sys.argv[2]
x0, y0, x1, y1, level, z = map(int, sys.argv[3:])
with open(cfg, "w") as f:
    for x in range(x0, x1 + 1):
        for y in range(y0, y1 + 1):
            f.write(f'url = "http://{host}/vt/lyrs=m@196000000&x={x}&y={y}&z={z}&s=Galileo"\n')
            f.write(f'output = "OUT/tiles/{level}/{x // 1024}/{x % 1024}/{y // 1024}/{y % 1024}.png"\n')
PY

# orvelle-fetch's job: the rectangle through the middles of the corner tiles, at the same level.
# area_of <x0> <y0> <x1> <y1>: orvelle-fetch's arguments for those tiles at the level.
area_of() {
    local west north east south
    read -r west north east south < <(python3 - "$@" "$z" <<'PY'
import math, sys
x0, y0, x1, y1, z = map(int, sys.argv[1:])
n = 2 ** z
lon = lambda x: (x + 0.5) / n * 360 - 180
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * (y + 0.5) / n))))
print(f"{lon(x0):.10f} {lat(y0):.10f} {lon(x1):.10f} {lat(y1):.10f}")
PY
)
    echo --west "$west" --north "$north" --east "$east" --south "$south" \
        --min-level "$level" --max-level "$level" --language en --server 1
}
read -r -a fetch_area < <(area_of "$x0" "$y0" "$x1" "$y1")
counted=$("$fetch" "${fetch_area[@]}" --dry-run | sed -n 's/^total: \([0-9]*\) tiles$/\1/p')
[ "$counted" = "$tiles" ] || { echo "orvelle-fetch would fetch $counted tiles, not $tiles"; exit 1; }

now_ns() { date +%s%N; }

# run_one <name> <round>: one fetch of all tiles into a fresh folder; appends
# "<name> <seconds> <cpu-seconds> <peak-kb>" to results.
run_one() {
    local name=$1 out="$work/out-$1-$2" start end
    local wrap=("${@:3}")
    rm -rf "$out"; mkdir -p "$out"
    start=$(now_ns)
    if [ "$name" = mission ]; then
        (cd "$out" && /usr/bin/time -f "%U %S %M" -o "$work/time.txt" \
            "${wrap[@]}" "$bench" run "127.0.0.1:$port" "$x0" "$y0" "$x1" "$y1" "$level" "$workers" "$out" >/dev/null)
    elif [ "$name" = fetch ]; then
        (cd "$out" && /usr/bin/time -f "%U %S %M" -o "$work/time.txt" \
            "${wrap[@]}" "$fetch" "${fetch_area[@]}" --workers "$workers" --output "$out" \
            --connect-to "127.0.0.1:$port" >/dev/null 2>&1)
    else
        sed "s#OUT/#$out/#" "$work/curl.cfg" > "$work/curl-run.cfg"
        /usr/bin/time -f "%U %S %M" -o "$work/time.txt" \
            "${wrap[@]}" curl -s --no-progress-meter --parallel --parallel-max "$workers" --create-dirs \
            --connect-to "::127.0.0.1:$port" -K "$work/curl-run.cfg" 2>/dev/null
    fi
    end=$(now_ns)
    local got
    got=$(find "$out/tiles" -name '*.png' | wc -l)
    rm -rf "$out/log"
    [ "$got" -eq "$tiles" ] || { echo "$name round $2: $got of $tiles tiles"; exit 1; }
    cmp -s "$out/tiles/$level/$((x1 / 1024))/$((x1 % 1024))/$((y1 / 1024))/$((y1 % 1024)).png" \
        "$work/www/$z/$x1/$y1.png" || { echo "$name round $2: wrong bytes"; exit 1; }
    read -r user sys peak < "$work/time.txt"
    echo "$name $(( end - start )) $user $sys $peak" >> "$work/results.txt"
    rm -rf "$out"
}

echo "fetching $tiles tiles, $workers at once, $rounds rounds (nginx on 127.0.0.1:$port) ..."
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/results.txt"
clients=(mission fetch curl)
for round in $(seq 1 "$rounds"); do
    for i in 0 1 2; do
        run_one "${clients[$(( (round + i) % 3 ))]}" "$round"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

[ "$rounds" -gt 0 ] && python3 - "$work/results.txt" "$tiles" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
tiles = int(sys.argv[2])
med = {}
print(f"{'':8} {'round':>5} {'tiles/s':>9} {'CPU s/1000':>11} {'peak MB':>8}")
for name in ("mission", "fetch", "curl"):
    runs = [(int(ns) / 1e9, float(u) + float(s), int(kb)) for n, ns, u, s, kb in rows if n == name]
    for i, (sec, cpu, kb) in enumerate(runs, 1):
        print(f"{name:8} {i:>5} {tiles / sec:9.0f} {cpu / tiles * 1000:11.3f} {kb / 1024:8.1f}")
    med[name] = (statistics.median(tiles / r[0] for r in runs),
                 statistics.median(r[1] / tiles * 1000 for r in runs),
                 statistics.median(r[2] / 1024 for r in runs))
for name, (tps, cpu, mb) in med.items():
    print(f"median {name:8} {tps:9.0f} tiles/s {cpu:7.3f} CPU s/1000 tiles {mb:6.1f} MB peak")
for name in ("mission", "fetch"):
    print(f"ratio {name}/curl: tiles/s {med[name][0] / med['curl'][0]:.2f}, "
          f"CPU per tile {med[name][1] / med['curl'][1]:.2f}, "
          f"peak memory {med[name][2] / med['curl'][2]:.2f}")
PY

echo "orvelle-fetch's peak memory against tile count (1,000 and 10,000 tiles from nginx):"
read -r -a small_area < <(area_of "$x0" "$y0" "$((x0 + 9))" "$y1")
for area in small_area fetch_area; do
    declare -n args=$area
    rm -rf "$work/out-memory"; mkdir -p "$work/out-memory"
    (cd "$work/out-memory" && /usr/bin/time -f "%M" -o "$work/time.txt" \
        "$fetch" "${args[@]}" --workers "$workers" --output "$work/out-memory" \
        --connect-to "127.0.0.1:$port" >/dev/null 2>&1)
    echo "  $(find "$work/out-memory/tiles" -name '*.png' | wc -l) tiles: peak $(cat "$work/time.txt") KB"
    unset -n args
done
rm -rf "$work/out-memory"

echo "memory against tile count (hand-out alone, no worker):"
for n in 1000 1000000; do "$bench" handout "$n"; done

echo "system calls (one more run of each under strace -f -c):"
for name in mission fetch curl; do
    before=$(wc -l < "$work/nginx/logs/access.log" 2>/dev/null || echo 0)
    run_one "$name" strace strace -f -c -o "$work/strace-$name.txt"
    sleep 0.4  # nginx flushes its log buffer every 100 ms
    connections=$(tail -n +"$((before + 1))" "$work/nginx/logs/access.log" | sort -u | wc -l)
    python3 "$root/bench/strace_counts.py" "$work/strace-$name.txt" "$tiles" \
        "$name ($connections connections)"
done
