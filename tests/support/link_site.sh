# shellcheck shell=bash
# Sourced: one /16 link in two network namespaces joined by a veth pair, the scanner's side at
# 10.80.0.1/16 (scan0) and seven units scattered over the other side (unit0), each answering
# /api/mac over HTTP with a MAC made of its own address and 404 to everything else. Every other
# address is silent: nothing answers ARP. Run as root.
#   link_site_open NAME [wine]      makes the namespaces $NAME-scan and $NAME-units and a work
#                                   folder, link_work; sets link_scanner to the scanner's namespace
#                                   and the EXIT trap that removes them all again. With "wine":
#                                   first makes wine's prefix ($WINEPREFIX) when new and stops its
#                                   server, so that the next one starts inside the scanner's
#                                   namespace and every socket of a program run there under wine is
#                                   made there; the server is stopped again at exit. Needs $wine and
#                                   $wineserver (scripts/windows/common.sh).
#   units_in NETWORK PREFIX         how many units lie in NETWORK/PREFIX

unit_addresses=(10.80.0.10 10.80.0.200 10.80.5.77 10.80.12.3 10.80.15.250 10.80.77.7 10.80.200.9)
link_scanner=
link_units=
link_server=
link_work=
link_wineserver=

link_site_open() {
  local name=$1
  # shellcheck disable=SC2154 # $wine and $wineserver are the caller's
  if [[ ${2:-} == wine ]]; then
    timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || {
      echo "wine could not make its prefix in $WINEPREFIX" >&2
      return 1
    }
    "$wineserver" -k 2>/dev/null || true
    link_wineserver=$wineserver
  fi
  link_work=$(mktemp -d)
  trap link_site_close EXIT
  link_site_start "$name" "$link_work"
}

link_site_close() {
  [[ -z $link_wineserver ]] || "$link_wineserver" -k 2>/dev/null || true
  link_site_stop
  [[ -z $link_work ]] || rm -rf "$link_work"
}

link_site_stop() {
  if [[ -n $link_server ]]; then
    kill "$link_server" 2>/dev/null || true
    wait "$link_server" 2>/dev/null || true
  fi
  [[ -z $link_scanner ]] || ip netns delete "$link_scanner" 2>/dev/null || true
  [[ -z $link_units ]] || ip netns delete "$link_units" 2>/dev/null || true
}

link_site_start() {
  local name=$1 work=$2 address
  link_scanner=$name-scan
  link_units=$name-units
  ip netns add "$link_scanner"
  ip netns add "$link_units"
  ip -n "$link_scanner" link add scan0 type veth peer name unit0 netns "$link_units"
  ip -n "$link_scanner" addr add 10.80.0.1/16 dev scan0
  for address in "${unit_addresses[@]}"; do ip -n "$link_units" addr add "$address/16" dev unit0; done
  ip -n "$link_scanner" link set lo up
  ip -n "$link_units" link set lo up
  ip -n "$link_scanner" link set scan0 up
  ip -n "$link_units" link set unit0 up

  cat >"$work/units.py" <<'PY'
import http.server, socketserver
class Unit(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        octets = [int(part) for part in self.connection.getsockname()[0].split(".")]
        body = ("02:00:%02X:%02X:%02X:%02X" % tuple(octets)).encode() if self.path == "/api/mac" else b""
        self.send_response(200 if body else 404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
Server(("0.0.0.0", 80), Unit).serve_forever()
PY
  ip netns exec "$link_units" python3 "$work/units.py" &
  link_server=$!
  # Python starts slowly on a loaded machine: wait (bounded) until the units listen.
  for _ in $(seq 300); do
    ip netns exec "$link_units" ss -Hltn 'sport = :80' | grep -q . && return 0
    sleep 0.1
  done
  echo "the units never listened" >&2
  return 1
}

units_in() {
  local network=$1 prefix=$2 count=0 address
  for address in "${unit_addresses[@]}"; do
    IFS=. read -r a b c d <<<"$address"
    IFS=. read -r p q r s <<<"$network"
    local value=$(((a << 24) | (b << 16) | (c << 8) | d)) base=$(((p << 24) | (q << 16) | (r << 8) | s))
    local mask=$(((0xFFFFFFFF << (32 - prefix)) & 0xFFFFFFFF))
    (((value & mask) == (base & mask))) && count=$((count + 1))
  done
  echo "$count"
}
