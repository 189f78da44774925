#!/usr/bin/env bash
# Runs one command many times, several at once, and counts the failures: for
# faults that show only now and then, or only on a loaded machine.
#
#   tools/repeat.sh [-n RUNS] [-j AT_ONCE] [-o DIR] [-q] -- COMMAND [ARG...]
#
# RUNS (default 100) runs of COMMAND, AT_ONCE (default 2) of them running at
# any time. Each run's standard output and error go to DIR/run-<i>.log
# (DIR defaults to a new /tmp/repeat-XXXXXX); the log of a run that passes is
# removed, the log of a failed one is kept and ends with its exit status and
# its time. A run sees its number in REPEAT_INDEX (1..RUNS). At the end one
# line gives the runs and the failures; the status is 0 when none failed,
# 1 otherwise, 2 for bad arguments. -q: no line per failure as it happens.
#
# Example, the ARM channel tests three at once:
#   tools/repeat.sh -n 500 -j 3 -- build/arm/tests/kchannel/kchannel_tests_616
# (through the emulator: qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/lib PROGRAM)
set -uo pipefail

usage() {
  echo "usage: $0 [-n RUNS] [-j AT_ONCE] [-o DIR] [-q] -- COMMAND [ARG...]" >&2
  exit 2
}

positive() {
  [[ "$1" =~ ^[1-9][0-9]{0,6}$ ]]
}

runs=100
jobs=2
dir=
quiet=0
while (($#)); do
  case "$1" in
    -n)
      (($# >= 2)) && positive "$2" || usage
      runs=$2
      shift 2
      ;;
    -j)
      (($# >= 2)) && positive "$2" || usage
      jobs=$2
      shift 2
      ;;
    -o)
      (($# >= 2)) || usage
      dir=$2
      shift 2
      ;;
    -q)
      quiet=1
      shift
      ;;
    --)
      shift
      break
      ;;
    *) usage ;;
  esac
done
(($#)) || usage

if [[ -z "$dir" ]]; then
  dir=$(mktemp -d /tmp/repeat-XXXXXX) || exit 2
else
  mkdir -p "$dir" || exit 2
fi

# One run: its log is kept only when it fails. The result is a file of its
# own, so that the parent counts after every run has ended.
one() {
  local i=$1 log="$dir/run-$1.log" start end status
  shift
  start=$(date +%s%N)
  REPEAT_INDEX=$i "$@" >"$log" 2>&1 </dev/null
  status=$?
  end=$(date +%s%N)
  if ((status == 0)); then
    rm -f "$log"
    return 0
  fi
  local ms=$(((end - start) / 1000000))
  printf '\n[repeat] run %d: exit status %d after %d.%03d s\n' "$i" "$status" \
    $((ms / 1000)) $((ms % 1000)) >>"$log"
  ((quiet)) || echo "[repeat] run $i failed (status $status): $log" >&2
  : >"$dir/failed-$i"
  return 1
}

# Every run is a job with a process group of its own (job control on), so
# that an interrupted loop stops each run's whole group, and nothing else.
set -m
stop() {
  trap - INT TERM
  local pid
  for pid in $(jobs -p); do
    kill -TERM -- "-$pid" 2>/dev/null
  done
  wait
  echo "[repeat] interrupted; logs in $dir" >&2
  exit 130
}
trap stop INT TERM

for ((i = 1; i <= runs; ++i)); do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n
  done
  one "$i" "$@" &
done
wait

failed=$(find "$dir" -maxdepth 1 -name 'failed-*' | wc -l)
rm -f "$dir"/failed-*
if ((failed == 0)); then
  echo "[repeat] $runs runs, $jobs at once: 0 failed"
  rmdir "$dir" 2>/dev/null
  exit 0
fi
echo "[repeat] $runs runs, $jobs at once: $failed failed (logs in $dir)"
exit 1
