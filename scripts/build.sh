#!/usr/bin/env bash
# Configures and builds both trees: build/x64 (everything) and build/x86 (the bridge, -m32). Each tree
# knows the other, so cross-word-size tests can run the other's programs. PROJECT_BENCHMARKS=OFF leaves the
# benchmarks out of build/x64 (as CI does); unset, the tree keeps its setting (on at first).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
source scripts/generator.sh
cmake -S . -B build/x64 $(cmake_generator build/x64) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DPEER_BUILD_DIR="$PWD/build/x86" \
      ${PROJECT_BENCHMARKS:+-DPROJECT_BENCHMARKS="$PROJECT_BENCHMARKS"} >/dev/null
cmake -S . -B build/x86 $(cmake_generator build/x86) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON -DPEER_BUILD_DIR="$PWD/build/x64" \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386.cmake" >/dev/null
cmake --build build/x64 -j "$jobs"
cmake --build build/x86 -j "$jobs"
