"""Builds the quarnix extension against an installed libquarnix.

    pip install ./python

The library is found with pkg-config (PKG_CONFIG_PATH for other prefixes);
pybind11 comes from the pybind11 package when installed, else from the
system headers (Debian's pybind11-dev).
"""
import subprocess

from setuptools import Extension, setup


def pkg_config(flag):
    try:
        out = subprocess.check_output(["pkg-config", flag, "quarnix"], text=True)
    except (OSError, subprocess.CalledProcessError) as e:
        raise SystemExit("quarnix not found by pkg-config: install the library first "
                         "(make install) or set PKG_CONFIG_PATH") from e
    return out.split()


def pybind11_include():
    try:
        import pybind11

        return pybind11.get_include()
    except ImportError:
        return "/usr/include"


cflags = pkg_config("--cflags")
libs = pkg_config("--libs")
lib_dirs = [f[2:] for f in libs if f.startswith("-L")]

setup(
    name="quarnix",
    version="2.14.5",
    description="Python binding of the quarnix XML toolkit",
    ext_modules=[
        Extension(
            "quarnix",
            sources=["src/core.cpp", "src/tree.cpp", "src/ops.cpp"],
            depends=["src/binding.h"],
            include_dirs=[f[2:] for f in cflags if f.startswith("-I")] + [pybind11_include()],
            library_dirs=lib_dirs,
            runtime_library_dirs=lib_dirs,
            libraries=[f[2:] for f in libs if f.startswith("-l")],
            extra_compile_args=["-std=c++17", "-fvisibility=hidden"],
            language="c++",
        )
    ],
)
