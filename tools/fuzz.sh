#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer and coverage over the product code) in
# build/fuzz, replays every kept regression input, then runs each target
# over its seed corpus for SECONDS (default 20) and prints executions per
# second and coverage. A crash input lands in build/fuzz/crashes/<target>/;
# keep it in tests/fuzz/regressions/<target>/ once the fault is mended.
#   tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true

build=build/fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
if [[ ! -f "${build}/build.ninja" ]]; then
  cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DTRAMIX_WERROR=OFF >/dev/null
fi
cmake --build "${build}" -j "$(nproc)" --target fuzz_targets

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cd tests/fuzz/seeds && ls)
fi

export ANDROID_LOG_FILE=/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
printf '%-24s %10s %8s %8s %10s\n' target runs exec/s cov ft
for t in "${targets[@]}"; do
  bin="${build}/tests/fuzz/fuzz_${t}"
  corpus="${build}/corpus/${t}"
  crashes="${build}/crashes/${t}"
  mkdir -p "${corpus}" "${crashes}"
  # The kept crash inputs first: each must now run clean.
  if compgen -G "tests/fuzz/regressions/${t}/*" >/dev/null; then
    if ! "${bin}" tests/fuzz/regressions/"${t}"/* >"${build}/${t}.regressions.log" 2>&1; then
      echo "${t}: a kept regression input fails (${build}/${t}.regressions.log)"
      status=1
    fi
  fi
  log="${build}/${t}.log"
  if ! "${bin}" -max_total_time="${seconds}" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="${crashes}/" "${corpus}" "tests/fuzz/seeds/${t}" >"${log}" 2>&1; then
    echo "${t}: FAILED, see ${log} and ${crashes}/"
    status=1
    continue
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "${log}")
  secs=$(awk '/stat::total_run_time/ {print $2}' "${log}" 2>/dev/null || true)
  line=$(grep -E '^#[0-9]+' "${log}" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"${line}")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"${line}")
  eps=$(sed -n 's/.* exec\/s: \([0-9]*\).*/\1/p' <<<"${line}")
  printf '%-24s %10s %8s %8s %10s\n' "${t}" "${runs}" "${eps}" "${cov}" "${ft}"
done
exit "${status}"
