#!/usr/bin/env bash
# clang-tidy over the product code, with the settings in .clang-tidy (every
# finding is an error). Takes the compile commands of a configured build.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
mapfile -t sources < <(git ls-files 'daemon/*.cpp' 'platform/*.cpp' 'kchannel/*.cpp' 'bridge/*.cpp' \
  'oemhook/*.cpp' 'capture/*.cpp' 'peers/router/*.cpp' 'tools/sandbox/*.cpp')
echo "clang-tidy: ${#sources[@]} files"
report=$(mktemp)
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$report" 2>&1
status=$?
grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' "$report"
rm -f "$report"
if ((status != 0)); then
  echo "clang-tidy: findings above"
  exit 1
fi
echo "clang-tidy: clean"
