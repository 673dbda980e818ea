#!/usr/bin/env bash
# Builds the program and the device simulator, starts the simulator on loopback and runs the program
# against it, already connected (--connect), with a settings folder of its own (so a demo never
# reaches a real device address). Installs its own dependencies first (with sudo when not root).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

"$here/scripts/install-deps.sh"

export CCACHE_BASEDIR="$here"
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVANE_BUILD_TESTS=OFF -DTERVANE_BUILD_BENCH=OFF
cmake --build build/run -j "$(nproc)" --target tervane gimbal_sim

demo_home="$here/build/run/demo-home"
mkdir -p "$demo_home/config/Ruv/Ini"
ip_ini="$demo_home/config/Ruv/Ini/ip.ini"
if [ ! -f "$ip_ini" ]; then
  cat > "$ip_ini" <<'INI'
[TAVRIN_TCP]
IP=127.0.0.1
PORT=2000

[TAVRIN_RTSP]
IP=127.0.0.1

[CLOUD_TCP]
IP=127.0.0.1
PORT=8082

[CLOUD_RTSP]
IP=127.0.0.1

[UPLOADSERVER]
SERVERIP=127.0.0.1
SERVERPORT=9866
INI
fi
config_ini="$demo_home/config/Ruv/Ini/config.ini"
# The simulator serves the direct link; --connect presses "connect" on the page of the saved mode.
if ! grep -q '^CONN_MODE=' "$config_ini" 2>/dev/null; then
  printf '[General]\nCONN_MODE=1\n' >> "$config_ini"
fi
export XDG_CONFIG_HOME="$demo_home/config"

# The station's URL tables name the camera's ports 554 (RTSP) and 80 (HTTP). Below 1024 a port needs
# a right: root has it; a desktop user gives it to the simulator binary alone, once per build, as a
# file capability (cap_net_bind_service: bind low ports, nothing else).
sim="$here/build/run/sim/gimbal_sim"
unprivileged_start=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$(id -u)" -ne 0 ] && [ "$unprivileged_start" -gt 80 ] \
   && ! getcap "$sim" 2>/dev/null | grep -q cap_net_bind_service; then
  echo "run.sh: the simulator needs ports 80 and 554; granting it cap_net_bind_service (sudo setcap)"
  sudo setcap cap_net_bind_service=+ep "$sim"
fi

sim_pid=""
sim_log="$here/build/run/gimbal_sim.log"
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
# The simulator also plays the upload platform (user admin, password admin, EPID system).
"$sim" --address 127.0.0.1 --platform-port 9866 --platform-store "$demo_home/platform-store" >"$sim_log" 2>&1 &
sim_pid=$!

# Up means: the command port, the RTSP port and the camera pages all accept connections.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 1 100); do
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run.sh: the simulator stopped:" >&2
    cat "$sim_log" >&2
    exit 1
  fi
  if port_open 2000 && port_open 554 && port_open 80; then
    break
  fi
  sleep 0.1
done
if ! (port_open 2000 && port_open 554 && port_open 80); then
  echo "run.sh: the simulator did not open ports 2000, 554 and 80 within 10 s:" >&2
  cat "$sim_log" >&2
  exit 1
fi
echo "run.sh: simulator up (log: $sim_log)"

cd "$here/build/run/app"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running under xvfb-run"
  xvfb-run -a ./tervane --connect "$@" || status=$?
else
  ./tervane --connect "$@" || status=$?
fi
exit $status
