#!/usr/bin/env bash
# The kernel channel against the real OVREL_COMM kernel module: builds the
# module (peers/kmodule-kernel) against the headers of Debian's installed
# kernel image, packs an initramfs with busybox, the module and the guest test
# programs (tests/kmodule-kernel, with their shared libraries), boots that
# kernel under qemu-system-x86_64 (TCG, serial console, no network) and reads
# the result from the console. Exits non-zero on any failure or time-out.
# The module is loaded only inside the guest, never on the host.
#
#   tools/run-kernel-tests.sh [BUILD_DIR]    (default build/host, configured)
set -euo pipefail
cd "$(dirname "$0")/.."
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
mkdir -p "$out/module" "$out/root"/{bin,dev,proc,sys,tmp,tests}
cp peers/kmodule-kernel/{*.c,*.h,Kbuild} kchannel/modulus/kchannel_modulus.h "$out/module/"
make -s -C "/lib/modules/$kver/build" M="$PWD/$out/module" modules

# The initramfs: busybox, the module, the tests and every library they load.
root=$out/root
cp /bin/busybox "$root/bin/busybox"
cp "$out/module/ovrel_comm.ko" "$root/ovrel_comm.ko"
# The system's libraries keep their paths; the build's own (the platform
# stand-ins) go to /lib/tramix, on the guest's loader path: their build path
# may lie under /tmp, which the guest mounts over.
mkdir -p "$root/lib/tramix" "$root/bench"
cp "$bench" "$root/bench/"
for t in "${tests[@]}" "$bench"; do
  [[ "$t" == "$bench" ]] || cp "$t" "$root/tests/"
  ldd "$t" | grep -o '/[^ ]*' | while read -r lib; do
    case "$lib" in
      /lib/* | /lib64/* | /usr/*) cp -L --parents "$lib" "$root/" ;;
      *) cp -L "$lib" "$root/lib/tramix/" ;;
    esac
  done
done
cat > "$root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
export LD_LIBRARY_PATH=/lib/tramix
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t debugfs debugfs /sys/kernel/debug
mount -t tmpfs tmp /tmp
echo "KTEST booted at $(cut -d' ' -f1 /proc/uptime)s"
status=0
if insmod /ovrel_comm.ko; then
  for t in /tests/*; do
    TRAMIX_GUEST_KERNEL=1 OVREL_MODULE_PATH=/ovrel_comm.ko "$t" || status=1
  done
  # Not a test: its figures only (a failure here fails nothing).
  /bench/kchannel_handshake_ratio 50 0 kernel 2>&1 | sed 's/^/KBENCH /'
else
  echo "KTEST module did not load"
  status=1
fi
dmesg | grep -iE 'ovrel|BUG|WARNING|Oops' | grep -v 'loading out-of-tree\|module verification failed'
echo "KTEST result status=$status at $(cut -d' ' -f1 /proc/uptime)s"
poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out/initramfs.cpio.gz"

log=$out/console.log
start=$(date +%s)
set +e
timeout "$limit" qemu-system-x86_64 -accel tcg -m 512 -smp 1 -nographic -no-reboot -nic none \
  -kernel "/boot/vmlinuz-$kver" -initrd "$out/initramfs.cpio.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 oops=panic rdinit=/init" </dev/null | tee "$log"
qemu_status=${PIPESTATUS[0]}
set -e
elapsed=$(($(date +%s) - start))

result=$(grep -a -o 'KTEST result status=[0-9]* at [0-9.]*s' "$log" | tail -1 || true)
if ((qemu_status == 124)); then
  echo "kernel tests: FAILED, the guest did not finish within ${limit}s"
  exit 1
fi
if [[ "$result" != "KTEST result status=0 "* ]]; then
  echo "kernel tests: FAILED (${result:-no result from the guest}; console in $log)"
  exit 1
fi
echo "kernel tests: passed; boot to result ${result##* at } in the guest, ${elapsed}s on the host"
