#!/usr/bin/env bash
# The package as pip installs it: a virtual environment of Debian's
# /usr/bin/python3 with its site packages (numpy, pybind11's CMake files and
# setuptools from Debian), `pip install --no-index --no-build-isolation`
# of the repository (offline), then, from a folder outside the repository so
# that the source tree is not what is imported, corvane from the environment
# analyses a signal, exports it and pickles it. The environment is removed
# again.
#
# Usage: tests/python/venv_install.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 -m venv --system-site-packages "$tmp/venv"
if ! "$tmp/venv/bin/python" -m pip install --no-index --no-build-isolation --no-cache-dir "$src" >"$tmp/pip.log" 2>&1; then
  cat "$tmp/pip.log" >&2
  echo "venv_install: FAIL (pip install)" >&2
  exit 1
fi

mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
env -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 "$tmp/venv/bin/python" - "$tmp/venv" <<'PY'
import os, pickle, sys
import numpy as np
import corvane, corvane.corpus

venv = os.path.realpath(sys.argv[1])
where = os.path.realpath(corvane.__file__)
assert where.startswith(venv + os.sep), f"corvane imported from {where}, not from the environment"
assert os.path.realpath(corvane._core.__file__).startswith(os.path.dirname(where)), corvane._core.__file__
t = np.arange(44100) / 44100
x = np.stack([0.3 * np.sin(2 * np.pi * 440 * t), 0.2 * np.sin(2 * np.pi * 660 * t)], axis=1).astype(np.float32)
a = corvane.analyse(x, 44100)
assert a.energy.shape == (44, 2, 49), a.energy.shape
assert np.array_equal(pickle.loads(pickle.dumps(a)).energy, a.energy)
assert os.path.exists(os.path.join(os.path.dirname(where), "__init__.pyi"))
print(f"venv_install: corvane {corvane.__version__} from {where}: {len(a)} frames")
PY
echo "venv_install: PASS"
