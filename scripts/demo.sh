#!/usr/bin/env bash
# Installs what is needed, builds both word sizes and runs the main demonstration: a scripted DAW loads
# Melvane64 and bridges the test plug-in. Settings and documents go under build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export WINPLATFORM_SETTINGS_ROOT="$PWD/build/demo/registry"
export XDG_DOCUMENTS_DIR="$PWD/build/demo/Documents"
build/x64/demo/corvala-demo build/x64/bridge/library/Melvane64.so build/x64/platform/vst2/testing/TestPlugin.so
