#!/usr/bin/env bash
# The main job: builds the daemon and runs a simulated device on the host,
# with the real tramix in a device sandbox behind the data router stand-in,
# and an AT console. Arguments go to the console (--script FILE,
# --interactive, --wait MS, --log); without a terminal it runs its default
# script. --serial puts the device behind a serial line (a pseudo-terminal)
# for picocom, chat or python-serial and prints the line to open. The
# console's status is this script's: 0 at the end of its input, 2 for bad
# arguments or script lines (nothing started), 128 + the signal for Ctrl-C,
# SIGTERM, SIGHUP, 1 when the daemon ended by itself; on every way out the
# daemon and whatever it started are stopped and the sandbox is removed.
set -euo pipefail
cd "$(dirname "$0")/.."

# --arm: the ARM daemon and its peers inside a 32-bit ARM guest, behind the
# guest's serial line (tools/run-arm-device.sh); it needs the ARM tool chain.
if [[ "${1:-}" == --arm ]]; then
  bash tools/install-deps.sh
  exec bash tools/run-arm-device.sh
fi
# Only what the device needs: no JDK, no test toolchain.
bash tools/install-deps.sh --device
cmake -S . -B build/device -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAMIX_TESTS=OFF \
  -DTRAMIX_JNI=OFF >/dev/null
cmake --build build/device -j "$(nproc)" --target atconsole
exec build/device/tools/atconsole/atconsole "$@"
