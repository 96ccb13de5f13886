#!/usr/bin/env bash
# orvelle-fetch against curl on the same 10,000 tiles from a local nginx, over https and over
# plain http, in one run.
#
#   bash bench/https_vs_curl.sh [build-dir] [rounds]
#
# Rounds 0 takes only the system call counts.
#
# The script makes a certificate authority and a server certificate for a made-up host name,
# and nginx serves 10,000 pre-generated tiles on two free loopback ports: one plain, one TLS
# with HTTP/2 offered (ALPN). Over several rounds, rotating which client goes first, each
# client fetches all tiles into a fresh folder tree:
#
#   fetch-https  orvelle-fetch --workers 16, its tile host https://<name> in a settings file
#                whose CAFile is the made-up authority
#   curl-h2      curl --parallel --parallel-max 16 (HTTP/2 over TLS, its default)
#   curl-h1      the same with --http1.1
#   fetch-http   orvelle-fetch --workers 16 over plain http
#   curl-http    curl --parallel --parallel-max 16 over plain http
#
# Every request is connected to the nginx port (--connect-to); URLs and Host headers stay as
# built. Prints tiles/s, CPU seconds per 1,000 tiles, peak memory and the connections nginx
# saw (its $connection serial numbers, counted per run) for each round and the medians, with
# the load average before and after (rounds taken at a load over 1 do not count). Then one more
# run of each client under `strace -f -c` gives its system calls per 1,000 tiles (madvise
# among them), which do not depend on the load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-3}
bench="$build/bench/mission_bench"
fetch="$build/app/orvelle-fetch"
for program in "$bench" "$fetch"; do
    [ -x "$program" ] || { echo "build $program first" \
        "(cmake --build $build --target mission_bench orvelle-fetch)"; exit 1; }
done
for tool in nginx curl openssl python3 strace /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 1; }
done
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# 100 x 100 tiles at level 3 (zoom 14): 10,000 tiles.
x0=13400 y0=6200 x1=13499 y1=6299 level=3 z=14 workers=16
tiles=$(( (x1 - x0 + 1) * (y1 - y0 + 1) ))
name=tiles.bench.test

work=$(mktemp -d /tmp/orvelle-https-vs-curl-XXXXXX)
chmod 755 "$work"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

echo "generating $tiles tiles and a certificate authority ..."
"$bench" write-tiles "$work/www" "$x0" "$y0" "$x1" "$y1" "$level"
chmod -R a+rX "$work/www"
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bench CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$name" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
echo "subjectAltName=DNS:$name" > "$tls/ext.cnf"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null
chmod -R a+rX "$tls"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port)
tls_port=$(free_port)
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
    # One line per request with the serial number of its connection, written at least every
    # 100 ms: the connections of a run are the distinct numbers it added.
    log_format serial '\$connection';
    access_log $work/nginx/logs/access.log serial buffer=256k flush=100ms;
    keepalive_requests 1000000;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    map \$request_uri \$tile_file {
        "~^/vt/lyrs=m@[0-9]+(&hl=zh-CN&src=app)?&x=(?<tx>[0-9]+)&y=(?<ty>[0-9]+)&z=(?<tz>[0-9]+)&s=Galileo\$" /\$tz/\$tx/\$ty.png;
        default /missing;
    }
    server {
        listen 127.0.0.1:$port;
        listen 127.0.0.1:$tls_port ssl http2;
        ssl_certificate $tls/server.pem;
        ssl_certificate_key $tls/server.key;
        root $work/www;
        location /vt/ { try_files \$tile_file =404; }
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

url_of() { echo "$1://$name/vt/lyrs=m@196000000&x=$2&y=$3&z=$z&s=Galileo"; }
for _ in $(seq 1 100); do
    curl -sf -o /dev/null --cacert "$tls/ca.pem" --connect-to "::127.0.0.1:$tls_port" \
        "$(url_of https "$x0" "$y0")" && break
    sleep 0.1
done
curl -sf -o /dev/null --cacert "$tls/ca.pem" --connect-to "::127.0.0.1:$tls_port" \
    "$(url_of https "$x0" "$y0")" || { echo "nginx does not answer"; cat "$work/nginx/logs/error.log"; exit 1; }

for scheme in http https; do
    python3 - "$work/curl-$scheme.cfg" "$scheme" "$name" "$x0" "$y0" "$x1" "$y1" "$level" "$z" <<'PY'
import sys
cfg, scheme, host = sys.argv[1:4]
x0, y0, x1, y1, level, z = map(int, sys.argv[4:])
with open(cfg, "w") as f:
    for x in range(x0, x1 + 1):
        for y in range(y0, y1 + 1):
            f.write(f'url = "{scheme}://{host}/vt/lyrs=m@196000000&x={x}&y={y}&z={z}&s=Galileo"\n')
            f.write(f'output = "OUT/tiles/{level}/{x // 1024}/{x % 1024}/{y // 1024}/{y % 1024}.png"\n')
PY
    printf '[TileHosts]\nEnglish_Server1=%s://%s\nCAFile=%s\n' \
        "$scheme" "$name" "$tls/ca.pem" > "$work/settings-$scheme.ini"
done

read -r west north east south < <(python3 - "$x0" "$y0" "$x1" "$y1" "$z" <<'PY'
import math, sys
x0, y0, x1, y1, z = map(int, sys.argv[1:])
n = 2 ** z
lon = lambda x: (x + 0.5) / n * 360 - 180
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * (y + 0.5) / n))))
print(f"{lon(x0):.10f} {lat(y0):.10f} {lon(x1):.10f} {lat(y1):.10f}")
PY
)
fetch_area=(--west "$west" --north "$north" --east "$east" --south "$south"
    --min-level "$level" --max-level "$level" --language en --server 1)
counted=$("$fetch" "${fetch_area[@]}" --settings "$work/settings-http.ini" --dry-run |
    sed -n 's/^total: \([0-9]*\) tiles$/\1/p')
[ "$counted" = "$tiles" ] || { echo "orvelle-fetch would fetch $counted tiles, not $tiles"; exit 1; }

now_ns() { date +%s%N; }
log_lines() { wc -l < "$work/nginx/logs/access.log" 2>/dev/null || echo 0; }

# run_one <client> <round> [wrapper ...]: one fetch of all tiles into a fresh folder; appends
# "<client> <ns> <user> <sys> <peak-kb> <connections>" to results.
run_one() {
    local client=$1 out="$work/out-$1-$2" start end before scheme target
    local wrap=("${@:3}")
    rm -rf "$out"; mkdir -p "$out"
    case $client in
        *-https | curl-h2 | curl-h1) scheme=https target=$tls_port ;;
        *) scheme=http target=$port ;;
    esac
    before=$(log_lines)
    start=$(now_ns)
    case $client in
        fetch-*)
            (cd "$out" && /usr/bin/time -f "%U %S %M" -o "$work/time.txt" \
                "${wrap[@]}" "$fetch" "${fetch_area[@]}" --settings "$work/settings-$scheme.ini" \
                --workers "$workers" --output "$out" --connect-to "127.0.0.1:$target" \
                >/dev/null 2>&1) ;;
        *)
            local extra=()
            [ "$client" = curl-h1 ] && extra=(--http1.1)
            sed "s#OUT/#$out/#" "$work/curl-$scheme.cfg" > "$work/curl-run.cfg"
            /usr/bin/time -f "%U %S %M" -o "$work/time.txt" \
                "${wrap[@]}" curl -s --no-progress-meter --parallel --parallel-max "$workers" --create-dirs \
                --cacert "$tls/ca.pem" "${extra[@]}" --connect-to "::127.0.0.1:$target" \
                -K "$work/curl-run.cfg" 2>/dev/null ;;
    esac
    end=$(now_ns)
    local got connections
    got=$(find "$out/tiles" -name '*.png' | wc -l)
    [ "$got" -eq "$tiles" ] || { echo "$client round $2: $got of $tiles tiles"; exit 1; }
    cmp -s "$out/tiles/$level/$((x1 / 1024))/$((x1 % 1024))/$((y1 / 1024))/$((y1 % 1024)).png" \
        "$work/www/$z/$x1/$y1.png" || { echo "$client round $2: wrong bytes"; exit 1; }
    sleep 0.4  # nginx flushes its log buffer every 100 ms
    connections=$(tail -n +"$((before + 1))" "$work/nginx/logs/access.log" | sort -u | wc -l)
    read -r user sys peak < "$work/time.txt"
    echo "$client $(( end - start )) $user $sys $peak $connections" >> "$work/results.txt"
    rm -rf "$out"
}

echo "fetching $tiles tiles, $workers at once, $rounds rounds" \
    "(nginx on 127.0.0.1:$port, TLS on 127.0.0.1:$tls_port) ..."
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/results.txt"
clients=(fetch-https curl-h2 curl-h1 fetch-http curl-http)
for round in $(seq 1 "$rounds"); do
    for i in "${!clients[@]}"; do
        run_one "${clients[$(( (round + i) % ${#clients[@]} ))]}" "$round"
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

[ "$rounds" -gt 0 ] && python3 - "$work/results.txt" "$tiles" "${clients[@]}" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
tiles = int(sys.argv[2])
clients = sys.argv[3:]
med = {}
print(f"{'':12} {'round':>5} {'tiles/s':>9} {'CPU s/1000':>11} {'peak MB':>8} {'conns':>6}")
for name in clients:
    runs = [(int(ns) / 1e9, float(u) + float(s), int(kb), int(c))
            for n, ns, u, s, kb, c in rows if n == name]
    for i, (sec, cpu, kb, c) in enumerate(runs, 1):
        print(f"{name:12} {i:>5} {tiles / sec:9.0f} {cpu / tiles * 1000:11.3f} "
              f"{kb / 1024:8.1f} {c:6d}")
    med[name] = (statistics.median(tiles / r[0] for r in runs),
                 statistics.median(r[1] / tiles * 1000 for r in runs),
                 statistics.median(r[2] / 1024 for r in runs),
                 statistics.median(r[3] for r in runs))
for name, (tps, cpu, mb, c) in med.items():
    print(f"median {name:12} {tps:7.0f} tiles/s {cpu:6.3f} CPU s/1000 tiles "
          f"{mb:5.1f} MB peak {c:4.0f} connections")
best = max(("curl-h2", "curl-h1"), key=lambda n: med[n][0])
for name, ref in (("fetch-https", best), ("fetch-http", "curl-http")):
    print(f"ratio {name}/{ref}: tiles/s {med[name][0] / med[ref][0]:.2f}, "
          f"CPU per tile {med[name][1] / med[ref][1]:.2f}, "
          f"peak memory {med[name][2] - med[ref][2]:+.1f} MB")
PY

echo "system calls (one more run of each under strace -f -c):"
for client in fetch-https curl-h2 curl-h1 fetch-http curl-http; do
    run_one "$client" strace strace -f -c -o "$work/strace-$client.txt"
    python3 "$root/bench/strace_counts.py" "$work/strace-$client.txt" "$tiles" \
        "$client ($(tail -n 1 "$work/results.txt" | cut -d' ' -f6) connections)"
done
