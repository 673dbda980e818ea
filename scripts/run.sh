#!/usr/bin/env bash
# Builds the program and the device simulator, starts the simulator on loopback and runs the program
# against it with a settings folder of its own (so a demo never reaches a real device address).
# Installs its own dependencies first.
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
export XDG_CONFIG_HOME="$demo_home/config"

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT
# The simulator also plays the upload platform (user admin, password admin, EPID system).
"$here/build/run/sim/gimbal_sim" --address 127.0.0.1 --platform-port 9866 \
  --platform-store "$demo_home/platform-store" &
sim_pid=$!

cd "$here/build/run/app"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running under xvfb-run"
  xvfb-run -a ./tervane
  exit $?
fi
./tervane
