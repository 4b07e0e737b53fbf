#!/usr/bin/env bash
# Installs the Debian packages Corvane needs, by purpose:
#   scripts/setup.sh run    building it and running it (the README's run
#                           command, scripts/run.sh, with its headless demo)
#   scripts/setup.sh test   what the tests, sanitizers, benchmarks and the
#                           package and its checks need beyond that
# Several purposes may be given (scripts/test.sh asks for both); none means
# all. The one list of dependencies: the README's two commands and CI all
# call this.
set -euo pipefail

# The build (the configuration includes the tests and benchmarks, whose test
# clients the demo uses), the program, and the demo's servers and tools.
run_packages=(
  build-essential cmake pkg-config
  librtaudio-dev libasound2-dev freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri
  libgtest-dev libbenchmark-dev libfftw3-dev
  libsndfile1-dev
  # the save key's PNG of the window
  libpng-dev
  libjack-jackd2-dev jackd2 libx11-dev
  libpipewire-0.3-dev
  # the Vamp plugin's build; the configuration looks for vamp-simple-host and rapper
  vamp-plugin-sdk vamp-examples raptor2-utils
  # the Python module's build; the configuration of its tests wants pytest and numpy
  pybind11-dev python3-dev python3-numpy python3-pytest
  # the headless demo: display, screenshots, keys; pactl to find a sound server
  xvfb x11-apps x11-utils imagemagick xdotool pulseaudio-utils
)

test_packages=(
  # the format check
  clang-format
  pulseaudio
  pipewire pipewire-bin pipewire-pulse pipewire-jack wireplumber
  clang libclang-rt-14-dev
  japa jaaa
  # the Python module's tests and the README's example reading files
  python3-soundfile
  # the Python package: pip install into a virtual environment; the exports
  # (xarray, netCDF, pandas) and corvane.corpus on a dask.distributed cluster
  python3-setuptools python3-venv python3-pandas python3-xarray python3-netcdf4 python3-distributed
  # a program a test finds running where it should have ended: its threads' stacks
  gdb
  # real coders for corvane-analyse --reference's tests (MP3, MP2, Vorbis, Opus, AAC)
  lame twolame vorbis-tools opus-tools ffmpeg
  # Corvane's plugin in Audacity, checked under Xvfb
  audacity
  # the package: its build, lintian, the metadata validators, the installed checks
  dpkg-dev file xz-utils lintian desktop-file-utils appstream man-db groff-base librsvg2-bin
)

[ "$#" -gt 0 ] || set -- run test
packages=()
for purpose in "$@"; do
  case $purpose in
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    *) echo "usage: scripts/setup.sh [run] [test]" >&2; exit 2 ;;
  esac
done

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
