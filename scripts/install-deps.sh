#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need (both word sizes), and the comma-decimal
# locale that the text parsing tests run under.
set -euo pipefail
packages=(build-essential g++-multilib cmake googletest libgtest-dev libgmock-dev libbenchmark-dev
          libfftw3-dev zlib1g-dev libx11-dev libxrandr-dev locales xvfb)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -ne 0 ]; then
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
