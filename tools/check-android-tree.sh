#!/usr/bin/env bash
# Checks the files that put the components into a device's source tree (the
# Android.bp files and daemon/tramix.rc) against the CMake build; see
# docs/android-tree.md. One stage of tools/run-tests.sh.
#
#   bash tools/check-android-tree.sh [WORK]     (default build/android-tree)
#
#  0. The cases of tools/android_tree.py itself (tests/android-tree).
#  1. bpfmt parses every Android.bp and finds it in canonical format.
#  2. CMake configures a fresh build folder (no build) with a file API query.
#  3. tools/android_tree.py check: the layout, every path named, the flag
#     rules of the platform's build, each module's sources, static libraries,
#     definitions and flags against its CMake target, shared_libs against the
#     NEEDED list, the version scripts against the export lists, and the
#     program path that tramix.rc starts.
#  4. tools/android_tree.py compile: every product source for 32-bit ARM with
#     -Werror against Debian's real <android/log.h>.
#  5. tools/android_tree.py smoke: mini-soong builds the modules for armhf; the
#     JNI libraries export exactly their lists.
#  6. Self-test on a copy: a source dropped from a CMake target, and a library
#     dropped from a module's shared_libs, each fail step 3.
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build/android-tree}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
started=$SECONDS

# step <name>: prints how long the previous step took, then the name.
step_name=""
step() {
  if [[ -n $step_name ]]; then
    echo "    (${step_name}: $((SECONDS - step_started)) s)"
  fi
  step_name=$1
  step_started=$SECONDS
  if [[ $1 != done ]]; then
    echo "--- $1"
  fi
}

for tool in bpfmt mini-soong arm-linux-gnueabihf-g++ make dpkg-architecture; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-android-tree: $tool is missing (bash tools/install-deps.sh)" >&2
    exit 1
  fi
done
if [[ ! -f /usr/include/android/android/log.h ]]; then
  echo "check-android-tree: Debian's android/log.h is missing (android-liblog-dev)" >&2
  exit 1
fi

step "the helper's own cases"
if ! cases=$(python3 -m unittest discover -s tests/android-tree 2>&1); then
  echo "$cases"
  exit 1
fi
tail -n 3 <<<"$cases"

# Every Android.bp of the tree, tracked or new (build folders are ignored).
mapfile -t blueprints < <(git ls-files -co --exclude-standard -- 'Android.bp' '*/Android.bp')

step "bpfmt: ${#blueprints[@]} files"
unformatted=$(bpfmt -l "${blueprints[@]}") || {
  echo "bpfmt cannot parse the files above"
  exit 1
}
if [[ -n $unformatted ]]; then
  echo "not in bpfmt's format (bpfmt -w FILE):"
  echo "$unformatted"
  bpfmt -d $unformatted
  exit 1
fi
echo "bpfmt: every file parses and is formatted"

# A configured CMake build folder with the file API's code model.
configure() {
  local source=$1 build=$2
  mkdir -p "$build/.cmake/api/v1/query"
  touch "$build/.cmake/api/v1/query/codemodel-v2"
  if ! cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.log" 2>&1; then
    cat "$build.log"
    echo "check-android-tree: CMake could not configure $source"
    exit 1
  fi
}

step "CMake (configure only)"
configure . "$work/cmake"

step "Android.bp against CMake"
python3 tools/android_tree.py check "$work/cmake"

step "compile for the target against the real <android/log.h>"
python3 tools/android_tree.py compile "$work/cmake" "$work/compile"

step "mini-soong smoke build (armhf)"
python3 tools/android_tree.py smoke "$work/cmake" "$work/smoke"

# The two faults the check exists for, made on a copy of the tree; each must
# fail it, with its own message.
step "self-test: the check fails on a dropped source and a dropped library"
copy=$work/break/tree
mkdir -p "$copy"
git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$copy"

# break_file <file> <sed expression>: the file of the copy, changed.
break_file() {
  local file=$1 expression=$2
  cp "$copy/$file" "$copy/$file.orig"
  sed -i -e "$expression" "$copy/$file"
  if cmp -s "$copy/$file" "$copy/$file.orig"; then
    echo "self-test: '$expression' no longer changes $file; choose another break"
    exit 1
  fi
}

# expect_fault <cmake build> <text>: the copy's check fails and says text.
expect_fault() {
  local build=$1 text=$2 output
  if output=$(python3 "$copy/tools/android_tree.py" check "$build" 2>&1); then
    echo "$output"
    echo "self-test: the check passed on the broken copy"
    exit 1
  fi
  if ! grep -qF -- "$text" <<<"$output"; then
    echo "$output"
    echo "self-test: the check failed without saying '$text'"
    exit 1
  fi
  grep -F -- "$text" <<<"$output"
}

# The launcher's source dropped from the daemon core's CMake target.
break_file daemon/core/CMakeLists.txt 's/ launcher\.cpp\b//'
configure "$copy" "$work/break/cmake"
expect_fault "$work/break/cmake" "source: daemon/core/launcher.cpp is in Android.bp, not in CMake"
mv "$copy/daemon/core/CMakeLists.txt.orig" "$copy/daemon/core/CMakeLists.txt"

# libcutils (property_get) dropped from the daemon's shared_libs.
break_file daemon/Android.bp '/"libcutils",/d'
expect_fault "$work/cmake" "NEEDED libcutils.so is not covered by shared_libs"
echo "self-test: both breaks fail the check"

step done
echo "check-android-tree: passed in $((SECONDS - started)) s"
