"""In-tree build backend for the kovaio16 Python package.

``build_wheel`` configures and builds the binding module ``_core`` with
CMake (only the library and the module, in a temporary build directory, for
the interpreter running the build) and packs it with the package's Python
files into a wheel. It needs no package from an index: cmake, a C++
compiler, pybind11-dev and the interpreter's headers come from the system.

Environment: KOVA_CMAKE (the cmake command, default "cmake"),
KOVA_BUILD_JOBS (parallel jobs, default 4), KOVA_BUILD_DIR (keep and reuse
this build directory instead of a temporary one).
"""
from __future__ import annotations

import base64
import hashlib
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

NAME = "kovaio16"
VERSION = "1.0.0"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGE = os.path.join(ROOT, "python", NAME)

METADATA = f"""Metadata-Version: 2.1
Name: {NAME}
Version: {VERSION}
Summary: Read and write system files of a statistics package as pandas data frames
Requires-Python: >=3.8
Provides-Extra: deps
Requires-Dist: numpy; extra == "deps"
Requires-Dist: pandas; extra == "deps"
"""


def _tag() -> str:
    impl = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{impl}-{impl}-{platform}"


def _build_core() -> str:
    """Builds _core; returns the path of the module file."""
    cmake = os.environ.get("KOVA_CMAKE", "cmake")
    jobs = os.environ.get("KOVA_BUILD_JOBS", "4")
    build = os.environ.get("KOVA_BUILD_DIR") or tempfile.mkdtemp(prefix="kovaio16-build-")
    subprocess.check_call([
        cmake, "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
        "-DKOVA_BUILD_TESTS=OFF", "-DKOVA_BUILD_TOOLS=OFF", "-DKOVA_BUILD_PYTHON=ON",
        f"-DPython_EXECUTABLE={sys.executable}"], stdout=sys.stderr)
    subprocess.check_call([cmake, "--build", build, "--target", "_core", "-j", jobs],
                          stdout=sys.stderr)
    out = os.path.join(build, "python", NAME)
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    for f in os.listdir(out):
        if f.startswith("_core") and f.endswith(suffix):
            return os.path.join(out, f)
    raise RuntimeError(f"the build made no _core{suffix} in {out}")


def _record_line(arcname: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    core = _build_core()
    tag = _tag()
    dist_info = f"{NAME}-{VERSION}.dist-info"
    files = []
    for f in sorted(os.listdir(PACKAGE)):
        if f.endswith(".py") or f == "py.typed":
            with open(os.path.join(PACKAGE, f), "rb") as fh:
                files.append((f"{NAME}/{f}", fh.read()))
    with open(core, "rb") as fh:
        files.append((f"{NAME}/{os.path.basename(core)}", fh.read()))
    files.append((f"{dist_info}/METADATA", METADATA.encode()))
    files.append((f"{dist_info}/WHEEL", (
        "Wheel-Version: 1.0\nGenerator: kova_build\nRoot-Is-Purelib: false\n"
        f"Tag: {tag}\n").encode()))
    name = f"{NAME}-{VERSION}-{tag}.whl"
    record = [_record_line(a, d) for a, d in files] + [f"{dist_info}/RECORD,,"]
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, data in files:
            z.writestr(arcname, data)
        z.writestr(f"{dist_info}/RECORD", "\n".join(record) + "\n")
    if not os.environ.get("KOVA_BUILD_DIR"):
        shutil.rmtree(os.path.dirname(os.path.dirname(os.path.dirname(core))),
                      ignore_errors=True)
    return name


def _source_files():
    try:
        out = subprocess.check_output(["git", "-C", ROOT, "ls-files", "-z"])
        return [f for f in out.decode().split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for d, dirs, names in os.walk(ROOT):
            dirs[:] = [x for x in dirs if not x.startswith(".") and x != "build"]
            files += [os.path.relpath(os.path.join(d, n), ROOT) for n in names]
        return files


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{VERSION}"
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as t:
        for f in _source_files():
            path = os.path.join(ROOT, f)
            if os.path.isfile(path):
                t.add(path, arcname=f"{base}/{f}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = METADATA.encode()
        info.size = len(data)
        import io
        t.addfile(info, io.BytesIO(data))
    return name
