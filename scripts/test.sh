#!/usr/bin/env bash
# Installs what is needed, builds both word sizes and runs every test of both trees.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export WINPLATFORM_SETTINGS_ROOT="$PWD/build/test-registry"
# Plug-in files a test loads save their controller maps and presets into these: never the user's own.
export XDG_DATA_HOME="$PWD/build/test-data" XDG_DOCUMENTS_DIR="$PWD/build/test-documents"
# Most tests wait (on hosts, servers, time-outs) rather than compute: a small machine runs at least four at once.
jobs=${JOBS:-$(nproc)}
test_jobs=${TEST_JOBS:-$((jobs < 4 ? 4 : jobs))}
status=0
ctest --test-dir build/x64 --output-on-failure -j "$test_jobs" --timeout 300 || status=1
ctest --test-dir build/x86 --output-on-failure -j "$test_jobs" --timeout 300 || status=1
exit $status
