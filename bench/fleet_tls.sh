#!/usr/bin/env bash
# The fleet's first download over HTTPS against the same over plain HTTP, in
# the same run.
#   bench/fleet_tls.sh [runs=5] [devices=50] [folders=3] [files=20] [kib=50] [delay_ms=5]
# One nginx serves every device's tree (/devN/LOG/VARf/dYYMMDD.dat) on a
# plain port and on a TLS 1.3 port whose certificate an ECDSA P-256 test CA,
# made here with openssl, signs for 127.0.0.1. Each device has a port of its
# own on build/bench/latency_proxy (delay_ms each way per chunk, as
# bench/fleet.sh), one set of ports before the plain server and one before
# the TLS one. The plain connections are added as the fleet's are, the HTTPS
# ones with a whole https:// url and the CA file (`connection add --ca`).
# Every run downloads both fleets into empty folders with `download --all`,
# the two taking turns at going first, under /usr/bin/time -f '%e %U %S';
# prints each run, the medians of wall and processor (user + system)
# seconds, and PASS or FAIL for HTTPS within 1.1 x the plain wall seconds.
# Exits non-zero when a download fails or misses files.

set -euo pipefail
export LC_NUMERIC=C
cd "$(dirname "$0")/.."
runs=${1:-5}; devices=${2:-50}; folders=${3:-3}; files=${4:-20}; kib=${5:-50}; delay=${6:-5}
cli=build/src/vantrel-cli
proxy=build/bench/latency_proxy
[ -x "$cli" ] && [ -x "$proxy" ] || { echo "build first: scripts/build" >&2; exit 1; }

work=$(mktemp -d)
nginx_pid=; proxy_pids=()
trap 'set +e
      for p in "${proxy_pids[@]}"; do kill "$p" 2>/dev/null; done
      [ -n "$nginx_pid" ] && kill $nginx_pid 2>/dev/null; rm -rf "$work"' EXIT

source bench/serve_tree.sh
echo "generating $devices devices x $folders folders x $files files x $kib KiB"
for n in $(seq 1 "$devices"); do make_tree "$folders" "$files" "$kib" "dev$n/LOG" > /dev/null; done

pki="$work/pki"; mkdir -p "$pki"
(cd "$pki"
 openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key \
   -out ca.pem -days 2 -subj '/CN=fleet test CA' 2>/dev/null
 openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key 2>/dev/null
 openssl req -new -key leaf.key -subj /CN=fleet -out leaf.csr 2>/dev/null
 printf 'subjectAltName=IP:127.0.0.1\n' > leaf.ext
 openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
   -extfile leaf.ext -out leaf.pem 2>/dev/null)

tls_port=$(free_port)
nginx_extra="server { listen 127.0.0.1:$tls_port ssl; ssl_protocols TLSv1.3;
    ssl_certificate $pki/leaf.pem; ssl_certificate_key $pki/leaf.key;
    ssl_session_cache shared:tls:10m; root $work/www; autoindex on; }"
start_nginx
mapfile -t ports < <(free_ports $((2 * devices)))

# The proxies: per server, every process a share of its devices' ports.
procs=$(nproc); [ "$procs" -gt "$devices" ] && procs=$devices
start_proxies() { # first port index, target port
  local k n mine
  for k in $(seq 0 $((procs - 1))); do
    mine=()
    for n in $(seq "$k" "$procs" $((devices - 1))); do mine+=("${ports[$(($1 + n))]}"); done
    mkfifo "$work/proxy$1.$k.ready"
    $proxy "$(IFS=,; echo "${mine[*]}")" 127.0.0.1 "$2" --delay-ms "$delay" \
      > "$work/proxy$1.$k.ready" &
    proxy_pids+=($!)
    read -r _ < "$work/proxy$1.$k.ready"
  done
}
start_proxies 0 "$port"
start_proxies "$devices" "$tls_port"

for n in $(seq 1 "$devices"); do
  "$cli" connection add --name "dev$n" --address 127.0.0.1 --port "${ports[$((n - 1))]}" \
    --save "$work/save/http/dev$n" --url "/dev$n/LOG/" --ext .dat --db "$work/http.s3db" > /dev/null
  tp=${ports[$((devices + n - 1))]}
  "$cli" connection add --name "dev$n" --address 127.0.0.1 --port "$tp" \
    --save "$work/save/https/dev$n" --url "https://127.0.0.1:$tp/dev$n/LOG/" --ext .dat \
    --ca "$pki/ca.pem" --db "$work/https.s3db" > /dev/null
done
total=$((devices * folders * files))

# Downloads one fleet ($1: http or https) into empty folders; appends its
# wall and processor seconds to $work/$1.wall and $work/$1.cpu.
fleet() {
  local status=0 wall u s
  rm -rf "$work/save/$1"
  /usr/bin/time -f '%e %U %S' -o "$work/time" \
    "$cli" download --all --db "$work/$1.s3db" > /dev/null 2> "$work/err" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; echo "broken run: $1 exited $status" >&2; exit 1; }
  [ "$(find "$work/save/$1" -name '*.dat' | wc -l)" -eq "$total" ] \
    || { echo "broken run: $1 missed files" >&2; exit 1; }
  read -r wall u s < <(tail -n 1 "$work/time")
  printf '%-4s %-6s %8.2f %8.2f %8.2f\n' "$run" "$1" "$wall" "$u" "$s"
  echo "$wall" >> "$work/$1.wall"
  awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f\n", u + s }' >> "$work/$1.cpu"
}

printf 'delay %s ms each way, %s devices x %s folders x %s files x %s KiB, load %s\n' \
  "$delay" "$devices" "$folders" "$files" "$kib" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %-6s %8s %8s %8s\n' run what wall user system
for run in $(seq 1 "$runs"); do
  if [ $((run % 2)) -eq 1 ]; then fleet http; fleet https; else fleet https; fleet http; fi
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
hw=$(median "$work/http.wall"); sw=$(median "$work/https.wall")
hc=$(median "$work/http.cpu"); sc=$(median "$work/https.cpu")
echo
printf 'medians of %s runs: HTTP %.2f s wall, %.2f s cpu; HTTPS %.2f s wall, %.2f s cpu\n' \
  "$runs" "$hw" "$hc" "$sw" "$sc"
ratio=$(awk -v a="$sw" -v b="$hw" 'BEGIN { printf "%.3f", a / b }')
cpu_ratio=$(awk -v a="$sc" -v b="$hc" 'BEGIN { printf "%.3f", a / b }')
if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.1) }'; then v=PASS; else v=FAIL; fi
echo "$v HTTPS wall <= 1.1 x HTTP: $ratio x (cpu $cpu_ratio x)"
