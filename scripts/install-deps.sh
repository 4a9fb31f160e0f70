#!/usr/bin/env bash
# Installs the Debian packages Montarix builds and tests with, when missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev
  libpango1.0-dev libcairo2-dev libfontconfig-dev fonts-dejavu-core
  libyuv-dev nlohmann-json3-dev libcli11-dev
  ffmpeg parallel tmux python3-yaml
  python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-jsonschema
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-x
  libcpp-httplib-dev chromium chromium-driver python3-selenium
  man-db groff-base
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
