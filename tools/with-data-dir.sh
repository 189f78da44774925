#!/usr/bin/env bash
# Runs a program where /data is a folder of the caller's own:
#
#   with-data-dir.sh WORK PROGRAM [ARG]...
#
# In a private mount namespace, a new root (a tmpfs mounted on WORK/root)
# gets recursive binds of the host's system folders and of the folders that
# hold WORK and the working directory; its /data is WORK/data and its /mnt is
# empty. The program runs chrooted there with the caller's working directory,
# environment and umask. Nothing is mounted in the host's own namespace, and
# the host's /data (which need not exist) is never touched. Needs root.
set -euo pipefail

if [[ ${WITH_DATA_DIR_INSIDE-} != 1 ]]; then
  exec env WITH_DATA_DIR_INSIDE=1 unshare --mount --propagation private -- "$0" "$@"
fi
unset WITH_DATA_DIR_INSIDE

if (($# < 2)); then
  echo "usage: with-data-dir.sh WORK PROGRAM [ARG]..." >&2
  exit 2
fi
mkdir -p "$1"
work=$(realpath "$1")
shift
root=$work/root
mkdir -p "$root" "$work/data"
mount -t tmpfs -o mode=0755 newroot "$root"
# Binds of a folder above the new root must not copy the new root into itself.
mount --make-unbindable "$root"

top() {
  local p=${1#/}
  echo "${p%%/*}"
}
names=(bin sbin lib lib32 lib64 libx32 usr etc dev proc sys tmp var run opt home root)
names+=("$(top "$work")" "$(top "$PWD")")
for name in "${names[@]}"; do
  case $name in data | mnt | '') continue ;; esac
  [[ -e $root/$name || -L $root/$name ]] && continue
  if [[ -L /$name ]]; then
    cp -P "/$name" "$root/$name"
  elif [[ -d /$name ]]; then
    mkdir "$root/$name"
    mount --rbind "/$name" "$root/$name"
  fi
done
mkdir "$root/data" "$root/mnt"
mount --bind "$work/data" "$root/data"

exec chroot "$root" env -C "$PWD" "$@"
