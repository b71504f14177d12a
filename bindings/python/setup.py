"""Builds the marvesk package: its extension with the library compiled in.

In the source tree the library's sources are those of lib/glob; a source
archive carries a copy of them in libmarvesk/, made by its sdist command."""
import glob
import os
import re
import shutil
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist
from setuptools.errors import CompileError, LinkError

here = os.path.dirname(os.path.abspath(__file__))
bundled = "libmarvesk"
library = os.path.join(here, bundled)
if not os.path.isdir(library):
    library = os.path.normpath(os.path.join(here, "..", "..", "lib", "glob"))


def library_sources():
    """The library's sources, as its list names them, relative to `library`."""
    with open(os.path.join(library, "sources")) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def library_files():
    """The library's sources, headers, flags and checks, relative to
    `library`."""
    headers = [os.path.relpath(f, library)
               for f in glob.glob(os.path.join(library, "**", "*.h"), recursive=True)
               if not os.path.relpath(f, library).startswith("programs")]
    others = [os.path.relpath(f, library)
              for pattern in ("compile_flags", "sources", "checks/*")
              for f in glob.glob(os.path.join(library, pattern))]
    return sorted(library_sources() + headers + others)


def compile_flags(compiler):
    """The library's flags for a compiler of kind `compiler` ("gcc" or
    "msvc"), from its compile_flags."""
    with open(os.path.join(library, "compile_flags")) as f:
        lines = [line.split() for line in f if line.strip() and not line.startswith("#")]
    return [flag for kind, flag in lines if kind in (compiler, "both")]


def version():
    with open(os.path.join(here, "marvesk", "__init__.py")) as f:
        return re.search(r'^__version__ = "(.*)"', f.read(), re.M).group(1)


class build_library_ext(build_ext):
    """Compiles the library's C++ sources with their own flags and the
    configuration header of its checks, and the module's C source with
    Python's: one extension, nothing to install."""

    def build_extension(self, ext):
        msvc = self.compiler.compiler_type == "msvc"
        flags = compile_flags("msvc" if msvc else "gcc")
        if not msvc:
            # A call of a name outside the limited API fails to compile.
            ext.extra_compile_args = ["-Werror=implicit-function-declaration"]
        config = self.configure(flags)
        objects = self.compiler.compile(
            [os.path.join(library, f) for f in library_sources()],
            output_dir=os.path.join(self.build_temp, "libmarvesk"),
            include_dirs=ext.include_dirs + [config], extra_postargs=flags, depends=ext.depends)
        ext.extra_objects = objects
        super().build_extension(ext)

    def configure(self, flags):
        """Writes marvesk_config.h from the checks that compile and link
        here, into a folder of build_temp, and returns the folder."""
        work = os.path.join(self.build_temp, "checks")
        folder = os.path.join(self.build_temp, "config")
        os.makedirs(work, exist_ok=True)
        os.makedirs(folder, exist_ok=True)
        lines = ["/* What this platform has, from the checks of lib/glob/checks. */"]
        for check in sorted(glob.glob(os.path.join(library, "checks", "MARVESK_HAVE_*.cpp"))):
            name = os.path.splitext(os.path.basename(check))[0]
            try:
                objects = self.compiler.compile([check], output_dir=work, extra_postargs=flags)
                self.compiler.link_executable(objects, name, output_dir=work)
            except (CompileError, LinkError):
                continue
            lines.append("#define %s 1" % name)
        with open(os.path.join(folder, "marvesk_config.h"), "w") as f:
            f.write("\n".join(lines) + "\n")
        return folder


class sdist_with_library(sdist):
    """Copies the library's sources into the archive."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        if library == os.path.join(here, bundled):
            return
        for name in library_files():
            target = os.path.join(base_dir, bundled, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(library, name), target)


# The limited API of CPython 3.10: one abi3 wheel serves 3.10 and later.
limited_api = "0x030A0000"
extension = Extension(
    "marvesk._marvesk",
    sources=["src/marvesk_module.c", "src/own_text.c"],
    define_macros=[("Py_LIMITED_API", limited_api)],
    py_limited_api=True,
    include_dirs=[library, os.path.join(library, "include")],
    depends=[os.path.join(library, f) for f in library_files() if f.endswith(".h")] +
    ["src/own_text.h"],
)

with open(os.path.join(here, "README.md")) as f:
    long_description = f.read()

setup(
    name="marvesk",
    version=version(),
    description="Tilde expansion and contraction: ~, ~user, named directories, quoting, "
                "Windows' rules",
    long_description=long_description,
    long_description_content_type="text/markdown",
    license="MIT",
    license_files=["LICENSE"],
    python_requires=">=3.10",
    packages=["marvesk"],
    package_data={"marvesk": ["py.typed", "*.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": build_library_ext, "sdist": sdist_with_library},
    options={"bdist_wheel": {"py_limited_api": "cp310"}},
    classifiers=["Programming Language :: Python :: 3", "Programming Language :: C",
                 "Operating System :: POSIX", "Operating System :: Microsoft :: Windows"],
)
