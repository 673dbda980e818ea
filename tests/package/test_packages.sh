#!/usr/bin/env bash
# Builds the Debian packages from this build tree with scripts/package.sh and checks what an operator
# gets: the files of each package, the libraries' SONAMEs and links, Depends against what the binaries
# need, the desktop entry, the AppStream file and the manual pages, and the unpacked program and
# simulator, and runs lintian. As root it also installs the packages with apt, runs the installed program
# and simulator, builds an outside program against the installed -dev package, and removes the packages
# again at the end, also when a check fails.
#
# Usage: test_packages.sh SOURCE_DIR BUILD_DIR WORK_DIR VERSION LOOPBACK_ADDRESS
set -uo pipefail
# Checks read whole outputs (grep -q ... <<<"$(command)"), not pipes: under pipefail a grep -q that stops
# at its first match leaves the writer to die of SIGPIPE, and the check would fail at random.
source_dir=$1
build_dir=$2
work=$3
version=$4
address=$5
major=${version%%.*}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { printf '\n--- %s (%s)\n' "$1" "$(date +%T)"; }

# One run at a time on this machine: the packages are installed system-wide, and other work trees of the
# project may run the same test.
exec 9>"${TMPDIR:-/tmp}/tervane-package-test.lock"
if ! flock -w 1200 9; then
  echo "another package test kept the lock for 20 minutes" >&2
  exit 1
fi

# Names the packages while they are installed, so that a run killed before its clean-up (a time-out)
# is cleaned up by the next one instead of blocking it.
marker=/var/tmp/tervane-package-test.installed
installed_by_us=()
sim_pid=""
program_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  wait 2>/dev/null
  if [ ${#installed_by_us[@]} -gt 0 ]; then
    echo "removing ${installed_by_us[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${installed_by_us[@]}" >/dev/null ||
      dpkg --purge "${installed_by_us[@]}"
    rm -f "$marker"
  fi
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"

step "building the packages"
if ! "$source_dir/scripts/package.sh" --build-dir "$build_dir" --output "$work/debs" >"$work/package.log" 2>&1; then
  cat "$work/package.log"
  echo "FAIL: scripts/package.sh failed" >&2
  exit 1
fi
grep -i 'warning' "$work/package.log" | grep -v 'no dependency information found for' || true

# Package name -> .deb file; each package unpacked on its own (pkg/NAME) and all together (root).
declare -A deb
for f in "$work"/debs/*.deb; do
  deb[$(dpkg-deb -f "$f" Package)]=$f
done
expected=(tervane "libvarnak$major" "liboskel$major" tervane-dev gimbal-sim)
[ "$(printf '%s\n' "${!deb[@]}" | sort)" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "packages built: ${!deb[*]}; expected exactly ${expected[*]} (an install rule without its component?)"
for p in "${expected[@]}"; do
  [ -n "${deb[$p]:-}" ] || { echo "FAIL: package $p missing, nothing more to check" >&2; exit 1; }
  mkdir -p "$work/pkg/$p"
  dpkg -x "${deb[$p]}" "$work/pkg/$p"
  dpkg -x "${deb[$p]}" "$work/root"
  [ "$(dpkg-deb -f "${deb[$p]}" Version)" = "$version" ] ||
    fail "$p has version $(dpkg-deb -f "${deb[$p]}" Version), the project is $version"
done

step "contents"
# Every file belongs to one package only (apt would refuse the second).
(cd "$work/pkg" && find . -mindepth 2 ! -type d | cut -d/ -f3- | sort | uniq -d) >"$work/dupes"
[ -s "$work/dupes" ] && fail "files in two packages: $(tr '\n' ' ' <"$work/dupes")"

has() { # has PACKAGE PATH...: each path exists in the package (a link counts even if it dangles there)
  local p=$1
  shift
  for path in "$@"; do
    [ -e "$work/pkg/$p/$path" ] || [ -L "$work/pkg/$p/$path" ] || fail "$p lacks /$path"
  done
}
lacks() { # lacks PACKAGE PATTERN: no file of the package matches
  local hit
  hit=$(cd "$work/pkg/$1" && find . -path "./$2" | head -1)
  [ -z "$hit" ] || fail "$1 should not carry $hit"
}
has tervane usr/bin/tervane usr/share/tervane/tervane_zh.qm usr/share/tervane/Resources/icons/camera.png \
  usr/share/tervane/Resources/img/tavrin.png usr/share/tervane/Resources/img/4g.png \
  usr/share/tervane/Resources/img/background.jpg usr/share/applications/org.ruv.tervane.desktop \
  usr/share/metainfo/org.ruv.tervane.metainfo.xml usr/share/icons/hicolor/scalable/apps/tervane.svg \
  usr/share/man/man1/tervane.1.gz usr/share/doc/tervane/operator.md usr/share/doc/tervane/operator_zh.md \
  usr/share/doc/tervane/icons/shot.svg usr/share/doc/tervane/images/live_view.png
# The installed guides point at the icons installed beside them, not into a source tree.
for guide in operator.md operator_zh.md; do
  grep -q 'app/resources' "$work/pkg/tervane/usr/share/doc/tervane/$guide" 2>/dev/null &&
    fail "/usr/share/doc/tervane/$guide refers to the source tree's icons"
  for icon in $(grep -o 'icons/[a-z_A-Z0-9]*\.svg' "$work/pkg/tervane/usr/share/doc/tervane/$guide" 2>/dev/null | sort -u); do
    has tervane "usr/share/doc/tervane/$icon"
  done
done
has gimbal-sim usr/bin/gimbal_sim usr/share/man/man1/gimbal_sim.1.gz
for p in "${expected[@]}"; do
  has "$p" "usr/share/doc/$p/copyright" "usr/share/doc/$p/changelog.gz"
done
[ -x "$work/pkg/tervane/usr/bin/tervane" ] || fail "/usr/bin/tervane is not executable"
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$work/pkg/tervane/usr/share/icons/hicolor/${size}x${size}/apps/tervane.png
  grep -q "PNG image data, $size x $size," <<<"$(file -b "$icon" 2>/dev/null)" ||
    fail "icon ${size}x${size}: $(file -b "$icon" 2>&1)"
done

# Libraries: the real file in the run-time package, the SONAME link beside it, the development link and
# the CMake files in the -dev package, nothing of the -dev package in the run-time one.
for lib in varnak oskel; do
  p=lib$lib$major
  real=$(cd "$work/pkg/$p" && find . -type f -name "lib$lib.so.$version" | head -1)
  if [ -z "$real" ]; then
    fail "$p lacks lib$lib.so.$version"
    continue
  fi
  libdir=$(dirname "${real#./}")
  soname=$(readelf -d "$work/pkg/$p/$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.$major" ] || fail "lib$lib SONAME is '$soname', expected lib$lib.so.$major"
  [ "$(readlink "$work/pkg/$p/$libdir/lib$lib.so.$major")" = "lib$lib.so.$version" ] ||
    fail "$p: $libdir/lib$lib.so.$major does not point to lib$lib.so.$version"
  [ "$(readlink "$work/pkg/tervane-dev/$libdir/lib$lib.so")" = "lib$lib.so.$major" ] ||
    fail "tervane-dev: $libdir/lib$lib.so does not point to lib$lib.so.$major"
  has tervane-dev "usr/include/$lib" "$libdir/cmake/$lib/${lib}Config.cmake" \
    "$libdir/cmake/$lib/${lib}ConfigVersion.cmake" "$libdir/cmake/$lib/${lib}Targets.cmake"
  lacks "$p" "usr/include/*"
  lacks "$p" "*/lib$lib.so"
  grep -q "^lib$lib $major lib$lib$major" < <(dpkg-deb -I "${deb[$p]}" shlibs 2>/dev/null) ||
    fail "$p has no shlibs entry for lib$lib $major"
done
has tervane-dev usr/include/varnak/gimbal_settings.h usr/include/oskel/tracking_cv.h
libdir=${libdir:-usr/lib}

step "Depends against what the binaries need"
depends_of() { # the package names of a Depends field, one per line, versions and alternatives dropped
  dpkg-deb -f "${deb[$1]}" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | sed '/^$/d' | sort -u
}
declare -A owner_cache
owner_of() { # sets owner to the package that holds the library file the dynamic loader would use
  local lib=$1 path
  owner=${owner_cache[$lib]:-}
  [ -n "$owner" ] && return 0
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|x86_64|64bit/ { print $NF; exit }')
  [ -z "$path" ] && path=$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')
  [ -z "$path" ] && return 1
  for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] && break
  done
  [ -z "$owner" ] && return 1
  owner_cache[$lib]=$owner
}
# Libraries of our own packages, by file name.
declare -A our_lib
for p in "${expected[@]}"; do
  while IFS= read -r -d '' f; do
    our_lib[$(basename "$f")]=$p
  done < <(find "$work/pkg/$p" \( -type f -o -type l \) -name 'lib*.so*' -print0)
done
for p in "${expected[@]}"; do
  depends_of "$p" >"$work/depends.$p"
  while IFS= read -r -d '' f; do
    readelf -h "$f" >/dev/null 2>&1 || continue
    for needed in $(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      if [ -n "${our_lib[$needed]:-}" ]; then
        want=${our_lib[$needed]}
        [ "$want" = "$p" ] && continue
      else
        owner_of "$needed" || { fail "$p: no installed package holds $needed"; continue; }
        want=$owner
      fi
      grep -qx "$want" "$work/depends.$p" || fail "$p: ${f#"$work/pkg/$p"} needs $needed from $want, not in Depends"
      # GStreamer finds its elements by name at run time: appsrc and appsink are in the base plugins,
      # RTP and RTSP in the good ones.
      if [ "$needed" = libgstreamer-1.0.so.0 ]; then
        for want in gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
          grep -qx "$want" "$work/depends.$p" || fail "$p links GStreamer but does not depend on $want"
        done
      fi
    done
  done < <(find "$work/pkg/$p" -type f -print0)
done
# What is loaded by name or started as a program, which no binary links.
runtime_needs=(
  "tervane libvarnak$major liboskel$major libqt5svg5 qt5-image-formats-plugins"
  "libvarnak$major iputils-ping"
  "gimbal-sim gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly"
  "tervane-dev libvarnak$major liboskel$major qtbase5-dev"
)
for line in "${runtime_needs[@]}"; do
  read -r p needs <<<"$line"
  for want in $needs; do
    grep -qx "$want" "$work/depends.$p" || fail "$p does not depend on $want"
  done
done
grep -q "libvarnak$major (= $version)" <<<"$(dpkg-deb -f "${deb[tervane]}" Depends)" ||
  fail "tervane must depend on exactly the libvarnak of its own build: $(dpkg-deb -f "${deb[tervane]}" Depends)"

step "desktop entry, AppStream, manual pages"
share=$work/root/usr/share
desktop-file-validate "$share/applications/org.ruv.tervane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/org.ruv.tervane.metainfo.xml" || fail "appstreamcli validate"
grep -qx 'Exec=tervane' "$share/applications/org.ruv.tervane.desktop" || fail "desktop entry does not start tervane"
grep -qx 'Icon=tervane' "$share/applications/org.ruv.tervane.desktop" || fail "desktop entry does not use the tervane icon"
grep -q "<release version=\"$version\"" "$share/metainfo/org.ruv.tervane.metainfo.xml" ||
  fail "AppStream release is not $version"
for page in tervane gimbal_sim; do
  man_file=$share/man/man1/$page.1.gz
  gzip -t "$man_file" || { fail "$page.1.gz is not gzip"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
  grep -q "^\.TH .* \"$page $version\"" <<<"$(zcat "$man_file")" || fail "$page.1 does not carry version $version"
done
grep -q 'Ruv/Ini' <(zcat "$share/man/man1/tervane.1.gz") || fail "tervane.1 does not name the settings folder"
grep -q 'record_video' <(zcat "$share/man/man1/tervane.1.gz") || fail "tervane.1 does not name the recording folder"

# The unpacked programs, from a folder that is not the build tree, with settings of their own whose
# endpoints are loopback only.
export QT_QPA_PLATFORM=offscreen
export LD_LIBRARY_PATH="$work/root/$libdir"
run_env() {
  local home=$1
  mkdir -p "$home/config/Ruv/Ini" "$home/home" "$home/cwd"
  cat >"$home/config/Ruv/Ini/ip.ini" <<INI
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
}

# Every option a program lists in --help is described on its manual page.
options_on_page() { # options_on_page PROGRAM PAGE
  local program=$1 page=$2 help
  help=$("$program" --help 2>&1) || { fail "$program --help failed: $help"; return; }
  for option in $(grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' <<<"$help" | grep -oE -- '--[a-z0-9-]+'); do
    grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" <<<"$(zcat "$page")" || fail "$(basename "$page"): no entry for $option"
  done
}

# Starts a program, waits for the resources it must find, checks the settings it wrote.
start_program() { # start_program PROGRAM DATA_DIR LABEL
  local program=$1 data=$2 label=$3 home
  home=$work/home-$label
  run_env "$home"
  (cd "$home/cwd" && exec env XDG_CONFIG_HOME="$home/config" HOME="$home/home" \
    QT_LOGGING_RULES="tervane.resources.debug=true" "$program" >"$home/log" 2>&1) &
  program_pid=$!
  local found=0
  for _ in $(seq 1 60); do
    if grep -q "using $data/tervane_zh.qm" "$home/log" && grep -q "using $data/Resources/icons/camera.png" "$home/log"; then
      found=1
      break
    fi
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.5
  done
  sleep 1
  if ! kill -0 "$program_pid" 2>/dev/null; then
    fail "$label program stopped on its own: $(tail -5 "$home/log")"
  elif [ $found -eq 0 ]; then
    fail "$label program did not find its translation and window icon in $data: $(grep -i 'resources\|not found' "$home/log" | head -5)"
  fi
  grep 'not found; looked for' "$home/log" && fail "$label program misses data files"
  grep -q '^LANGUAGE=' "$home/config/Ruv/Ini/config.ini" 2>/dev/null || fail "$label program wrote no config.ini"
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  program_pid=""
}

step "unpacked program and simulator"
bin=$work/root/usr/bin
# --version answers on a terminal without a display, as a manual page reader would try it.
no_display=(env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY)
[ "$("${no_display[@]}" "$bin/tervane" --version 2>/dev/null)" = "tervane $version" ] ||
  fail "tervane --version: $("${no_display[@]}" "$bin/tervane" --version 2>&1)"
[ "$("${no_display[@]}" "$bin/gimbal_sim" --version 2>/dev/null)" = "gimbal_sim $version" ] ||
  fail "gimbal_sim --version: $("${no_display[@]}" "$bin/gimbal_sim" --version 2>&1)"
options_on_page "$bin/tervane" "$share/man/man1/tervane.1.gz"
options_on_page "$bin/gimbal_sim" "$share/man/man1/gimbal_sim.1.gz"
start_program "$bin/tervane" "$(realpath "$share/tervane")" unpacked

step "lintian"
lintian --allow-root --tag-display-limit 0 "${deb[@]}" >"$work/lintian.log" 2>&1
cat "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: installing with apt and the installed programs are left out"
  echo "failures: $failures"
  [ $failures -eq 0 ]
  exit
fi

step "installing with apt"
unset LD_LIBRARY_PATH
if [ -f "$marker" ]; then
  read -r -a left <"$marker"
  echo "removing ${left[*]}, left installed by an earlier run that did not finish"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${left[@]}" >/dev/null
  rm -f "$marker"
fi
already=()
for p in "${expected[@]}"; do
  grep -q 'install ok installed' <<<"$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" && already+=("$p")
done
if [ ${#already[@]} -gt 0 ]; then
  echo "NOTE: ${already[*]} installed on this machine by someone else; not touching them, so installing with"
  echo "apt and the installed programs are left out"
  echo "failures: $failures"
  [ $failures -eq 0 ]
  exit
fi
# Installing may add only our packages: anything else means scripts/install-deps.sh lacks a run-time
# dependency, and the machine would keep it after the test.
apt-get install -s --no-install-recommends "${deb[@]}" >"$work/apt-simulate.log" 2>&1 ||
  { cat "$work/apt-simulate.log"; fail "apt cannot install the packages"; exit 1; }
extra=$(awk '/^Inst /{print $2}' "$work/apt-simulate.log" | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
if [ -n "$extra" ]; then
  fail "installing would also pull in: $(echo $extra) (missing from scripts/install-deps.sh?)"
  exit 1
fi
installed_by_us=("${expected[@]}")
echo "${installed_by_us[*]}" >"$marker"
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 \
  "${deb[@]}" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  fail "apt install failed"
  exit 1
fi

step "installed program and simulator"
[ "$(tervane --version 2>/dev/null)" = "tervane $version" ] || fail "installed tervane --version: $(tervane --version 2>&1)"
[ "$(command -v tervane)" = /usr/bin/tervane ] || fail "tervane on PATH is $(command -v tervane)"
start_program /usr/bin/tervane /usr/share/tervane installed

# The simulator as an operator would start it for training, on loopback with unprivileged ports.
/usr/bin/gimbal_sim --address "$address" --gimbal-port 2000 --rtsp-port 8554 --camera-http-port 8080 \
  --resolution 320x240 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 60); do
  grep -q '^camera http ready' "$work/sim.log" && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.5
done
for line in "gimbal ready $address:2000" "rtsp ready rtsp://$address:8554/" "camera http ready $address:8080"; do
  grep -q "^$line" "$work/sim.log" || fail "installed simulator did not say '$line': $(tail -5 "$work/sim.log")"
done
url=$(sed -n 's/^rtsp ready //p' "$work/sim.log" | head -1)
if [ -n "$url" ]; then
  codec=$(timeout 60 ffprobe -v error -rtsp_transport tcp -select_streams v:0 -show_entries stream=codec_name \
    -of csv=p=0 "$url" 2>&1)
  [ "$codec" = h264 ] || fail "installed simulator's stream $url: '$codec'"
fi
kill "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
sim_pid=""

step "find_package against the installed -dev package"
consumer=$work/consumer
if cmake -S "$source_dir/tests/install/consumer" -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  >"$work/consumer.log" 2>&1 && cmake --build "$consumer" >>"$work/consumer.log" 2>&1; then
  grep -q "varnak_DIR:PATH=/usr/lib" "$consumer/CMakeCache.txt" ||
    fail "find_package(varnak) did not use /usr: $(grep varnak_DIR "$consumer/CMakeCache.txt")"
  grep -qE "libvarnak.so.$major => (/usr)?/lib/" <<<"$(ldd "$consumer/varnak_consumer")" ||
    fail "outside program does not load the installed libvarnak: $(ldd "$consumer/varnak_consumer" | grep varnak)"
  "$consumer/varnak_consumer" >>"$work/consumer.log" 2>&1 || fail "outside program failed: $(tail -3 "$work/consumer.log")"
else
  cat "$work/consumer.log"
  fail "building an outside program against the installed -dev package"
fi

step "removing the packages"
cleanup
installed_by_us=()
for p in "${expected[@]}"; do
  grep -q 'install ok installed' <<<"$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" && fail "$p still installed"
done
[ -e /usr/bin/tervane ] && fail "/usr/bin/tervane left behind"

echo "failures: $failures"
[ $failures -eq 0 ]
