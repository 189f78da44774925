#!/usr/bin/env bash
# Builds the kernel channel's tests under ThreadSanitizer and runs the ones
# with threads in them: the concurrency test (one receiving thread beside
# sending threads, and a re-initialisation beside them), and the channel and
# transport tests, whose stand-in answers from threads of its own, and the
# redirector's wait for the stand-in to handle each message.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/tsan-kchannel
jobs=$(nproc)
rm -rf "${dir}"
cmake -S . -B "${dir}" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
cmake --build "${dir}" -j "${jobs}" --target kchannel_concurrency_test kchannel_tests_1416

# ThreadSanitizer of this toolchain cannot map its shadow memory under the
# kernel's full address randomisation: there the tests run with it turned off.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
run=()
if (($(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0) > 28)); then
  run=(setarch "$(uname -m)" -R)
fi
"${run[@]}" ctest --test-dir "${dir}" -L kchannel \
  -R '^(Concurrency|Channel|Transport|StandinProgram|Redirector)\.' -E NOT_BUILT --output-on-failure -j "${jobs}" --timeout 600
