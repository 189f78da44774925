#!/usr/bin/env bash
# Prints the stripped size in bytes of each ARM deliverable of a build tree
# (default build/arm). The build tree's files are left as they are: each is
# stripped into a temporary copy.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/arm}
strip=${STRIP:-arm-linux-gnueabihf-strip}
deliverables=(tramix libkbridge.2.5.so libkbridge.1.so libovreloem.so libpixdump.so)

if [[ ! -d "$build" ]]; then
  echo "arm-sizes: no build tree at $build" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '%-20s %10s\n' deliverable bytes
for name in "${deliverables[@]}"; do
  file=$(find "$build" -name "$name" -type f -not -path '*/CMakeFiles/*' -print -quit)
  if [[ -z "$file" ]]; then
    printf '%-20s %10s\n' "$name" "not built"
    continue
  fi
  "$strip" --strip-all -o "$scratch/$name" "$file"
  printf '%-20s %10d\n' "$name" "$(stat -c %s "$scratch/$name")"
done
