#!/usr/bin/env bash
# orvelle-fetch serve against nginx serving the same tiles as files: requests/s and latency
# under wrk at 8 and 64 kept-alive connections, serve reading the save folder, its MBTiles and
# its PMTiles pack. The tiles (side x side at zoom 12, about 16 KB each, every one distinct) are
# downloaded once from the demo tile server; wrk asks for them in turn, so every request reads
# another tile.
#
#   bash bench/serve_vs_nginx.sh [build-dir] [side=32] [seconds=10] ["8 64"]
#
# Needs the Debian packages nginx-light, wrk, python3 and curl, and the build's orvelle-fetch and
# orvelle-tileserver targets. Prints a Markdown table with the 1-minute load average before each
# row; on a shared machine take figures to compare when it is below 1. Everything runs on
# loopback and is removed or stopped at the end.
set -euo pipefail
# shellcheck source=lib/block_corners.sh
source "$(dirname "$0")/lib/block_corners.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
side=${2:-32}
seconds=${3:-10}
connection_counts=${4:-"8 64"}
fetch="$build/app/orvelle-fetch"
tileserver="$build/tools/orvelle-tileserver"
for program in "$fetch" "$tileserver"; do
    [ -x "$program" ] || { echo "build $program first"; exit 1; }
done
for tool in nginx wrk curl python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/deps.sh)"; exit 1; }
done
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d "${TMPDIR:-/tmp}/orvelle-serve-bench-XXXXXX")
chmod 755 "$work"  # nginx's workers drop root's rights
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {  # wait_for <url>: until it answers 200 (at most 10 s)
    local i
    for i in $(seq 1 100); do
        curl -sf -o /dev/null --max-time 2 "$1" && return 0
        sleep 0.1
    done
    echo "nothing answers $1"; exit 1
}

# The tiles: side x side at zoom 12 (level 5) from column 1000, row 1000, a little inside them.
read -r west north east south < <(bench_block_corners "$side")
tile_port=$(free_port)
"$tileserver" --port "$tile_port" > "$work/tileserver.log" 2>&1 &
pids+=($!)
sleep 1
( cd "$work" && "$fetch" --west "$west" --north "$north" --east "$east" --south "$south" \
    --min-level 5 --max-level 5 --workers 16 --output maps \
    --connect-to "127.0.0.1:$tile_port" > fetch.log 2>&1 ) || { tail "$work/fetch.log"; exit 1; }
( cd "$work" && "$fetch" pack maps maps.mbtiles > /dev/null 2>&1 &&
    "$fetch" pack maps maps.pmtiles > /dev/null 2>&1 )

# nginx's tree (z/x/y.png) and wrk's list of paths, from the save folder's tree.
python3 - "$work" <<'PY'
import os, shutil, sys
work = sys.argv[1]
tiles = os.path.join(work, "maps", "tiles", "5")
paths = []
for rootdir, _, files in os.walk(tiles):
    for name in files:
        x1, x0, y1 = (int(p) for p in os.path.relpath(rootdir, tiles).split(os.sep))
        x, y = x1 * 1024 + x0, y1 * 1024 + int(name[:-4])
        target = os.path.join(work, "www", "12", str(x), f"{y}.png")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(rootdir, name), target)
        paths.append(f"/12/{x}/{y}.png")
paths.sort()
with open(os.path.join(work, "paths.txt"), "w") as f:
    f.write("\n".join(paths) + "\n")
PY
chmod -R a+rX "$work/www"
tiles=$(wc -l < "$work/paths.txt")
bytes=$(du -sb "$work/www" | cut -f1)

cat > "$work/paths.lua" <<'LUA'
-- Each connection's requests walk the list of tiles, so that every request reads another tile.
local paths = {}
for line in io.lines(os.getenv("BENCH_PATHS")) do paths[#paths + 1] = line end
local next_path = 0
request = function()
    next_path = next_path % #paths + 1
    return wrk.format("GET", paths[next_path])
end
LUA

nginx_port=$(free_port)
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_requests 100000000;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { image/png png; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
        etag on;
    }
}
CONF
nginx -e "$work/nginx/logs/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
first=$(head -n 1 "$work/paths.txt")
wait_for "http://127.0.0.1:$nginx_port$first"

# run <label> <port> <connections>: one wrk run; prints "requests/s p99 max" (latencies in ms).
run() {
    BENCH_PATHS="$work/paths.txt" wrk -t 2 -c "$3" -d "${seconds}s" --latency \
        -s "$work/paths.lua" "http://127.0.0.1:$2" > "$work/wrk.txt" 2>&1 || {
        cat "$work/wrk.txt"; exit 1; }
    python3 - "$work/wrk.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
def ms(value):
    number, unit = re.match(r"([\d.]+)(us|ms|s)", value).groups()
    return float(number) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
rate = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
latency_max = ms(re.search(r"Latency\s+\S+\s+\S+\s+(\S+)", text).group(1))
p99 = ms(re.search(r"99%\s+(\S+)", text).group(1))
errors = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
socket_errors = re.search(r"Socket errors: (.*)", text)
print(f"{rate:.0f} {p99:.2f} {latency_max:.2f} {errors.group(1) if errors else 0}"
      f" {'yes' if socket_errors else 'no'}")
PY
}

echo "$tiles tiles, $((bytes / tiles)) bytes each on average; wrk -t 2, ${seconds} s a run;" \
    "$(nproc) cores"
echo
echo "| server | source | connections | requests/s | × nginx | p99 latency | worst latency | non-2xx | load before |"
echo "|---|---|---|---|---|---|---|---|---|"
for connections in $connection_counts; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    read -r nginx_rate p99 worst errors socket < <(run nginx "$nginx_port" "$connections")
    echo "| nginx | files | $connections | $nginx_rate | 1.00 | $p99 ms | $worst ms | $errors | $load |"
    for source in maps maps.mbtiles maps.pmtiles; do
        port=$(free_port)
        ( cd "$work" && exec "$fetch" serve "$source" --port "$port" ) \
            > "$work/serve.out" 2> "$work/serve.err" &
        serve_pid=$!
        pids+=("$serve_pid")
        wait_for "http://127.0.0.1:$port$first"
        load=$(cut -d' ' -f1 /proc/loadavg)
        read -r rate p99 worst errors socket < <(run serve "$port" "$connections")
        ratio=$(python3 -c "print(f'{$rate / $nginx_rate:.2f}')")
        echo "| orvelle-fetch serve | $source | $connections | $rate | $ratio | $p99 ms |" \
            "$worst ms | $errors | $load |"
        kill "$serve_pid"
        wait "$serve_pid" 2>/dev/null || true
    done
done
