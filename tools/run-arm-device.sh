#!/usr/bin/env bash
# The simulated device on its own architecture: the ARM tramix, the router
# and service application stand-ins and the device sandbox, all ARM builds,
# inside a 32-bit ARM guest (Debian's armmp kernel under qemu-system-arm, as
# in tools/run-arm-guest-tests.sh, without the tests). The router stand-in's
# serial front speaks on the guest's console port, which qemu joins to a host
# pseudo-terminal: this prints that line to open with picocom, chat or
# python-serial, and runs until Ctrl-C (or SIGTERM), then stops the device
# and the guest. Started by `bash tools/run-device.sh --arm`.
#
#   tools/run-arm-device.sh    (ARM tree: ARM_BUILD_DIR, default build/arm)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/guest/common.sh
source tools/guest/common.sh

arm=${ARM_BUILD_DIR:-build/arm}
out=build/arm-device

if [[ ! -f "$arm/CMakeCache.txt" ]]; then
  cmake -S . -B "$arm" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armv7a-thumb2.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$arm" -j "$(nproc)" --target atconsole tramix devsandbox sendpace am_standin \
  df_standin marlet platform_libraries
arm_guest_kernel build/arm-guest-kernel

rm -rf "$out"
mkdir -p "$out"
root=$out/root
guest_root "$root"
cp "$ARM_BUSYBOX" "$root/bin/busybox"
arm_guest_add_device "$root" "$arm"
guest_pack "$root" "$out/initramfs.cpio.gz"

log=$out/console.log
# Boot and start: a generous limit that only stops a guest that hangs.
ARM_GUEST_DEADLINE=$((SECONDS + ${ARM_DEVICE_START_TIMEOUT:-600}))
echo "starting the 32-bit ARM guest ($ARM_KVER under qemu-system-arm; console in $log)"
arm_guest_boot "$out/initramfs.cpio.gz" "$log" "$out/qemu.err"

hold=""
# Every way out stops the device (the guest's init stops atconsole, which
# stops the daemon) and then the guest; the status is the guest's result.
stop_guest() {
  trap - INT TERM EXIT
  if kill -0 "$ARM_GUEST_PID" 2>/dev/null; then
    echo "stopping the device and the guest"
    echo stop >&"$ARM_GUEST_CONSOLE" || true
    ARM_GUEST_DEADLINE=$((SECONDS + 60))
    arm_guest_end || true
  fi
  [[ -z "$hold" ]] || exec {hold}>&-
  grep -a -E '^KDEVICE (tramix ended|host)|^KTEST result' "$log" | tr -d '\r' || true
  grep -a -q '^KTEST result status=0 ' "$log"
}
trap 'stop_guest || exit 1' EXIT
trap 'stop_guest; exit $?' INT TERM

line=""
if arm_guest_wait 'label atline' "$log"; then
  line=$(arm_guest_line "$log")
fi
if [[ -z "$line" ]]; then
  echo "run-device --arm: qemu gave no line for the console port: $(cat "$out/qemu.err")" >&2
  exit 1
fi
# Raw, and held open while the device runs: qemu writes the guest's bytes
# only while the line is open, and users come and go.
exec {hold}<>"$line"
stty -F "$line" raw -echo
if ! arm_guest_wait '^KDEVICE ready' "$log"; then
  echo "run-device --arm: the device did not start (console in $log)" >&2
  exit 1
fi
grep -a '^KDEVICE device sandbox' "$log" | sed 's/^KDEVICE /in the guest: /'
echo "serial line: $line"
echo "open it with: picocom -b 115200 $line   (Ctrl-A Ctrl-X leaves picocom)"
echo "Ctrl-C here stops the device"
# Until the guest ends or Ctrl-C.
while kill -0 "$ARM_GUEST_PID" 2>/dev/null; do
  sleep 1
done
