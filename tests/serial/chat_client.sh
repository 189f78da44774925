#!/usr/bin/env bash
# chat (ppp) on a serial line of the simulated device: AT+GMM answered with
# the model and OK, then an unknown command with NA. The line is the host's
# (atconsole --serial) or the ARM guest's console port joined to the host.
#
#   chat_client.sh LINE
set -euo pipefail
line=$1

# -t: a guard against a hang. '\c' sends nothing between two expects.
chat -t 20 -V '' AT+GMM SM-T100 '\c' OK AT+NOPE NA <"${line}" >"${line}"
echo
echo "chat: AT+GMM answered with the model and OK, an unknown command with NA"
