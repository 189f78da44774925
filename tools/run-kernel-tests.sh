#!/usr/bin/env bash
# The kernel channel against the real OVREL_COMM kernel module: builds the
# module (peers/kmodule-kernel) against the headers of Debian's installed
# kernel image, packs an initramfs with busybox, the module and the guest test
# programs (tests/kmodule-kernel, with their shared libraries), boots that
# kernel under qemu-system-x86_64 (TCG, serial console, no network) and reads
# the result from the console. Exits non-zero on any failure, a time-out, or
# a kernel BUG, WARNING or Oops in the guest's log.
# The module is loaded only inside the guest, never on the host.
#
#   tools/run-kernel-tests.sh [BUILD_DIR]    (default build/host, configured)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/guest/common.sh
source tools/guest/common.sh
build=${1:-build/host}
out=build/kernel
limit=${KERNEL_TEST_TIMEOUT:-1200}  # seconds for the whole guest run

# The newest kernel image whose headers are installed too.
kver=""
for image in /boot/vmlinuz-*; do
  [[ -e "$image" ]] || continue
  v=${image#/boot/vmlinuz-}
  [[ -d "/lib/modules/$v/build" ]] && kver=$(printf '%s\n%s\n' "$kver" "$v" | sort -V | tail -1)
done
missing=()
[[ -n "$kver" ]] || missing+=(linux-image-amd64 linux-headers-amd64)
command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
[[ -x /bin/busybox ]] && ! ldd /bin/busybox >/dev/null 2>&1 || missing+=(busybox-static)
command -v cpio >/dev/null || missing+=(cpio)
if ((${#missing[@]})); then
  echo "kernel tests: cannot run, packages missing: ${missing[*]} (tools/install-deps.sh installs them)"
  exit 1
fi

echo "kernel tests: kernel $kver (host runs $(uname -r))"
cmake --build "$build" -j 2 --target kmodule_kernel_tests_1416 kmodule_kernel_tests_616 \
  kchannel_handshake_ratio
tests=("$build/tests/kmodule-kernel/kmodule_kernel_tests_1416"
       "$build/tests/kmodule-kernel/kmodule_kernel_tests_616")
# The handshake beside its arithmetic against the real module (KBENCH lines).
bench=$build/tests/kchannel/kchannel_handshake_ratio

# The module, built out of tree in a copy of its sources.
rm -rf "$out"
mkdir -p "$out/module"
cp peers/kmodule-kernel/{*.c,*.h,Kbuild} kchannel/modulus/kchannel_modulus.h "$out/module/"
make -s -C "/lib/modules/$kver/build" M="$PWD/$out/module" modules

# The initramfs (tools/guest/common.sh, init tools/guest/init): busybox, the
# module, the tests and every library they load. The system's libraries keep
# their paths; the build's own (the platform stand-ins) go to /lib/tramix, on
# the guest's library path.
root=$out/root
guest_root "$root"
cp /bin/busybox "$root/bin/busybox"
cp "$out/module/ovrel_comm.ko" "$root/ovrel_comm.ko"
mkdir -p "$root/tests" "$root/bench"
cp "${tests[@]}" "$root/tests/"
cp "$bench" "$root/bench/"
guest_libs_host "${tests[@]}" "$bench" | guest_add_libs "$root"
guest_pack "$root" "$out/initramfs.cpio.gz"

log=$out/console.log
start=$(date +%s)
set +e
timeout "$limit" qemu-system-x86_64 -accel tcg -m 512 -smp 1 -nographic -no-reboot -nic none \
  -kernel "/boot/vmlinuz-$kver" -initrd "$out/initramfs.cpio.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 oops=panic rdinit=/init" </dev/null | tee "$log"
qemu_status=${PIPESTATUS[0]}
set -e
elapsed=$(($(date +%s) - start))

guest_verdict "kernel tests" "$log" "$qemu_status" "$elapsed" "$limit"
