#!/usr/bin/env bash
# The lint gate: every C++ file of the repository must match .clang-format,
# and clang-tidy (with .clang-tidy, every finding an error) must be clean
# over the product code, the platform and peer stand-ins and the tools.
# Takes the compile commands of a configured build (default build/host).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}

if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "lint: no compile_commands.json in $build (configure that build first)" >&2
  exit 1
fi

# Lists the tracked files matching the patterns; an empty list is an error,
# so a wrong pattern cannot turn the gate into a silent pass.
tracked() {
  local -n out=$1
  shift
  mapfile -t out < <(git ls-files -- "$@")
  if ((${#out[@]} == 0)); then
    echo "lint: no files match $*" >&2
    exit 1
  fi
}

tracked all_cpp '*.cpp' '*.h'
echo "clang-format: ${#all_cpp[@]} files"
if ! clang-format --dry-run --Werror "${all_cpp[@]}"; then
  echo "clang-format: the files above differ from .clang-format (clang-format -i FILE)"
  exit 1
fi
echo "clang-format: clean"

tracked sources 'daemon/*.cpp' 'platform/*.cpp' 'kchannel/*.cpp' 'bridge/*.cpp' \
  'oemhook/*.cpp' 'capture/*.cpp' 'peers/*.cpp' 'tools/*.cpp'
echo "clang-tidy: ${#sources[@]} files"
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet \
  >"$report" 2>&1 || status=$?
grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' \
  "$report" || true
if ((status != 0)); then
  echo "clang-tidy: findings above"
  exit 1
fi
echo "clang-tidy: clean"
