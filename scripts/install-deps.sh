#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# asking apt only for those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libirrlicht-dev libbullet-dev liblua5.1-0-dev
  libfreetype-dev fonts-dejavu-core
  libgtest-dev libbenchmark-dev gnuplot-nox
  xvfb xauth x11-utils xdotool xclip imagemagick libgl1-mesa-dri
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
