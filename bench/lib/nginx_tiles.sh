# shellcheck shell=bash
# The sourcing script sets the rectangle and the worker count; what this file sets, it reads.
# shellcheck disable=SC2154,SC2034
#
# What the download benchmarks under bench/ share; sourced by them, not run. It keeps the
# scratch folder and the servers of a run (removed and stopped on any exit), makes a certificate
# authority, starts nginx on free loopback ports, reads the load average, and runs one client
# fetching a rectangle of tiles under /usr/bin/time, checking what it saved and counting the
# connections nginx saw.
#
# Debian packages: nginx-light, curl, openssl, strace, python3, time (each script names the ones
# it uses).
#
# A script sets the rectangle (x0 y0 x1 y1 at `level`, `z` its zoom) and `workers`, calls
# bench_init, starts a server (bench_nginx_start or one of its own, whose ports go into
# `http_port` and `https_port`), calls bench_prepare_clients and then bench_run per client and
# round; bench_summary prints the tables.

bench_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench_root=$(cd "$bench_lib/../.." && pwd)
# The tile host of every client's URLs; --connect-to sends the requests to the local server.
bench_host=tiles.bench.test
work=""
bench_servers=()     # process ids stopped on exit
bench_client_pid=""  # the client running now, stopped on exit
http_port="" https_port=""

# bench_tile_block <count>: the run's tiles, 100 columns at level 3 (zoom 14) and as many rows
# as the count asks for; sets x0 y0 x1 y1 level z and workers. The count is a multiple of 100.
bench_tile_block() {
    if [ $(($1 % 100)) -ne 0 ] || [ "$1" -le 0 ]; then
        echo "tiles: a multiple of 100"; exit 1
    fi
    # shellcheck disable=SC2034  # read by the scripts and by the helpers below
    x0=13400 y0=6200 x1=13499 y1=$((6200 + $1 / 100 - 1)) level=3 z=14 workers=16
}

# bench_init <name> <build-dir> <program>...: the build's programs (app/orvelle-fetch,
# bench/mission_bench, ...) checked, the scratch folder made, clean-up on any exit.
bench_init() {
    local name=$1 program
    build=$(cd "$2" && pwd) || { echo "no build folder $2"; exit 1; }
    shift 2
    for program in "$@"; do
        [ -x "$build/$program" ] || { echo "build $build/$program first" \
            "(cmake --build $build --target $(basename "$program"))"; exit 1; }
    done
    fetch="$build/app/orvelle-fetch"
    mission="$build/bench/mission_bench"
    tileserver="$build/tools/orvelle-tileserver"
    # Requests to the made-up host must reach the local server, not a proxy of the environment.
    unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
    work=$(mktemp -d "${TMPDIR:-/tmp}/orvelle-$name-XXXXXX")
    # nginx's workers drop root's rights and must still read the tiles under it.
    chmod 755 "$work"
    trap bench_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
}

bench_cleanup() {
    local pid
    for pid in $bench_client_pid "${bench_servers[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $bench_client_pid "${bench_servers[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$work" ]; then rm -rf "$work"; fi
}

# bench_need <command>...: each on PATH, or the Debian package that brings it named.
bench_need() {
    local tool package missing=""
    for tool in "$@"; do
        command -v "$tool" >/dev/null && continue
        case $tool in
            nginx) package=nginx-light ;;
            /usr/bin/time) package="time" ;;
            timeout) package=coreutils ;;
            *) package=$tool ;;
        esac
        missing+=" $package"
    done
    [ -z "$missing" ] || { echo "missing; apt-get install$missing"; exit 1; }
}

bench_free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The 1-minute load average: printed beside every measurement, as other work on the machine
# (and the benchmark's own last minute) moves timings far more than most changes do.
bench_load() {
    cut -d' ' -f1 /proc/loadavg
}

bench_load_line() {
    echo "load average $1: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes)"
}

# bench_make_tls: a certificate authority ($work/tls/ca.pem) and a certificate for $bench_host
# signed by it (server.pem, server.key).
bench_make_tls() {
    local tls="$work/tls"
    mkdir -p "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bench CA" \
        -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$bench_host" \
        -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    echo "subjectAltName=DNS:$bench_host" > "$tls/ext.cnf"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
        -CAcreateserial -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null
    chmod -R a+rX "$tls"
}

# bench_nginx_start <tiles|one-tile> [tls]: nginx, one worker, on a free plain port
# ($http_port) and with "tls" also on a TLS port offering HTTP/2 ($https_port; bench_make_tls
# first). "tiles" serves $work/www/<z>/<x>/<y>.png for the tile URL form and logs each
# request's connection serial number; "one-tile" answers every /vt/ URL with $work/www/tile.png
# and logs nothing (a million distinct tiles need no million files).
bench_nginx_start() {
    local kind=$1 tls=${2:-} dir="$work/nginx" listen location log
    http_port=$(bench_free_port)
    listen="listen 127.0.0.1:$http_port;"
    if [ "$tls" = tls ]; then
        https_port=$(bench_free_port)
        listen+="
        listen 127.0.0.1:$https_port ssl http2;
        ssl_certificate $work/tls/server.pem;
        ssl_certificate_key $work/tls/server.key;"
    fi
    if [ "$kind" = tiles ]; then
        # One line per request, written at least every 100 ms: the connections of a run are
        # the distinct serial numbers it added.
        log="log_format serial '\$connection';
    access_log $dir/logs/access.log serial buffer=256k flush=100ms;"
        # The coordinates are in the path (no '?'), so \$arg_x is empty: take them from the URI.
        location="location /vt/ { try_files \$tile_file =404; }"
    else
        log="access_log off;"
        location="location /vt/ { default_type image/png; try_files /tile.png =404; }"
    fi
    mkdir -p "$dir/logs"
    chmod -R a+rX "$work/www"
    cat > "$dir/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 1024; }
http {
    $log
    # nginx closes a kept-alive connection after 1,000 requests by default.
    keepalive_requests 100000000;
    client_body_temp_path $dir/body;
    proxy_temp_path $dir/proxy;
    fastcgi_temp_path $dir/fastcgi;
    uwsgi_temp_path $dir/uwsgi;
    scgi_temp_path $dir/scgi;
    map \$request_uri \$tile_file {
        "~^/vt/lyrs=m@[0-9]+(&hl=zh-CN&src=app)?&x=(?<tx>[0-9]+)&y=(?<ty>[0-9]+)&z=(?<tz>[0-9]+)&s=Galileo\$" /\$tz/\$tx/\$ty.png;
        default /missing;
    }
    server {
        $listen
        root $work/www;
        $location
    }
}
CONF
    nginx -e "$dir/logs/error.log" -p "$dir" -c "$dir/nginx.conf" &
    bench_servers+=($!)
    bench_wait_for http "$http_port" || { cat "$dir/logs/error.log"; exit 1; }
    [ -z "$https_port" ] || bench_wait_for https "$https_port" || { cat "$dir/logs/error.log"; exit 1; }
}

# bench_tile_url <scheme> <x> <y>: the URL a client asks for tile (x, y) at zoom $z.
bench_tile_url() {
    echo "$1://$bench_host/vt/lyrs=m@196000000&x=$2&y=$3&z=$z&s=Galileo"
}

# bench_wait_for <scheme> <port>: until the server answers the first tile (at most 10 s).
bench_wait_for() {
    local i trust=()
    if [ "$1" = https ]; then trust=(--cacert "$work/tls/ca.pem"); fi
    for i in $(seq 1 100); do
        curl -sf -o /dev/null --max-time 5 "${trust[@]}" \
            --connect-to "::127.0.0.1:$2" "$(bench_tile_url "$1" "$x0" "$y0")" && return 0
        sleep 0.1
    done
    echo "nothing answers $1 on 127.0.0.1:$2 (after $i tries)"
    return 1
}

# bench_area_of <x0> <y0> <x1> <y1>: orvelle-fetch's arguments for those tiles at $level: the
# rectangle through the middles of the corner tiles.
bench_area_of() {
    python3 - "$@" "$z" "$level" <<'PY'
import math, sys
x0, y0, x1, y1, z, level = map(int, sys.argv[1:])
n = 2 ** z
lon = lambda x: (x + 0.5) / n * 360 - 180
lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * (y + 0.5) / n))))
print(f"--west {lon(x0):.10f} --north {lat(y0):.10f} --east {lon(x1):.10f} --south {lat(y1):.10f}"
      f" --min-level {level} --max-level {level} --language en --server 1")
PY
}

# bench_prepare_clients <scheme>...: for each scheme a curl config of url/output pairs and an
# orvelle-fetch settings file naming $bench_host (and the authority, if made) as its tile host;
# fetch_area holds orvelle-fetch's arguments for the rectangle, checked to give $tiles tiles.
bench_prepare_clients() {
    local scheme counted
    tiles=$(( (x1 - x0 + 1) * (y1 - y0 + 1) ))
    for scheme in "$@"; do
        python3 - "$work/curl-$scheme.cfg" "$scheme" "$bench_host" \
            "$x0" "$y0" "$x1" "$y1" "$level" "$z" <<'PY'
import sys
cfg, scheme, host = sys.argv[1:4]
x0, y0, x1, y1, level, z = map(int, sys.argv[4:])
with open(cfg, "w") as f:
    for x in range(x0, x1 + 1):
        for y in range(y0, y1 + 1):
            f.write(f'url = "{scheme}://{host}/vt/lyrs=m@196000000&x={x}&y={y}&z={z}&s=Galileo"\n')
            f.write(f'output = "OUT/tiles/{level}/{x // 1024}/{x % 1024}/{y // 1024}/{y % 1024}.png"\n')
PY
        printf '[TileHosts]\nEnglish_Server1=%s://%s\n' "$scheme" "$bench_host" \
            > "$work/settings-$scheme.ini"
        if [ -f "$work/tls/ca.pem" ]; then
            echo "CAFile=$work/tls/ca.pem" >> "$work/settings-$scheme.ini"
        fi
    done
    read -r -a fetch_area < <(bench_area_of "$x0" "$y0" "$x1" "$y1")
    counted=$("$fetch" "${fetch_area[@]}" --settings "$work/settings-$1.ini" --dry-run |
        sed -n 's/^total: \([0-9]*\) tiles$/\1/p')
    [ "$counted" = "$tiles" ] || { echo "orvelle-fetch would fetch $counted tiles, not $tiles"; exit 1; }
    : > "$work/results.txt"
}

bench_log_lines() {
    if [ -f "$work/nginx/logs/access.log" ]; then
        wc -l < "$work/nginx/logs/access.log"
    else
        echo 0
    fi
}

# bench_run <client> <round> [wrapper ...]: one fetch of all tiles into a fresh folder by
#   fetch-http, fetch-https       orvelle-fetch --workers $workers
#   mission-http, mission-https   mission_bench run, $workers workers
#   curl-http, curl-h2, curl-h1   curl --parallel --parallel-max $workers (h2: https with its
#                                 default HTTP/2; h1: https with --http1.1)
# under the wrapper (such as strace) if given, and /usr/bin/time. Checks the tile count and a
# tile's bytes, and appends "<client> <round> <ns> <user> <sys> <peak-kb> <connections>
# <load before> <load after>" to $work/results.txt (connections "-" when nginx does not serve).
bench_run() {
    local client=$1 round=$2 out="$work/out-$1-$2" scheme port start end before load_before
    local wrap=("${@:3}") status=0 command=() got connections="-" user sys peak
    case $client in
        *-https | curl-h2 | curl-h1) scheme=https port=$https_port ;;
        *) scheme=http port=$http_port ;;
    esac
    case $client in
        fetch-*)
            command=("$fetch" "${fetch_area[@]}" --settings "$work/settings-$scheme.ini"
                --workers "$workers" --output "$out" --connect-to "127.0.0.1:$port") ;;
        mission-*)
            command=("$mission" run "127.0.0.1:$port" "$x0" "$y0" "$x1" "$y1" "$level"
                "$workers" "$out" "$scheme://$bench_host")
            if [ "$scheme" = https ]; then command+=("$work/tls/ca.pem"); fi ;;
        curl-*)
            sed "s#OUT/#$out/#" "$work/curl-$scheme.cfg" > "$work/curl-run.cfg"
            command=(curl -s --no-progress-meter --parallel --parallel-max "$workers"
                --create-dirs --connect-to "::127.0.0.1:$port" -K "$work/curl-run.cfg")
            if [ "$scheme" = https ]; then command+=(--cacert "$work/tls/ca.pem"); fi
            if [ "$client" = curl-h1 ]; then command+=(--http1.1); fi ;;
        *) echo "unknown client $client"; exit 1 ;;
    esac
    rm -rf "$out"; mkdir -p "$out"
    before=$(bench_log_lines)
    load_before=$(bench_load)
    start=$(date +%s%N)
    bench_timed "$out" "$(( 120 + tiles / 50 ))" "${wrap[@]}" "${command[@]}" || status=$?
    end=$(date +%s%N)
    got=$(find "$out/tiles" -name '*.png' 2>/dev/null | wc -l)
    if [ "$got" -ne "$tiles" ]; then
        echo "$client round $round: $got of $tiles tiles (exit status $status); its output:"
        tail -n 10 "$work/client.out" "$work/client.err"
        exit 1
    fi
    if [ -f "$work/www/$z/$x1/$y1.png" ] && ! cmp -s "$work/www/$z/$x1/$y1.png" \
        "$out/tiles/$level/$((x1 / 1024))/$((x1 % 1024))/$((y1 / 1024))/$((y1 % 1024)).png"; then
        echo "$client round $round: wrong bytes in tile $x1, $y1"; exit 1
    fi
    if [ -f "$work/nginx/logs/access.log" ]; then
        sleep 0.4  # nginx writes its log buffer every 100 ms
        connections=$(tail -n +"$((before + 1))" "$work/nginx/logs/access.log" | sort -u | wc -l)
    fi
    read -r user sys peak < "$work/time.txt"
    echo "$client $round $(( end - start )) $user $sys $peak $connections $load_before" \
        "$(bench_load)" >> "$work/results.txt"
    rm -rf "$out"
}

# bench_timed <folder> <seconds> <command>...: the command run in the folder (orvelle-fetch and
# the mission write their logs into the working directory) under /usr/bin/time, which writes
# "<user s> <system s> <peak KB>" to $work/time.txt; its standard output and error go to
# $work/client.out and client.err. Returns the command's exit status; 124 when it was still
# running after the seconds and was ended.
bench_timed() {
    local folder=$1 limit=$2 status=0
    shift 2
    # timeout puts itself and everything below it in a process group of its own and ends the
    # whole group, so a client that hangs cannot hold the script. It runs in the background so
    # that an interrupt reaches the script's trap at once, which ends it.
    (cd "$folder" && exec timeout -k 10 "$limit" \
        /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" \
        > "$work/client.out" 2> "$work/client.err") &
    bench_client_pid=$!
    wait "$bench_client_pid" || status=$?
    bench_client_pid=""
    return "$status"
}

# bench_commas <number>: 1234567 as 1,234,567.
bench_commas() {
    echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'
}

# bench_rounds <rounds> <client>...: every client once per round, the first of each round
# rotating so that none always runs on a machine warmed (or loaded) by the one before.
bench_rounds() {
    local rounds=$1 round i n
    shift
    n=$#
    local clients=("$@")
    for round in $(seq 1 "$rounds"); do
        for i in $(seq 0 $((n - 1))); do
            bench_run "${clients[$(( (round - 1 + i) % n ))]}" "$round"
        done
    done
}

# bench_summary [results.py options]: the rounds' tables of $work/results.txt.
bench_summary() {
    python3 "$bench_lib/results.py" "$work/results.txt" "$tiles" "$@"
}

# bench_strace <client>...: one more run of each under strace -f -c, and a table of their
# system calls per 1,000 tiles (they do not depend on the load; the timings of these runs are
# not kept).
bench_strace() {
    local client tables=() connections
    cp "$work/results.txt" "$work/results-timed.txt"
    for client in "$@"; do
        bench_run "$client" strace strace -f -c -o "$work/strace-$client.txt"
        connections=$(tail -n 1 "$work/results.txt" | cut -d' ' -f7)
        tables+=("$client" "$connections" "$work/strace-$client.txt")
    done
    mv "$work/results-timed.txt" "$work/results.txt"
    python3 "$bench_root/bench/strace_counts.py" "$tiles" "${tables[@]}"
}
