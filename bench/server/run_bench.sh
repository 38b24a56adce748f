#!/bin/bash
# The page server against nginx: both serve the same html/ tree on loopback, wrk drives each
# in turn with keep-alive connections, for a small (4 KiB) and a large (1 MiB) file.
# The two servers take turns over several rounds (the order alternates), so load from other
# programs on the machine falls on both alike; the medians of the rounds are compared.
# Prints requests per second and 99th-percentile latency of both, and the ratios.
# Usage: bench/server/run_bench.sh [build dir] [seconds per run] [rounds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
seconds=${2:-10}
rounds=${3:-3}
host_program=$build/bench/server/page_server_host
threads=$(nproc)
connections=64

for tool in wrk nginx; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages/server.txt)"; exit 1; }
done
[ -x "$host_program" ] || { echo "build page_server_host first"; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The served tree: the repository's html/ plus the two measured files.
mkdir -p "$work/root"
cp -r "$repo/html" "$work/root/html"
head -c 3072 /dev/urandom | base64 -w 0 > "$work/root/html/bench-4k.html"  # 4096 characters
head -c 1048576 /dev/urandom > "$work/root/html/bench-1m.bin"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_listening() {
    for _ in $(seq 200); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.05
    done
    echo "nothing listens on $1"; exit 1
}

start_ours() {
    port=$(free_port)
    "$host_program" "$work/root" "$port" 2>"$work/ours.log" &
    server_pid=$!
    wait_listening "$port"
}

start_nginx() {
    port=$(free_port)
    mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
    cat > "$work/nginx/nginx.conf" <<CONF
user $(id -un) $(id -gn);
worker_processes $threads;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 10s;
    keepalive_requests 1000000;
    client_body_temp_path $work/nginx/tmp;
    proxy_temp_path $work/nginx/tmp;
    types { text/html html; application/octet-stream bin; }
    server {
        listen 127.0.0.1:$port;
        root $work/root;
    }
}
CONF
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/logs/stderr.log" &
    server_pid=$!
    wait_listening "$port"
}

stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

# Prints "<requests per second> <p99 in milliseconds>" for one run.
measure() {
    local url=$1 output
    wrk -t"$threads" -c"$connections" -d1s "$url" >/dev/null  # warm-up
    output=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$url")
    if echo "$output" | grep -q "Non-2xx"; then
        echo "error answers from $url" >&2; echo "$output" >&2; exit 1
    fi
    local rps p99
    rps=$(echo "$output" | awk '/^Requests\/sec:/ {print $2}')
    p99=$(echo "$output" | awk '$1 == "99%" {print $2}')
    echo "$rps $(to_ms "$p99")"
}

to_ms() {
    awk -v v="$1" 'BEGIN {
        n = v + 0; u = v; sub(/^[0-9.]+/, "", u);
        if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000;
        printf "%.3f", n }'
}

median() {
    printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "page server vs nginx: wrk, $threads threads, $connections keep-alive connections, ${seconds}s per run, $rounds rounds, $(nproc) cores"
printf "%-8s %-6s %-8s %14s %10s\n" file round server "requests/s" "p99 ms"
declare -A rps p99
for file in bench-4k.html bench-1m.bin; do
    for round in $(seq "$rounds"); do
        order="ours nginx"
        [ $((round % 2)) -eq 0 ] && order="nginx ours"
        for server in $order; do
            "start_$server"
            read -r r p < <(measure "http://127.0.0.1:$port/html/$file")
            stop_server
            rps[$file,$server]="${rps[$file,$server]:-} $r"
            p99[$file,$server]="${p99[$file,$server]:-} $p"
            printf "%-8s %-6s %-8s %14s %10s\n" "${file%%.*}" "$round" "$server" "$r" "$p"
        done
    done
done
echo
printf "%-8s %-8s %14s %10s\n" file server "median r/s" "median p99"
for file in bench-4k.html bench-1m.bin; do
    for server in ours nginx; do
        # shellcheck disable=SC2086
        printf "%-8s %-8s %14s %10s\n" "${file%%.*}" "$server" "$(median ${rps[$file,$server]})" "$(median ${p99[$file,$server]})"
    done
done
echo
for file in bench-4k.html bench-1m.bin; do
    # shellcheck disable=SC2086
    awk -v f="${file%%.*}" -v ro="$(median ${rps[$file,ours]})" -v rn="$(median ${rps[$file,nginx]})" \
        -v po="$(median ${p99[$file,ours]})" -v pn="$(median ${p99[$file,nginx]})" 'BEGIN {
        printf "%s: requests/s ours/nginx = %.2f (above 1: ours faster); p99 nginx/ours = %.2f (above 1: ours lower)\n",
               f, ro / rn, (po > 0 ? pn / po : 0) }'
done
