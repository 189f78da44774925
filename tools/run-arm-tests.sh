#!/usr/bin/env bash
# The target stage of the test command. Builds the 32-bit ARM (armv7-a,
# Thumb-2) tree build/arm from scratch and runs its tests under qemu-arm
# through CTest (unit tests, record layouts, exported names); then runs the
# daemon's end-to-end tests of the host build against the ARM tramix, started
# under qemu-arm inside the device sandbox; then prints the stripped sizes of
# the ARM deliverables.
#
#   tools/run-arm-tests.sh [HOST_BUILD_DIR]   (default build/host)
#
# The host build dir is reused when it exists (tools/run-tests.sh builds it
# first); otherwise it is configured and only the end-to-end tests are built.
set -euo pipefail
cd "$(dirname "$0")/.."

arm=build/arm
host=${1:-build/host}
sysroot=/usr/arm-linux-gnueabihf
jobs=$(nproc)
qemu=$(command -v qemu-arm || command -v qemu-arm-static || true)
if [[ -z "$qemu" ]]; then
  echo "run-arm-tests: qemu-arm not found (tools/install-deps.sh installs qemu-user)" >&2
  exit 1
fi

echo "=== arm ==="
rm -rf "$arm"
cmake -S . -B "$arm" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armv7a-thumb2.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$arm" -j "$jobs"
ctest --test-dir "$arm" --output-on-failure -j "$jobs" --timeout 600

echo "=== arm e2e ==="
if [[ ! -f "$host/CMakeCache.txt" ]]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$host" -j "$jobs" --target tramix_e2e_tests
# The same emulator command as the ARM tree's tests (see
# cmake/armv7a-thumb2.cmake), and the daemon's loader preloads the ARM send
# pacer (the e2e fixture copies it to /system/lib/guest); qemu-arm itself, a
# host program, keeps the host one. The sandbox's /system/lib holds the ARM
# platform stand-ins, where the daemon's loader looks after the sysroot's /lib.
# The reactivation-lock library stand-ins the tests lay out are the ARM ones.
TRAMIX_E2E_DAEMON="$PWD/$arm/daemon/tramix" \
TRAMIX_E2E_DAEMON_PACER="$PWD/$arm/peers/router/libsendpace.so" \
TRAMIX_E2E_MARLET_DIR="$PWD/$arm/peers/marlet" \
TRAMIX_SANDBOX_PLATFORM_LIBS="$PWD/$arm/lib" \
TRAMIX_E2E_EMULATOR="$qemu -L $sysroot -E LD_LIBRARY_PATH=/lib:/system/lib -E LD_PRELOAD=/system/lib/guest/libsendpace.so" \
  ctest --test-dir "$host" -L e2e --output-on-failure -j "$jobs" --timeout 600

echo "=== arm sizes ==="
bash tools/arm-sizes.sh "$arm"
