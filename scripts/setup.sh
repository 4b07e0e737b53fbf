#!/usr/bin/env bash
# Installs every Debian package Corvane needs to build, run, test and benchmark.
# The one list of dependencies: the README's two commands and CI all call this.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  librtaudio-dev freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri
  libgtest-dev libbenchmark-dev libfftw3-dev
  libsndfile1-dev
  # the save key's PNG of the window
  libpng-dev
  libjack-jackd2-dev jackd2 libx11-dev
  xvfb x11-apps x11-utils imagemagick xdotool
  pulseaudio pulseaudio-utils
  pipewire pipewire-bin pipewire-pulse pipewire-jack wireplumber libpipewire-0.3-dev
  clang libclang-rt-14-dev
  japa jaaa
  # the Vamp plugin and its hosts in the tests (vamp-simple-host, an RDF parser)
  vamp-plugin-sdk vamp-examples libsndfile1-dev raptor2-utils
  # the Python module: its build, its tests and the README's example reading files
  pybind11-dev python3-dev python3-numpy python3-pytest python3-soundfile
  # Corvane's plugin in Audacity, checked under Xvfb
  audacity
  # the package: its build, lintian, the metadata validators, the installed checks
  dpkg-dev file xz-utils lintian desktop-file-utils appstream man-db groff-base librsvg2-bin
)

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
