#!/usr/bin/env bash
# Installs what is needed, builds both word sizes and runs the main demonstration: a scripted DAW loads
# Melvane64 and bridges the test plug-in in both word sizes, plays a signal through each product plug-in of
# the install and bridges Debian's LSP limiter in both word sizes where it is installed. Settings, documents
# and the plug-ins' data go under build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# Both trees install into one folder, as the installer lays the bridge out: Melvane64/32, kestrun64,
# kestrun and both loader templates side by side, the products' plug-in files under lib/vst.
rm -rf build/install build/demo
cmake --install build/x64 --prefix build/install >/dev/null
cmake --install build/x86 --prefix build/install >/dev/null
export WINPLATFORM_SETTINGS_ROOT="$PWD/build/demo/registry"
export XDG_DOCUMENTS_DIR="$PWD/build/demo/Documents" XDG_DATA_HOME="$PWD/build/demo/data"
# The install is registered as a user registers it.
build/install/corvala-register
mkdir -p build/demo/plugins/32-bit
cp build/x86/platform/vst2/testing/TestPlugin.so build/demo/plugins/32-bit/TestPlugin32.so
cd build/demo
../x64/demo/corvala-demo --lsp32 ../peers/i386/usr/lib/vst/lsp-plugins \
    ../install ../x64/platform/vst2/testing/TestPlugin.so plugins/32-bit/TestPlugin32.so
