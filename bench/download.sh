#!/usr/bin/env bash
# Download speed against a generated device tree served by nginx (autoindex)
# on 127.0.0.1, beside wget on the same tree.
#   bench/download.sh [folders=30] [files=200] [kib=50]
# Needs a built tree (scripts/build) and nginx and wget (scripts/setup-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
folders=${1:-30}; files=${2:-200}; kib=${3:-50}
cli=build/src/vantrel-cli
work=$(mktemp -d)
trap 'kill $nginx_pid 2>/dev/null || true; rm -rf "$work"' EXIT

echo "generating $folders folders x $files files x $kib KiB"
for f in $(seq 1 "$folders"); do
  dir="$work/www/LOG/VAR$f"; mkdir -p "$dir"
  for d in $(seq 0 $((files - 1))); do
    name=$(date -d "2025-01-01 + $d days" +d%y%m%d.dat)
    head -c $((kib * 1024)) /dev/urandom > "$dir/$name"
  done
done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid $work/nginx/pid; error_log stderr;
events { worker_connections 256; }
http { access_log off; client_body_temp_path $work/nginx/b; proxy_temp_path $work/nginx/p;
  fastcgi_temp_path $work/nginx/f; uwsgi_temp_path $work/nginx/u; scgi_temp_path $work/nginx/s;
  server { listen 127.0.0.1:$port; root $work/www; autoindex on; } }
CONF
/usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>/dev/null &
nginx_pid=$!
for _ in $(seq 50); do (echo > /dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

seconds() { local s=$(date +%s.%N); "$@" >/dev/null 2>&1; echo "$(date +%s.%N) - $s" | bc; }
run_vantrel() { $cli download --address 127.0.0.1 --port "$port" --url /LOG/ --ext .dat --save "$work/v"; }
run_wget() { (cd "$work/w" && wget -q -r -np -N -nH -A .dat "http://127.0.0.1:$port/LOG/"); }
mkdir -p "$work/w"

v1=$(seconds run_vantrel); v2=$(seconds run_vantrel)
w1=$(seconds run_wget); w2=$(seconds run_wget)
count=$(find "$work/v" -name '*.dat' | wc -l)
printf 'files fetched by vantrel: %s\n' "$count"
printf 'first download:  vantrel %6.2f s   wget %6.2f s\n' "$v1" "$w1"
printf 'second download: vantrel %6.2f s   wget %6.2f s   (wget/vantrel %.1fx)\n' "$v2" "$w2" "$(echo "$w2 / $v2" | bc -l)"
