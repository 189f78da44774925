#!/usr/bin/env bash
# Installs the packages the build and the tests need on Debian 12 (as root).
#
#   tools/install-deps.sh            everything tools/run-tests.sh needs
#   tools/install-deps.sh --device   only what the simulated device needs
#                                    (tools/run-device.sh): the compiler, CMake,
#                                    Ninja, OpenSSL's headers and picocom
set -euo pipefail

device_only=0
case "${1:-}" in
  "") ;;
  --device) device_only=1 ;;
  *)
    echo "usage: tools/install-deps.sh [--device]" >&2
    exit 2
    ;;
esac

# The daemon, its platform stand-ins and peers, and the AT console, built
# without the tests and the JNI libraries (-DTRAMIX_TESTS=OFF -DTRAMIX_JNI=OFF);
# picocom opens the serial line of run-device.sh --serial.
device_packages=(cmake ninja-build g++ libssl-dev picocom)

# Installs those of the named packages that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

if ((device_only)); then
  install_missing "${device_packages[@]}"
  exit 0
fi

packages=(
  "${device_packages[@]}" make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless junit4 libhamcrest-java
  util-linux clang-tidy clang-format git
  # The capture tests and tools/capture-sample.sh read the BMPs with Pillow.
  python3 python3-pil
  # Real clients of the simulated device's serial line.
  ppp python3-serial
  # The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
  clang clang-14 libclang-rt-14-dev
  # The target build: armv7-a cross compiler, armhf OpenSSL, user-mode qemu.
  g++-arm-linux-gnueabihf libssl-dev:armhf qemu-user
  # The Android source tree files (tools/check-android-tree.sh): bpfmt,
  # mini-soong and its dpkg-buildflags, the platform's real <android/log.h>.
  blueprint-tools mini-soong dpkg-dev android-liblog-dev
)

# libssl-dev:armhf comes from Debian's armhf archive.
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  dpkg --add-architecture armhf
fi

install_missing "${packages[@]}"

# The kernel module's guest tests (tools/run-kernel-tests.sh): Debian's kernel
# image and its headers, qemu and busybox. The image is only a file for the
# guest; the running kernel is not changed. When they cannot be installed the
# other tests still run, and that stage fails saying which are missing.
kernel_packages=(linux-image-amd64 linux-headers-amd64 qemu-system-x86 busybox-static cpio kmod)
# The ARM guest (tools/run-arm-guest-tests.sh): qemu-system-arm only. Its
# kernel, headers and busybox are fetched by that script with apt-get download
# and unpacked into build/, never installed (docs/arm.md says why).
kernel_packages+=(qemu-system-arm)
kernel_missing=()
for p in "${kernel_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || kernel_missing+=("$p")
done
if ((${#kernel_missing[@]})); then
  apt-get update -q || true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${kernel_missing[@]}" ||
    echo "install-deps: could not install ${kernel_missing[*]}; the kernel module's guest tests will fail"
fi
