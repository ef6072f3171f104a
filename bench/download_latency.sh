#!/usr/bin/env bash
# Download speed over a network with a round trip of 2 x delay: nginx
# (autoindex) on 127.0.0.1 serves a generated device tree through
# bench/latency_proxy.py, and vantrel-cli, wget2 and rclone each fetch it
# into an empty folder (first download) and again (second download, all up
# to date). Every round runs the three tools, starting with a different one.
#   bench/download_latency.sh [runs=5] [folders=30] [files=200] [kib=50] [delay_ms=5]
# Each round also times bench_http_floor over the same files: the program's
# HTTP engine alone and a bare kept-alive socket client, four requests at a time,
# nothing written; they show what the crawler cannot go below.
# Prints every run and the medians. Needs a built tree (scripts/build);
# installs wget2 and rclone when they are missing. On a machine busy with
# other work, `chrt -r 10 bench/download_latency.sh` (as root) keeps that
# work from the measured processes.

set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}; folders=${2:-30}; files=${3:-200}; kib=${4:-50}; delay=${5:-5}
cli=build/src/vantrel-cli
floor=build/bench/bench_http_floor
[ -x "$cli" ] && [ -x "$floor" ] || { echo "build first: scripts/build" >&2; exit 1; }

missing=()
for p in wget2 rclone; do command -v "$p" >/dev/null || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >/dev/null
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
nginx_pid=; proxy_pid=
trap '[ -n "$proxy_pid" ] && kill $proxy_pid 2>/dev/null;
      [ -n "$nginx_pid" ] && kill $nginx_pid 2>/dev/null; rm -rf "$work"' EXIT

source bench/serve_tree.sh
make_tree "$folders" "$files" "$kib"
start_nginx
pport=$(free_port)
mkfifo "$work/proxy.ready"
python3 bench/latency_proxy.py "$pport" 127.0.0.1 "$port" --delay-ms "$delay" \
  > "$work/proxy.ready" &
proxy_pid=$!
read -r _ < "$work/proxy.ready"
url="http://127.0.0.1:$pport/LOG/"
(cd "$work/www" && find LOG -name '*.dat' | sort | sed 's|^|/|') > "$work/paths"
export RCLONE_CONFIG="$work/rclone.conf"
touch "$RCLONE_CONFIG"

run_vantrel() {
  "$cli" download --address 127.0.0.1 --port "$pport" --url /LOG/ --ext .dat --save "$1"
}
run_wget2() {
  (cd "$1" && wget2 -q -r -np -N -nH -A .dat --max-threads=4 "$url")
}
run_rclone() {
  rclone copy --http-url "$url" :http: "$1" --include '*.dat' --transfers 4 --checkers 4 \
    --http-no-head
}

# Runs a tool into a folder; prints seconds, requests, connections and files.
measure() {
  local tool=$1 dest=$2 before start end
  before=$(wc -l < "$work/nginx/access.log")
  start=$(date +%s.%N)
  "run_$tool" "$dest" > "$work/out" 2>&1 || { echo "$tool failed:" >&2; cat "$work/out" >&2; exit 1; }
  end=$(date +%s.%N)
  sleep 0.2 # the server logs a request once it is sent
  tail -n +$((before + 1)) "$work/nginx/access.log" \
    | awk -v t="$(echo "$end - $start" | bc)" -v n="$(find "$dest" -name '*.dat' | wc -l)" \
        '{ c[$1] = 1; r++ } END { printf "%.3f %d %d %d\n", t, r, length(c), n }'
}

tools=(vantrel wget2 rclone)
expected=$((folders * files))
printf 'delay %s ms each way, %s folders x %s files x %s KiB, load %s\n' \
  "$delay" "$folders" "$files" "$kib" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %-8s %-6s %8s %9s %6s %6s\n' run tool pass seconds requests conns files
for run in $(seq 1 "$runs"); do
  for k in 0 1 2; do
    tool=${tools[$(((run - 1 + k) % 3))]}
    dest="$work/$tool"; rm -rf "$dest"; mkdir -p "$dest"
    for pass in first second; do
      read -r t r c n <<< "$(measure "$tool" "$dest")"
      [ "$n" -eq "$expected" ] || { echo "$tool fetched $n of $expected files" >&2; exit 1; }
      printf '%-4s %-8s %-6s %8.2f %9d %6d %6d\n' "$run" "$tool" "$pass" "$t" "$r" "$c" "$n"
      echo "$t" >> "$work/$tool.$pass"
    done
  done
  "$floor" 127.0.0.1 "$pport" "$work/paths" > "$work/out"
  while read -r client t; do
    printf '%-4s %-8s %-6s %8.2f\n' "$run" "$client" floor "$t"
    echo "$t" >> "$work/$client.floor"
  done < "$work/out"
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
printf 'medians of %s runs (load now %s)\n' "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
for pass in first second; do
  line="$pass download:"
  for tool in "${tools[@]}"; do
    line+=$(printf '  %s %6.2f s' "$tool" "$(median "$work/$tool.$pass")")
  done
  echo "$line"
done
v1=$(median "$work/vantrel.first"); w1=$(median "$work/wget2.first")
r1=$(median "$work/rclone.first"); v2=$(median "$work/vantrel.second")
r2=$(median "$work/rclone.second")
awk -v v1="$v1" -v w1="$w1" -v r1="$r1" -v v2="$v2" -v r2="$r2" 'BEGIN {
  printf "vantrel / faster of wget2 and rclone, first download: %.3f\n", v1 / (w1 < r1 ? w1 : r1)
  printf "vantrel / rclone, second download: %.3f\n", v2 / r2 }'
printf 'the same files without a crawl: HTTP engine %.2f s, bare sockets %.2f s\n' \
  "$(median "$work/engine.floor")" "$(median "$work/socket.floor")"
