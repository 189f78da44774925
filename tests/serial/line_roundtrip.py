#!/usr/bin/env python3
"""AT round trips over a serial line of the simulated device, beside the same
line's bare echo.

  line_roundtrip.py LINE ROUNDS

The bare echo is an empty line ("\\r"): the serial front echoes "\\r\\n" and
sends nothing to the daemon, so it crosses exactly the line and the front.
Then an NA command, an internal one and a forwarded one (through the service
application), each from writing the command to reading the last byte of its
reply. Rounds are interleaved; every reply must be the expected bytes. Prints
one line per measure:

  SERIAL name median_us p99_us x_echo
"""
import statistics
import sys
import time

import serial

# Guards against a hang; each exchange waits on its own bytes.
READ_GUARD_SECONDS = 30

APP = b": handled by the service application\r\n"
CASES = [
    ("echo", b"\r", b"\r\n"),
    ("na", b"AT+NOPE\r", b"AT+NOPE\r\n" + b"NA"),
    ("internal", b"AT+GMM\r", b"AT+GMM\r\n" + b"AT+GMM\rSM-T100\r\nOK\r\n"),
    ("forwarded", b"AT+CTSA=1\r", b"AT+CTSA=1\r\n" + b"\r\nAT+CTSA=1" + APP + b"\r\nOK\r\n"),
]


def exchange(port, typed, expected):
    start = time.perf_counter_ns()
    port.write(typed)
    got = port.read(len(expected))
    took = (time.perf_counter_ns() - start) / 1000.0
    if got != expected:
        sys.exit(f"typed {typed!r}\n  expected {expected!r}\n  got      {got!r}")
    return took


def main():
    line, rounds = sys.argv[1], int(sys.argv[2])
    times = {name: [] for name, _, _ in CASES}
    with serial.Serial(line, 115200, timeout=READ_GUARD_SECONDS) as port:
        for _, typed, expected in CASES:  # one unmeasured round
            exchange(port, typed, expected)
        for _ in range(rounds):
            for name, typed, expected in CASES:
                times[name].append(exchange(port, typed, expected))
    echo = statistics.median(times["echo"])
    for name, _, _ in CASES:
        t = sorted(times[name])
        median = statistics.median(t)
        p99 = t[min(len(t) - 1, int(len(t) * 0.99))]
        print(f"SERIAL {name} {median:.0f} {p99:.0f} {median / echo:.1f}")


if __name__ == "__main__":
    main()
