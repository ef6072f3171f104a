# Sourced by the download benchmarks: generates a device tree under
# $work/www/LOG (or another folder of $work/www) and serves $work/www with
# nginx (autoindex) on 127.0.0.1:$port. Every request is logged to
# $work/nginx/access.log as "connection uri status".
#   make_tree FOLDERS FILES KIB [ROOT=LOG]   files of random bytes, about KIB KiB
#                        each and sized as a log file (a 12-byte header and
#                        whole 9-byte records), so that a copy counts as whole
#   start_nginx          sets port and nginx_pid; $nginx_extra, when set, is put
#                        into the http block (another server, such as one over TLS)
#   free_ports N         N free ports on 127.0.0.1, one a line
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

free_ports() {
  python3 -c 'import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(("127.0.0.1", 0))
print("\n".join(str(s.getsockname()[1]) for s in held))' "$1"
}

make_tree() {
  local folders=$1 files=$2 kib=$3 root=${4:-LOG} names=() f d
  echo "generating $root: $folders folders x $files files x $kib KiB"
  for d in $(seq 0 $((files - 1))); do
    names+=("$(date -d "2025-01-01 + $d days" +d%y%m%d.dat)")
  done
  for f in $(seq 1 "$folders"); do
    mkdir -p "$work/www/$root/VAR$f"
    for d in "${names[@]}"; do
      head -c $((12 + (kib * 1024 - 12) / 9 * 9)) /dev/urandom > "$work/www/$root/VAR$f/$d"
    done
  done
}

start_nginx() {
  port=$(free_port)
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid $work/nginx/pid; error_log stderr;
events { worker_connections 1024; }
http { log_format short '\$connection \$request_uri \$status';
  access_log $work/nginx/access.log short; client_body_temp_path $work/nginx/b;
  proxy_temp_path $work/nginx/p; fastcgi_temp_path $work/nginx/f;
  uwsgi_temp_path $work/nginx/u; scgi_temp_path $work/nginx/s;
  keepalive_requests 100000; # one connection serves a whole run
  server { listen 127.0.0.1:$port; root $work/www; autoindex on; }
  ${nginx_extra:-} }
CONF
  /usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>/dev/null &
  nginx_pid=$!
  for _ in $(seq 50); do (echo > /dev/tcp/127.0.0.1/$port) 2>/dev/null && return; sleep 0.1; done
  echo "nginx did not start" >&2; return 1
}
