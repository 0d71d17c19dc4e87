#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need (both word sizes), and the comma-decimal
# locale that the text parsing tests run under. Makes 32-bit programs run where the kernel does not run
# them itself: Debian's qemu-user-static, registered for i386 ELF programs through binfmt_misc. The emulator is
# installed everywhere, so that the process tests also try a program run under it.
set -euo pipefail
packages=(build-essential g++-multilib cmake ninja-build googletest libgtest-dev libgmock-dev libbenchmark-dev
          libfftw3-dev zlib1g-dev libx11-dev libxrandr-dev libxext-dev libxtst-dev libgl-dev libfreetype-dev
          libfontconfig-dev libgtk-3-dev libzita-convolver-dev libzita-resampler-dev ardour juce-modules-source-data libboost-dev fonts-dejavu-core
          fonts-wine fonts-liberation libpng-dev libcairo2-dev libpango1.0-dev libgl1-mesa-dri x11-apps locales xvfb qemu-user-static
          libx11-dev:i386 libxtst-dev:i386 libxrandr-dev:i386 libxext-dev:i386 libgl-dev:i386 libglx-mesa0:i386
          libgl1-mesa-dri:i386 libfreetype-dev:i386 libfontconfig-dev:i386 lsp-plugins-vst dragonfly-reverb-vst zam-plugins
          libcairo2:i386 libsndfile1:i386 libxrandr2:i386 libfreetype6:i386 libgl1:i386 xdg-utils
          libxkbcommon-dev xkb-data libjpeg62-turbo-dev liblcms2-dev libpixman-1-dev libxerces-c-dev
          juce-modules-source dpf-plugins-vst)
sudo=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo="sudo"
install_packages() {
    local missing=()
    # A name without an architecture is ambiguous to dpkg once its i386 form is installed too: ask for the native.
    local native
    native=$(dpkg --print-architecture)
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || dpkg -s "$p:$native" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # Another checkout's run on the machine may be installing too: one at a time (apt and dpkg refuse a second
    # at once), and an install of another program holding dpkg's lock is waited for.
    (
        flock -w 900 9 || true
        dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
        $sudo apt-get update -q
        DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q \
            --no-install-recommends "${missing[@]}"
    ) 9>"${TMPDIR:-/tmp}/project-install-deps.lock"
}
install_packages "${packages[@]}"
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main(void) { return 0; }' >"$probe_dir/probe.c"
gcc -m32 -o "$probe_dir/probe" "$probe_dir/probe.c"
runs_i386() { "$probe_dir/probe" 2>/dev/null; }

binfmt=/proc/sys/fs/binfmt_misc
# Any handler whose magic names i386 ELF already serves; a second registration would only shadow it.
i386_handler_present() {
    local entry
    for entry in "$binfmt"/*; do
        case "${entry##*/}" in register|status) continue ;; esac
        grep -q '^enabled' "$entry" && grep -q '^magic 7f454c46010101.*0300$' "$entry" && return 0
    done
    return 1
}
register_emulator() {
    install_packages qemu-user-static || return 1
    if [ ! -e "$binfmt/register" ]; then
        $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || return 1
    fi
    i386_handler_present && { grep -q '^enabled' "$binfmt/status" || echo 1 | $sudo tee "$binfmt/status" >/dev/null; return 0; }
    # ET_EXEC and ET_DYN (position-independent programs) of EM_386; 'F' opens the emulator now, so that
    # it serves in every mount namespace.
    local rule=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    rule+=':\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'
    echo "$rule" | $sudo tee "$binfmt/register" >/dev/null
}

# A registered handler takes i386 programs before the kernel's own loader does.
if runs_i386 && ! { [ -e "$binfmt/status" ] && grep -q '^enabled' "$binfmt/status" && i386_handler_present; }; then
    echo "32-bit programs: run natively by the kernel"
elif register_emulator 2>/dev/null && runs_i386; then
    echo "32-bit programs: run under user-mode emulation (qemu-i386-static through binfmt_misc)"
else
    echo "32-bit programs: cannot run here (the kernel refuses them and no emulator could be registered: needs root and binfmt_misc); the i386 tests will be skipped"
fi

# The i386 build of a real peer plug-in with an X11 editor, for the 32-bit bridging tests. It cannot be
# installed beside the 64-bit package, so it is unpacked into the build folder; its libraries are above.
peers="$(cd "$(dirname "$0")/.." && pwd)/build/peers/i386"
if [ ! -e "$peers/usr/lib/vst/lsp-plugins/limiter-stereo.so" ]; then
    mkdir -p "$peers"
    download=$(mktemp -d)
    if (cd "$download" && apt-get download -q lsp-plugins-vst:i386 lsp-plugins-r3d-glx:i386 >/dev/null 2>&1); then
        for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$peers"; done
    else
        echo "the i386 build of lsp-plugins-vst could not be downloaded; its bridging test will be skipped"
    fi
    rm -rf "$download"
fi
