# Shared by the scripts that boot a test guest under qemu-system
# (tools/run-kernel-tests.sh, x86_64; tools/run-arm-guest-tests.sh and
# tools/run-arm-device.sh, 32-bit ARM). Sourced from the source tree's root.
# The guest's init is tools/guest/init; what the initramfs holds decides what
# it runs.

# ---- the initramfs ----

# guest_root ROOT: an empty root with the shared init.
guest_root() {
  local root=$1
  rm -rf "$root"
  mkdir -p "$root"/{bin,dev,proc,sys,tmp,lib/tramix}
  cp tools/guest/init "$root/init"
  chmod +x "$root/init"
}

# guest_pack ROOT OUT: the initramfs (cpio newc, gzip).
guest_pack() {
  (cd "$1" && find . | cpio -o -H newc --quiet | gzip -1) >"$2"
}

# guest_libs_host FILE...: "name path" of every library the x86_64 programs
# load, as ldd lists them.
guest_libs_host() {
  local f lib
  for f in "$@"; do
    ldd "$f" | grep -o '/[^ ]*' | while read -r lib; do
      echo "$(basename "$lib") $lib"
    done
  done | sort -u
}

# guest_libs_arm LIBDIR... -- FILE...: "name path" of every library the ARM
# programs need, their NEEDED entries followed as the loader does: through the
# needing object's run path ($ORIGIN its own folder), then the LIBDIRs, in
# order. The loader is always listed.
guest_libs_arm() {
  local dirs=() files=()
  while [[ $1 != -- ]]; do dirs+=("$1"); shift; done
  shift
  files=("$@")
  local -A seen=()
  local f name dir found dynamic runpath
  while ((${#files[@]})); do
    f=${files[0]}
    files=("${files[@]:1}")
    dynamic=$(arm-linux-gnueabihf-readelf -d "$f")
    runpath=$(sed -n 's/.*(R.*PATH).*\[\(.*\)\]/\1/p' <<<"$dynamic" |
      sed "s|\$ORIGIN|$(dirname "$(readlink -f "$f")")|g" | tr ':' ' ')
    for name in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic") ld-linux-armhf.so.3; do
      [[ -z ${seen[$name]:-} ]] || continue
      found=""
      for dir in $runpath "${dirs[@]}"; do
        if [[ -e $dir/$name ]]; then
          found=$(readlink -f "$dir/$name")
          break
        fi
      done
      if [[ -z $found ]]; then
        echo "guest: $name, needed by $f, is in none of ${dirs[*]}" >&2
        return 1
      fi
      seen[$name]=$found
      echo "$name $found"
      files+=("$found")
    done
  done
}

# guest_add_libs ROOT [SYSTEM_DIR...] < "name path" lines: the system's
# libraries (under /lib, /lib64 or /usr) keep their paths, or go to the
# root's /lib under their names when they lie in one of the SYSTEM_DIRs (the
# ARM sysroot); the build's own (the platform stand-ins) go to /lib/tramix,
# on the guest's library path.
guest_add_libs() {
  local root=$1 name path dir placed
  shift
  while read -r name path; do
    placed=""
    for dir in "$@"; do
      if [[ $path == "$dir"/* ]]; then
        cp -L "$path" "$root/lib/$name"
        placed=1
        break
      fi
    done
    [[ -z $placed ]] || continue
    case "$path" in
      "$PWD"/* | /tmp/*) cp -L "$path" "$root/lib/tramix/$name" ;;
      /lib/* | /lib64/* | /usr/*) cp -L --parents "$path" "$root/" ;;
      *) cp -L "$path" "$root/lib/tramix/$name" ;;
    esac
  done
}

# ---- the verdict ----

# guest_verdict NAME LOG QEMU_STATUS ELAPSED LIMIT: reads the guest's console
# log. Fails on a time-out, a missing or non-zero result, and on a kernel
# BUG, WARNING or Oops anywhere in the guest's log.
guest_verdict() {
  local name=$1 log=$2 qemu_status=$3 elapsed=$4 limit=$5 result faults
  result=$(grep -a -o 'KTEST result status=[0-9]* at [0-9.]*s' "$log" | tail -1 || true)
  faults=$(grep -a -E 'BUG:|kernel BUG|WARNING:|Oops|Internal error:|Kernel panic' "$log" || true)
  if ((qemu_status == 124)); then
    echo "$name: FAILED, the guest did not finish within ${limit}s (console in $log)"
    return 1
  fi
  if [[ -n "$faults" ]]; then
    echo "$name: FAILED, the kernel reported a fault (console in $log):"
    echo "$faults"
    return 1
  fi
  if [[ "$result" != "KTEST result status=0 "* ]]; then
    echo "$name: FAILED (${result:-no result from the guest}; console in $log)"
    return 1
  fi
  echo "$name: passed; boot to result ${result##* at } in the guest, ${elapsed}s on the host"
}

# ---- the 32-bit ARM guest ----

# Debian's armmp kernel, fetched and unpacked (never installed: installing the
# armhf headers would remove the host's compilers, and the image would add a
# kernel to the host's /boot). arm_guest_kernel DIR sets:
#   ARM_KVER      release, e.g. 6.1.0-58-armmp
#   ARM_VMLINUZ   the kernel image
#   ARM_HEADERS   the headers' build directory (its Makefile pointed at the
#                 unpacked common part)
#   ARM_MODULES   the image's module tree (lib/modules/RELEASE/kernel)
#   ARM_BUSYBOX   busybox-static for armhf
# The version is the one the registry's linux-image-armmp depends on; the
# image, the headers and kbuild are taken at the same package version.
arm_guest_kernel() {
  local dir=$1 abi version series unpacked
  abi=$(apt-cache depends linux-image-armmp:armhf 2>/dev/null |
    sed -n 's/.*Depends: linux-image-\(.*\)-armmp:armhf$/\1/p' | head -1)
  if [[ -z "$abi" ]]; then
    echo "arm guest: the registry offers no linux-image-armmp:armhf (is the armhf architecture" \
      "added and apt-get update run? tools/install-deps.sh does both)" >&2
    return 1
  fi
  version=$(apt-cache show "linux-image-$abi-armmp:armhf" | sed -n 's/^Version: //p' |
    sort -V | tail -1)
  series=$(echo "$abi" | cut -d. -f1-2)
  unpacked=$dir/$abi-$version
  ARM_KVER=$abi-armmp
  ARM_VMLINUZ=$unpacked/boot/vmlinuz-$ARM_KVER
  ARM_HEADERS=$unpacked/usr/src/linux-headers-$ARM_KVER
  ARM_MODULES=$unpacked/lib/modules/$ARM_KVER/kernel
  ARM_BUSYBOX=$unpacked/bin/busybox
  if [[ ! -e "$unpacked/.unpacked" ]]; then
    echo "arm guest: fetching Debian's $ARM_KVER ($version) and busybox-static:armhf"
    rm -rf "$dir/debs" "$unpacked"
    mkdir -p "$dir/debs" "$unpacked"
    # apt's download user cannot write here as root; that warning is noise.
    (cd "$dir/debs" && apt-get download -q "linux-image-$ARM_KVER:armhf=$version" \
      "linux-headers-$ARM_KVER:armhf=$version" "linux-headers-$abi-common=$version" \
      "linux-kbuild-$series=$version" busybox-static:armhf 2>&1 |
      { grep -v '^W: Download is performed unsandboxed' || true; })
    local deb
    for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$unpacked"; done
    # The headers include their common part by its installed path.
    sed -i "s|^include /usr/src/|include $(readlink -f "$unpacked")/usr/src/|" "$ARM_HEADERS/Makefile"
    touch "$unpacked/.unpacked"
  fi
  [[ -e "$ARM_VMLINUZ" && -e "$ARM_HEADERS/Makefile" && -x "$ARM_BUSYBOX" ]]
}

# arm_guest_module OUT: peers/kmodule-kernel built for the ARM kernel in OUT
# (a copy of its sources), with Debian's cross compiler, the kernel's own.
arm_guest_module() {
  local out=$1
  rm -rf "$out"
  mkdir -p "$out"
  cp peers/kmodule-kernel/{*.c,*.h,Kbuild} kchannel/modulus/kchannel_modulus.h "$out/"
  make -s -C "$ARM_HEADERS" M="$(readlink -f "$out")" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- \
    modules
}

# The ARM sysroot's library directories, searched after the build's lib/:
# the cross compiler's C and C++ runtimes, then Debian's armhf libraries
# (libcrypto.so.3 of libssl3:armhf).
ARM_SYSTEM_LIB_DIRS=(/usr/arm-linux-gnueabihf/lib /usr/lib/arm-linux-gnueabihf)

# arm_guest_add_programs ROOT BUILD FILE...: the ARM programs' libraries into
# the root (the programs themselves are copied by the caller).
arm_guest_add_programs() {
  local root=$1 build=$2
  shift 2
  guest_libs_arm "$build/lib" "${ARM_SYSTEM_LIB_DIRS[@]}" -- "$@" >"$root/.libs" || return 1
  guest_add_libs "$root" "${ARM_SYSTEM_LIB_DIRS[@]}" <"$root/.libs"
  rm -f "$root/.libs"
}

# arm_guest_add_device ROOT BUILD: the simulated device (tools/atconsole) and
# every program and library it lays out in its sandbox, at their build paths
# (compiled into atconsole, listed in device-files.txt beside it); the
# guest's init starts it on /dev/hvc0.
arm_guest_add_device() {
  local root=$1 build=$2 f files=()
  mapfile -t files <"$build/tools/atconsole/device-files.txt"
  mkdir -p "$root/device"
  cp "$build/tools/atconsole/atconsole" "$root/device/atconsole"
  for f in "${files[@]}"; do
    [[ -n "$f" ]] && cp --parents "$f" "$root/"
  done
  arm_guest_add_programs "$root" "$build" "$build/tools/atconsole/atconsole" "${files[@]}"
  # The console port's drivers, loaded by init in this order.
  mkdir -p "$root/drivers"
  cp "$ARM_MODULES/drivers/virtio/virtio_mmio.ko" "$root/drivers/1-virtio_mmio.ko"
  cp "$ARM_MODULES/drivers/char/virtio_console.ko" "$root/drivers/2-virtio_console.ko"
}

# arm_guest_boot INITRAMFS LOG ERR: boots the guest in the background on one
# CPU (-smp 2 is slower under TCG), console on standard input and output
# (written to LOG, where qemu also prints the host pseudo-terminal it joined
# the console port to), qemu's own errors in ERR. Sets ARM_GUEST_PID and ARM_GUEST_CONSOLE
# (a descriptor that writes to the guest's console). Standard input is a
# FIFO held open here: a terminal would stop qemu under job control. qemu
# runs in a session of its own, so that Ctrl-C in the caller's terminal (which
# qemu would take as a request to quit) reaches only the caller, which stops
# the device and the guest in order.
arm_guest_boot() {
  local initramfs=$1 log=$2 err=$3 fifo
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/arm-guest-console.XXXXXX")
  mkfifo "$fifo"
  exec {ARM_GUEST_CONSOLE}<>"$fifo"
  rm -f "$fifo"
  : >"$log"  # there for a reader at once
  setsid qemu-system-arm -M virt -cpu cortex-a15 -smp 1 -m 512 -display none -monitor none \
    -no-reboot -nic none -kernel "$ARM_VMLINUZ" -initrd "$initramfs" \
    -append "console=ttyAMA0 rdinit=/init quiet panic=-1 oops=panic" \
    -serial stdio -device virtio-serial-device -chardev pty,id=atline \
    -device virtconsole,chardev=atline <&"$ARM_GUEST_CONSOLE" >"$log" 2>"$err" &
  ARM_GUEST_PID=$!
}

# arm_guest_wait PATTERN FILE: waits until a line of FILE matches PATTERN
# (0), the guest has ended (1) or the outer limit ARM_GUEST_DEADLINE (a value
# of $SECONDS) has passed (2: a hung guest, stopped here).
arm_guest_wait() {
  while ! grep -a -q -E "$1" "$2" 2>/dev/null; do
    kill -0 "$ARM_GUEST_PID" 2>/dev/null || return 1
    if ((SECONDS > ARM_GUEST_DEADLINE)); then
      kill "$ARM_GUEST_PID" 2>/dev/null
      return 2
    fi
    sleep 0.2
  done
}

# arm_guest_end: waits for the guest to power off, up to the outer limit
# (then stops it); returns qemu's status, 124 after a time-out.
arm_guest_end() {
  while kill -0 "$ARM_GUEST_PID" 2>/dev/null; do
    if ((SECONDS > ARM_GUEST_DEADLINE)); then
      kill "$ARM_GUEST_PID" 2>/dev/null
      wait "$ARM_GUEST_PID" 2>/dev/null
      return 124
    fi
    sleep 0.2
  done
  wait "$ARM_GUEST_PID"
}

# arm_guest_line LOG: the host pseudo-terminal joined to the console port.
arm_guest_line() {
  sed -n 's|.*char device redirected to \(/dev/pts/[0-9]*\) (label atline).*|\1|p' "$1" | head -1
}
