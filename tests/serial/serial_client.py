#!/usr/bin/env python3
"""A python-serial client on the simulated device's serial line.

  serial_client.py LINE [TRAMIX_PID]

Each exchange reads exactly the bytes expected on the line (the front's echo
of what was typed, then the daemon's sends as they are), so a byte changed,
lost or added shows as a difference. The line is closed and opened again in
between while the daemon keeps running. TRAMIX_PID, when the daemon runs on
this host, is checked to be alive between the exchanges (the ARM guest checks
its own daemon).
"""
import os
import sys

import serial

# Guards against a hang; the exchanges wait on the bytes themselves.
READ_GUARD_SECONDS = 30

APP = b": handled by the service application\r\n"


def exchange(port, typed, expected):
    port.write(typed)
    got = port.read(len(expected))
    if got != expected:
        sys.exit(f"typed {typed!r}\n  expected {expected!r}\n  got      {got!r}")


def main():
    line = sys.argv[1]
    pid = int(sys.argv[2]) if len(sys.argv) > 2 else None

    def still_running():
        if pid is not None:
            os.kill(pid, 0)

    with serial.Serial(line, 115200, timeout=READ_GUARD_SECONDS) as port:
        # A forwarded command: the service application's answer (the first
        # forward also starts the application).
        exchange(port, b"AT+CTSA=1\r", b"AT+CTSA=1\r\n" + b"\r\nAT+CTSA=1" + APP + b"\r\nOK\r\n")

    # Closed and opened again: the same daemon answers.
    still_running()
    with serial.Serial(line, 115200, timeout=READ_GUARD_SECONDS) as port:
        # A typing mistake taken back with DEL, and a bare line feed.
        exchange(port, b"AT+GMX\x7fM\n", b"AT+GMX\b \bM\r\n" + b"AT+GMM\rSM-T100\r\nOK\r\n")
        # CR LF line end: one command.
        exchange(port, b"AT+NOPE\r\n", b"AT+NOPE\r\n" + b"NA")
        # Control and high bytes pass both ways unchanged.
        odd = b"\x01\x02\x11\x13\x1b\x80\xfe\xff"
        exchange(port, b"AT+CSS=" + odd + b"\r", b"AT+CSS=" + odd + b"\r\n" + b"\r\nAT+CSS=" + odd + APP
                 + b"\r\nOK\r\n")
        exchange(port, b"ATZ\r", b"ATZ\r\n" + b"\r\nOK\r\n")
    still_running()
    print("serial client: every exchange as expected")


if __name__ == "__main__":
    main()
