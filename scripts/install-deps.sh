#!/usr/bin/env bash
# Installs the Debian packages that are missing, asking apt only for those.
#   scripts/install-deps.sh           what building and running the program need
#   scripts/install-deps.sh --tests   that, and what the tests and the benchmark need
set -euo pipefail

# Building and running.
packages=(
  build-essential cmake pkg-config
  libirrlicht-dev libbullet-dev liblua5.1-0-dev libx11-dev libxfixes-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libfreetype-dev fonts-dejavu-core
  libgl1-mesa-dri libgl-dev
)

# The tests, the end-to-end suite's X server and tools, and the benchmark.
test_packages=(
  libgtest-dev libbenchmark-dev gnuplot-nox
  xvfb xauth x11-utils xdotool xclip imagemagick python3-xlib locales
)

case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# The package manager's progress runs to hundreds of lines: it goes to a log,
# shown only when something fails.
echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { $sudo apt-get update -qq \
       && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
     >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps.sh: installing the packages failed (the package manager's output is above)" >&2
  exit 1
fi
echo "Installed."
