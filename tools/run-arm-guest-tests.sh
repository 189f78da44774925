#!/usr/bin/env bash
# The ARM guest stage of the test command: the 32-bit ARM build against a real
# 32-bit ARM kernel. Fetches and unpacks Debian's armmp kernel (never
# installs it), builds the OVREL_COMM module (peers/kmodule-kernel) for it,
# packs an armhf initramfs and boots it under qemu-system-arm (TCG, one CPU).
# In the guest, against the loaded module through real generic netlink:
#   - the channel's real-kernel tests in both size profiles, with the
#     adapters' and the OEM hook's natives over the JNI double
#     (tests/kmodule-kernel: records read by the module as it receives them,
#     events from the module decoded by the natives);
#   - the handshake figures (KBENCH lines, fail nothing);
#   - the simulated device (ARM tramix, router and service application
#     stand-ins, device sandbox) on the guest's console port, which qemu
#     joins to a host pseudo-terminal; the host drives that line with chat
#     and python-serial (the cases of tests/serial) and measures AT round
#     trips beside the line's bare echo (SERIAL lines).
# Fails on any failed test or client, a missing result, a time-out, or a
# kernel BUG, WARNING or Oops in the guest's log.
#
#   tools/run-arm-guest-tests.sh [ARM_BUILD_DIR]   (default build/arm)
#
# The ARM tree is the ARM stage's (tools/run-arm-tests.sh); only the guest's
# programs are built here (configured first when the tree is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/guest/common.sh
source tools/guest/common.sh

arm=${1:-build/arm}
out=build/arm-guest
limit=${ARM_GUEST_TIMEOUT:-900}  # seconds for the whole guest run
rounds=${ARM_GUEST_AT_ROUNDS:-100}
started=$SECONDS

missing=()
command -v qemu-system-arm >/dev/null || missing+=(qemu-system-arm)
command -v arm-linux-gnueabihf-gcc-12 >/dev/null || missing+=(gcc-arm-linux-gnueabihf)
command -v cpio >/dev/null || missing+=(cpio)
command -v chat >/dev/null || missing+=(ppp)
/usr/bin/python3 -c 'import serial' 2>/dev/null || missing+=(python3-serial)
[[ -e /usr/lib/arm-linux-gnueabihf/libcrypto.so.3 ]] || missing+=(libssl3:armhf)
if ((${#missing[@]})); then
  echo "arm guest: cannot run, packages missing: ${missing[*]} (tools/install-deps.sh installs them)"
  exit 1
fi

echo "=== arm guest ==="
if [[ ! -f "$arm/CMakeCache.txt" ]]; then
  cmake -S . -B "$arm" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armv7a-thumb2.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$arm" -j "$(nproc)" --target kmodule_kernel_tests_1416 kmodule_kernel_tests_616 \
  kchannel_handshake_ratio atconsole tramix devsandbox sendpace am_standin df_standin marlet \
  platform_libraries
built=$SECONDS

arm_guest_kernel build/arm-guest-kernel
echo "arm guest: kernel $ARM_KVER"
rm -rf "$out"
mkdir -p "$out"
arm_guest_module "$out/module"

root=$out/root
guest_root "$root"
cp "$ARM_BUSYBOX" "$root/bin/busybox"
cp "$out/module/ovrel_comm.ko" "$root/ovrel_comm.ko"
mkdir -p "$root/tests" "$root/bench"
tests=("$arm/tests/kmodule-kernel/kmodule_kernel_tests_1416"
       "$arm/tests/kmodule-kernel/kmodule_kernel_tests_616")
bench=$arm/tests/kchannel/kchannel_handshake_ratio
cp "${tests[@]}" "$root/tests/"
cp "$bench" "$root/bench/"
arm_guest_add_programs "$root" "$arm" "${tests[@]}" "$bench"
arm_guest_add_device "$root" "$arm"
guest_pack "$root" "$out/initramfs.cpio.gz"

log=$out/console.log
err=$out/qemu.err
ARM_GUEST_DEADLINE=$((SECONDS + limit))
boot=$SECONDS
arm_guest_boot "$out/initramfs.cpio.gz" "$log" "$err"
# qemu runs in a session of its own: stop it if this script ends early.
trap 'kill "$ARM_GUEST_PID" 2>/dev/null || true' EXIT
tail -n +1 -f --pid="$ARM_GUEST_PID" "$log" &
follower=$!

clients=0
line=""
if arm_guest_wait 'label atline' "$log"; then
  line=$(arm_guest_line "$log")
fi
if [[ -n "$line" ]]; then
  # Raw and held open for the whole run: qemu writes the guest's bytes only
  # while the line is open, and chat uses the line as it finds it.
  exec {hold}<>"$line"
  stty -F "$line" raw -echo
  if arm_guest_wait '^KDEVICE ready' "$log"; then
    echo "arm guest: the device answers on $line"
    bash tests/serial/chat_client.sh "$line" || clients=1
    /usr/bin/python3 tests/serial/serial_client.py "$line" || clients=1
    /usr/bin/python3 tests/serial/line_roundtrip.py "$line" "$rounds" >"$out/serial.txt" ||
      clients=1
    cat "$out/serial.txt"
  else
    echo "arm guest: the device never answered"
    clients=1
  fi
  echo stop >&"$ARM_GUEST_CONSOLE"
else
  echo "arm guest: qemu gave no line for the console port: $(cat "$err")"
  clients=1
fi
set +e
arm_guest_end
qemu_status=$?
set -e
wait "$follower" 2>/dev/null || true
[[ -z "${hold:-}" ]] || exec {hold}>&-

status=0
guest_verdict "arm guest" "$log" "$qemu_status" "$((SECONDS - boot))" "$limit" || status=1
if ((clients)); then
  echo "arm guest: FAILED, a client on the guest's line failed (above)"
  status=1
fi
echo "arm guest: $((SECONDS - started))s in all, $((built - started))s of it building the ARM programs"
exit "$status"
