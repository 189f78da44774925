#!/usr/bin/env bash
# Runs every benchmark and prints one markdown table per area: the key
# agreement and the handshake beside OpenSSL (x86_64, the ARM build under
# qemu-arm, and against the real kernel module in the kernel tests' guest and
# in the 32-bit ARM guest when their packages are there), AT round trips over
# the ARM guest's serial line, the AT round trips beside a bare echo, the
# daemon soak, the Google Benchmark detail of the channel, and the stripped
# ARM sizes.
# Needs root (the device sandbox). docs/performance.md explains the columns.
#
#   tools/bench.sh [HOST_BUILD_DIR] [ARM_BUILD_DIR]   (default build/host, build/arm)
#
# The ARM tree is configured when missing; only what the benchmark and the
# size list need is built in it. BENCH_QUICK=1 runs short rounds.
set -euo pipefail
cd "$(dirname "$0")/.."

host=${1:-build/host}
arm=${2:-build/arm}
quick=${BENCH_QUICK:-0}
rounds=200 arm_rounds=30 at_rounds=2000 soak=(100000 500 5)
if [[ "$quick" == 1 ]]; then
  rounds=50 arm_rounds=10 at_rounds=300 soak=(5000 20 1)
fi

if [[ ! -f "$host/CMakeCache.txt" ]]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host" -j2 --target kchannel_handshake_ratio kchannel_bench at_roundtrip_bench \
  daemon_soak >/dev/null

qemu=$(command -v qemu-arm || true)
if [[ -n "$qemu" ]]; then
  if [[ ! -f "$arm/CMakeCache.txt" ]]; then
    cmake -S . -B "$arm" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armv7a-thumb2.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$arm" -j2 --target kchannel_handshake_ratio tramix kbridge_25 kbridge_1 ovreloem \
    pixdump >/dev/null
fi

# "name value" lines of the handshake program, as bash associative arrays:
# threads on any CPU, then all on one CPU (the "_one" keys).
declare -A x86 armv7
ratio_x86() { "$host/tests/kchannel/kchannel_handshake_ratio" "$@"; }
ratio_arm() {
  "$qemu" -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/lib \
    "$arm/tests/kchannel/kchannel_handshake_ratio" "$@"
}
while read -r k v; do x86[$k]=$v; done < <(ratio_x86 "$rounds" 3 any)
while read -r k v; do x86[${k}_one]=$v; done < <(ratio_x86 "$rounds" 0 one)
if [[ -n "$qemu" ]]; then
  while read -r k v; do armv7[$k]=$v; done < <(ratio_arm "$arm_rounds" 1 any)
  while read -r k v; do armv7[${k}_one]=$v; done < <(ratio_arm "$arm_rounds" 0 one)
fi
# Against the real kernel module: the guest of the kernel tests runs the same
# program in its "kernel" mode and prints its lines as "KBENCH name value".
declare -A guest
if bash tools/run-kernel-tests.sh "$host" >/dev/null 2>&1; then
  while read -r _ k v; do guest[$k]=$v; done < <(grep -a -o 'KBENCH [a-z_]* [0-9.]*' \
    build/kernel/console.log)
fi
# The same in the 32-bit ARM guest (tools/run-arm-guest-tests.sh), which also
# measures AT round trips over its serial line from the host ("SERIAL" lines).
declare -A armguest
if [[ -n "$qemu" ]] && bash tools/run-arm-guest-tests.sh "$arm" >/dev/null 2>&1; then
  while read -r _ k v; do armguest[$k]=$v; done < <(grep -a -o 'KBENCH [a-z_]* [0-9.]*' \
    build/arm-guest/console.log)
fi

echo "## Machine"
echo
echo "$(uname -m), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
  "load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"
echo
echo "## Key agreement and handshake (medians, microseconds)"
echo
printf '| %-46s | %12s | %12s | %6s |\n' measure x86_64 qemu-arm goal
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..48})" "$(printf -- '-%.0s' {1..14})" \
  "$(printf -- '-%.0s' {1..14})" "--------"
row() { printf '| %-46s | %12s | %12s | %6s |\n' "$1" "${x86[$2]:--}" "${armv7[$2]:--}" "$3"; }
row "dhe_calc (constant time)" dhe_calc_us ""
row "dhe_calc_serial (byte-serial reference)" dhe_calc_serial_us ""
row "2 x BN_mod_exp_mont_consttime" consttime_pair_us ""
row "2 x BN_mod_exp (the stand-in's, off the path)" bn_mod_exp_pair_us ""
row "comm_init handshake" handshake_us ""
row "handshake / 2 x consttime" handshake_ratio "<= 2"
row "thread hand-off round trip" handoff_rtt_us ""
row "comm_init handshake, one CPU" handshake_us_one ""
row "handshake / 2 x consttime, one CPU" handshake_ratio_one "<= 2"
row "thread hand-off round trip, one CPU" handoff_rtt_us_one ""
echo
echo "## Handshake against the real kernel module (qemu-system guests, TCG, one CPU)"
echo
printf '| %-46s | %12s | %12s |\n' measure "x86_64 guest" "ARM guest"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..48})" "$(printf -- '-%.0s' {1..14})" \
  "$(printf -- '-%.0s' {1..14})"
grow() { printf '| %-46s | %12s | %12s |\n' "$1" "${guest[$2]:--}" "${armguest[$2]:--}"; }
grow "dhe_calc (constant time)" dhe_calc_us
grow "2 x BN_mod_exp_mont_consttime" consttime_pair_us
grow "2 x BN_mod_exp" bn_mod_exp_pair_us
grow "comm_init handshake" handshake_us
grow "set-up alone (socket, bind, family lookup)" setup_us
grow "thread hand-off round trip" handoff_rtt_us
grow "wait for the module's next key pair" key_pair_wait_us
grow "handshake / 2 x consttime (goal <= 2)" handshake_ratio
if [[ -s build/arm-guest/serial.txt ]]; then
  echo
  echo "## AT round trips over the ARM guest's serial line, from the host (microseconds)"
  echo
  echo "| round trip | median | p99 | x echo |"
  echo "|------------|-------:|----:|-------:|"
  while read -r _ name median p99 ratio; do
    echo "| $name | $median | $p99 | $ratio |"
  done <build/arm-guest/serial.txt
fi
echo
echo "## AT round trips (microseconds; x echo: median over the echo's median)"
echo
"$host/tests/daemon_bench/at_roundtrip_bench" "$at_rounds" 2>/dev/null
echo
echo "## AT round trips, every process on one CPU (taskset)"
echo
taskset -c 0 \
  "$host/tests/daemon_bench/at_roundtrip_bench" "$at_rounds" 2>/dev/null
echo
echo "## Daemon soak (${soak[0]} commands, ${soak[1]} router reconnects, ${soak[2]} application restarts)"
echo
"$host/tests/daemon_bench/daemon_soak" "${soak[@]}" 2>/dev/null
echo
echo "## Channel detail (Google Benchmark, x86_64)"
echo
echo '```'
"$host/tests/kchannel/kchannel_bench" --benchmark_min_time=0.2 2>/dev/null | grep -E '^(BM_|Benchmark)'
echo '```'
if [[ -n "$qemu" ]]; then
  echo
  echo "## Stripped ARM sizes (bytes)"
  echo
  echo '```'
  bash tools/arm-sizes.sh "$arm"
  echo '```'
fi
