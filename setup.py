# The build step pyproject.toml leaves to setuptools: the compiled core
# corvane._core is built by CMake, the Python module's target alone (no
# program, file tools, tests or benchmarks), for the interpreter running
# this, and copied into the package. Build files go to build-pip/.
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
BUILD = ROOT / "build-pip"


def version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Corvane VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # One CMake folder per interpreter (a virtual environment's is its
        # base's), so that a cache made for another one is never reused.
        tag = hashlib.sha1(os.path.realpath(sys.executable).encode()).hexdigest()[:10]
        cmake = BUILD / f"cmake-{tag}"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(cmake), "-DCMAKE_BUILD_TYPE=Release",
                        "-DCORVANE_APP=OFF", "-DCORVANE_FILE_TOOLS=OFF", "-DCORVANE_TESTS=OFF",
                        "-DCORVANE_BENCH=OFF", "-DCORVANE_PYTHON=ON",
                        f"-DCORVANE_PYTHON_EXECUTABLE={sys.executable}"], check=True)
        jobs = str(self.parallel or len(os.sched_getaffinity(0)))
        subprocess.run(["cmake", "--build", str(cmake), "--target", "corvane_python", "-j", jobs], check=True)
        built = sorted((cmake / "python" / "corvane").glob("_core*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build left {len(built)} corvane._core modules in {cmake}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[0], target)


setup(
    version=version(),
    ext_modules=[Extension("corvane._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(BUILD)}, "egg_info": {"egg_base": str(BUILD)}},
)
