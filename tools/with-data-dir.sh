#!/usr/bin/env bash
# Runs a program where /data is a folder of the caller's own:
#
#   with-data-dir.sh [--bind DIR]... WORK PROGRAM [ARG]...
#
# In a private mount namespace, a new root (a tmpfs mounted on WORK/root)
# gets recursive binds of every top-level folder of the host but /data and
# /mnt: its /data is WORK/data and its /mnt is empty. So the program finds
# the host's files at their own paths, wherever a build or a checkout lies.
# A folder under /mnt that the program needs (a build or checkout there) is
# named with --bind and bound at its own path; the work folder and the
# working directory are bound so by themselves. Nothing may be needed from
# under /data: the program's /data is WORK/data. The program runs chrooted
# there with the caller's working directory, environment and umask. Nothing
# is mounted in the host's own namespace, and the host's /data (which need
# not exist) is never touched. Needs root.
set -euo pipefail

if [[ ${WITH_DATA_DIR_INSIDE-} != 1 ]]; then
  exec env WITH_DATA_DIR_INSIDE=1 unshare --mount --propagation private -- "$0" "$@"
fi
unset WITH_DATA_DIR_INSIDE

usage() {
  echo "usage: with-data-dir.sh [--bind DIR]... WORK PROGRAM [ARG]..." >&2
  exit 2
}
binds=()
while [[ ${1-} == --bind ]]; do
  (($# >= 2)) || usage
  binds+=("$(realpath "$2")")
  shift 2
done
(($# >= 2)) || usage
mkdir -p "$1"
work=$(realpath "$1")
shift
binds+=("$work" "$(realpath "$PWD")")
for dir in "${binds[@]}"; do
  if [[ $dir == /data || $dir == /data/* ]]; then
    echo "with-data-dir.sh: $dir lies under /data, which the program sees as WORK/data" >&2
    exit 2
  fi
done
root=$work/root
mkdir -p "$root" "$work/data"
mount -t tmpfs -o mode=0755 newroot "$root"
# Binds of a folder above the new root must not copy the new root into itself.
mount --make-unbindable "$root"

shopt -s nullglob dotglob
for host in /*; do
  name=${host#/}
  case $name in data | mnt) continue ;; esac
  if [[ -L $host ]]; then
    cp -P "$host" "$root/$name"
  elif [[ -d $host ]]; then
    mkdir "$root/$name"
    mount --rbind "$host" "$root/$name"
  fi
done
mkdir "$root/data" "$root/mnt"
mount --bind "$work/data" "$root/data"
# What the program needs from under /mnt, at its own path.
for dir in "${binds[@]}"; do
  if [[ $dir == /mnt/* && -d $dir ]]; then
    mkdir -p "$root$dir"
    mount --rbind "$dir" "$root$dir"
  fi
done

exec chroot "$root" env -C "$PWD" "$@"
