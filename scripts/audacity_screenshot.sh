#!/usr/bin/env bash
# Makes docs/vamp-audacity.png: Audacity 3.2 with the label tracks of
# corvane:pam's Perceptual Entropy Labels and Short Blocks over a track of
# speech, by the Audacity check (tests/vamp/audacity_test.sh), which also
# checks the labels against the Python module.
#
# Usage: scripts/audacity_screenshot.sh [OUT.png]   (default docs/vamp-audacity.png)
#   CORVANE_BUILD  build folder with vamp/corvane.so and the Python module (default build)
# Needs audacity, xvfb, xdotool and imagemagick (all in scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/vamp-audacity.png}
build=${CORVANE_BUILD:-build}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
bash tests/vamp/audacity_test.sh "$build/vamp" "$build/python" "$out"
