#!/usr/bin/env bash
# Starts the simulated device behind its serial line (atconsole --serial) and
# runs one real client on the line: chat (ppp) or python-serial.
#
#   run_serial_client.sh ATCONSOLE chat|python
set -euo pipefail
atconsole=$1
client=$2
here=$(cd "$(dirname "$0")" && pwd)

out=$(mktemp)
"${atconsole}" --serial >"${out}" 2>&1 &
device=$!
finish() {
  kill -TERM "${device}" 2>/dev/null || true
  wait "${device}" || true
  rm -f "${out}"
}
trap finish EXIT

# The device prints its line once the daemon is connected.
line=
while [[ -z ${line} ]]; do
  if ! kill -0 "${device}" 2>/dev/null; then
    cat "${out}"
    exit 1
  fi
  sleep 0.05
  line=$(sed -n 's/^serial line: //p' "${out}")
done
pid=$(sed -n 's/.*tramix pid \([0-9]*\).*/\1/p' "${out}")
echo "line ${line}, tramix pid ${pid}"

case ${client} in
  chat)
    bash "${here}/chat_client.sh" "${line}"
    ;;
  python)
    # Debian's python3, where python3-serial installs.
    /usr/bin/python3 "${here}/serial_client.py" "${line}" "${pid}"
    ;;
  *)
    echo "unknown client ${client}" >&2
    exit 2
    ;;
esac
