#!/usr/bin/env bash
# Makes docs/images/live_view.png, the README's picture of the live view: builds the program and the
# simulator (as run.sh does, in build/run), starts the simulator on a loopback address of its own, runs the
# program connected to it under Xvfb (English texts, aim point on) and grabs its window once pictures flow.
#
# Usage: scripts/screenshot.sh [OUTPUT.png]      (default docs/images/live_view.png)
# Environment: JOBS (build jobs, default nproc), WIDTH (width of the picture, default 880), BUILD_DIR (an
# existing build tree to use instead of build/run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
output=$(realpath -m "${1:-docs/images/live_view.png}")
jobs=${JOBS:-$(nproc)}
width=${WIDTH:-880}
# Not run.sh's 127.0.0.1, so a demo running at the same time is left alone.
address=127.0.31.1

"$here/scripts/install-deps.sh"

export CCACHE_BASEDIR="$here"
if [ -n "${BUILD_DIR:-}" ]; then
  build=$(realpath "$BUILD_DIR")
else
  build="$here/build/run"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVANE_BUILD_TESTS=OFF -DTERVANE_BUILD_BENCH=OFF
fi
cmake --build "$build" -j "$jobs" --target tervane gimbal_sim

# Settings of its own: loopback endpoints only, English, the reticle on, the direct link.
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config/Ruv/Ini" "$work/home"
cat >"$work/config/Ruv/Ini/ip.ini" <<INI
[TAVRIN_TCP]
IP=$address
PORT=2000

[TAVRIN_RTSP]
IP=$address

[CLOUD_TCP]
IP=$address
PORT=8082

[CLOUD_RTSP]
IP=$address

[UPLOADSERVER]
SERVERIP=$address
INI
printf '[General]\nLANGUAGE=english\nCONN_MODE=1\nAIM_POINT=1\n' >"$work/config/Ruv/Ini/config.ini"

# The camera's ports 554 and 80 need a right below 1024 (see run.sh).
sim="$build/sim/gimbal_sim"
unprivileged_start=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
if [ "$(id -u)" -ne 0 ] && [ "$unprivileged_start" -gt 80 ] \
   && ! getcap "$sim" 2>/dev/null | grep -q cap_net_bind_service; then
  echo "screenshot.sh: the simulator needs ports 80 and 554; granting it cap_net_bind_service (sudo setcap)"
  sudo setcap cap_net_bind_service=+ep "$sim"
fi
"$sim" --address "$address" >"$work/sim.log" 2>&1 &
sim_pid=$!
port_open() { (exec 3<>"/dev/tcp/$address/$1") 2>/dev/null; }
for _ in $(seq 1 100); do
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
  port_open 2000 && port_open 554 && port_open 80 && break
  sleep 0.1
done
if ! (port_open 2000 && port_open 554 && port_open 80); then
  echo "screenshot.sh: the simulator did not open its ports:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi

# Inside the X server: the program, a wait for its pictures, the grab of its window.
cat >"$work/grab.sh" <<'GRAB'
#!/usr/bin/env bash
set -euo pipefail
work=$1 output=$2 width=$3 app_dir=$4
(cd "$app_dir" && exec ./tervane --connect >"$work/tervane.log" 2>&1) &
program=$!
trap 'kill $program 2>/dev/null || true; wait $program 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do
  [ "$(grep -c '^.*picture [0-9]*x[0-9]*' "$work/tervane.log" 2>/dev/null)" -ge 50 ] && break
  kill -0 $program 2>/dev/null || { cat "$work/tervane.log" >&2; exit 1; }
  sleep 0.1
done
if [ "$(grep -c 'picture [0-9]*x[0-9]*' "$work/tervane.log")" -lt 50 ]; then
  echo "screenshot.sh: no pictures within 60 s:" >&2
  tail -20 "$work/tervane.log" >&2
  exit 1
fi
sleep 2
window=$(xdotool search --onlyvisible --pid $program | tail -1)
mkdir -p "$(dirname "$output")"
# 128 colours without dithering keep the picture near 250 KB and still true to the eye.
import -window "$window" -resize "${width}x" -depth 8 -colors 128 +dither -strip -define png:compression-level=9 \
  "png:$output"
GRAB
chmod +x "$work/grab.sh"
XDG_CONFIG_HOME="$work/config" HOME="$work/home" QT_QPA_PLATFORM=xcb \
  QT_LOGGING_RULES="tervane.video.picture.debug=true" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$work/grab.sh" "$work" "$output" "$width" "$build/app"
size=$(stat -c %s "$output")
echo "screenshot.sh: $output ($size bytes)"
[ "$size" -lt 300000 ] || echo "screenshot.sh: over 300 KB; try a smaller WIDTH" >&2
