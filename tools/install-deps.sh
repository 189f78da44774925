#!/usr/bin/env bash
# Installs every package the build and the tests need on Debian 12 (as root).
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless junit4 libhamcrest-java
  util-linux clang-tidy clang-format git
  # The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
  clang-14 libclang-rt-14-dev
  # The target build: armv7-a cross compiler, armhf OpenSSL, user-mode qemu.
  g++-arm-linux-gnueabihf libssl-dev:armhf qemu-user
)

# libssl-dev:armhf comes from Debian's armhf archive.
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  dpkg --add-architecture armhf
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
