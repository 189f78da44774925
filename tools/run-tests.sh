#!/usr/bin/env bash
# Builds everything from scratch and runs every test: a plain host build, the
# capture tests again from a build folder outside the checkout, a host build
# under AddressSanitizer and UndefinedBehaviorSanitizer, the 32-bit
# ARM (Thumb-2) build with its tests under qemu-arm, the kernel module in a
# qemu-system guest against the real channel, the kernel channel's threaded
# tests under ThreadSanitizer, the fuzz targets, and clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

# Everything printed is also kept, for the closing count of all CTest runs.
mkdir -p build
log=build/run-tests.log
exec > >(tee "${log}") 2>&1

jobs=$(nproc)
run_stage() {
  local name=$1
  shift
  echo "=== ${name} ==="
  rm -rf "build/${name}"
  cmake -S . -B "build/${name}" -G Ninja "$@"
  cmake --build "build/${name}" -j "${jobs}"
  ctest --test-dir "build/${name}" --output-on-failure -j "${jobs}" --timeout 600
}

run_stage host -DCMAKE_BUILD_TYPE=RelWithDebInfo

# A build folder under another top-level folder than the checkout: the tests
# that run in a mount namespace of their own (the capture tests) must still
# reach the checkout and the build. Only those are built and run here.
echo "=== capture, build folder outside the checkout ==="
base=/tmp
[[ $(realpath .) == /tmp/* ]] && base=/var/tmp
outside=$(mktemp -d "${base}/tramix-build-XXXXXX")
trap 'rm -rf "${outside}"' EXIT
cmake -S . -B "${outside}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "${outside}" -j "${jobs}" --target capture_jvm_tests
ctest --test-dir "${outside}" -R '^capture_jvm_' --output-on-failure --timeout 600
rm -rf "${outside}"
trap - EXIT

run_stage sanitize -DCMAKE_BUILD_TYPE=Debug -DTRAMIX_SANITIZE=ON

bash tools/run-arm-tests.sh build/host

# The ARM build (build/arm, from the stage above) against a 32-bit ARM kernel.
bash tools/run-arm-guest-tests.sh build/arm

echo "=== kernel module in a qemu guest ==="
bash tools/run-kernel-tests.sh build/host

echo "=== thread sanitizer (kernel channel) ==="
bash tools/run-tsan-kchannel.sh

echo "=== fuzz (every target over its corpus, 20 s each) ==="
bash tools/fuzz.sh 20

echo "=== lint ==="
bash tools/lint.sh build/host

echo "=== Android tree (Android.bp and tramix.rc against CMake, mini-soong) ==="
bash tools/check-android-tree.sh build/android-tree

# One line for every CTest run above together.
awk '/tests passed, [0-9]+ tests failed out of [0-9]+/ {
       failed += $4; total += $NF
     }
     END { printf "total: %d passed, %d failed\n", total - failed, failed }' "${log}"
