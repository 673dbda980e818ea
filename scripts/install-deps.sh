#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the simulator and the benchmarks need.
# Idempotent: packages already present are left alone, and apt is skipped when nothing is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev git
  # Qt 5
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev qt5-image-formats-plugins
  # MQTT client and broker
  libmosquitto-dev mosquitto
  # video decode, reference decoder and probing
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  # vision
  libopencv-dev libopencv-contrib-dev
  # game controller
  libsdl2-dev
  # simulator video
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-tools
  # simulator HTTP
  libmicrohttpd-dev
  # upload platform client (HTTPS); openssl makes the tests' certificate authority
  libcurl4-openssl-dev openssl
  # FTP peer for tests
  python3 python3-pyftpdlib
  # reachability, namespaces
  iputils-ping iproute2
  # the right to bind the low ports 80 and 554 for the simulator (setcap)
  libcap2-bin
  # GUI tests and screenshots (ImageMagick's import grabs the demo for scripts/screenshot.sh)
  xvfb xauth xfonts-base fonts-noto-cjk imagemagick
  # real pointer and key presses on the program under Xvfb (program test, soak run)
  xdotool
  # EXIF readers used by the tests
  libimage-exiftool-perl exiv2
  # benchmarks
  libbenchmark-dev
  # Debian packages and their checks (scripts/package.sh, the package test)
  dpkg-dev file lintian appstream desktop-file-utils man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
