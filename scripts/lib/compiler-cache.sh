# shellcheck shell=bash
# Sourced by the build scripts: when Debian's ccache is installed, every build folder configured
# afterwards compiles through it (CMake takes the launchers from these variables when it first
# configures a folder). The cache stays on the machine between runs; without ccache, or with an
# empty cache, the builds are the same, only slower.
#   base_dir: paths inside the checkout are hashed relative to it, so that a clone in another
#     folder finds the same entries.
#   hash_dir off: the folder is not hashed for builds with debug information either; a hit may name
#     another clone's folder in the debug information, which no test reads.
#   depend mode: the compiler's own dependency file, not a second run of the preprocessor, tells
#     which headers a result depends on, so that a miss costs little more than the compile.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd -P)} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
fi
