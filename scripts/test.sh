#!/usr/bin/env bash
# Installs what is needed, builds both word sizes and runs every test of both trees.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export WINPLATFORM_SETTINGS_ROOT="$PWD/build/test-registry"
# Plug-in files a test loads save their controller maps and presets into these: never the user's own.
export XDG_DATA_HOME="$PWD/build/test-data" XDG_DOCUMENTS_DIR="$PWD/build/test-documents"
# Most tests wait (on hosts, servers, time-outs) rather than compute: both trees' tests go in one run, so that
# one tree's waits overlap the other's and a resource lock holds across both, and a small machine runs at least
# eight at once.
jobs=${JOBS:-$(nproc)}
test_jobs=${TEST_JOBS:-$((2 * jobs < 8 ? 8 : 2 * jobs))}
mkdir -p build/both
printf 'subdirs("%s" "%s")\n' "$PWD/build/x64" "$PWD/build/x86" >build/both/CTestTestfile.cmake
ctest --test-dir build/both --output-on-failure -j "$test_jobs" --timeout 300
