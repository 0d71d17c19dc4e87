#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need (both word sizes).
set -euo pipefail
packages=(build-essential g++-multilib cmake googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo dpkg --add-architecture i386
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
