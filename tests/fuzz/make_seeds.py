#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (seeds/<target>/) from the
message formats. The seeds are kept in the repository; run this again only
when a format changes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    d = os.path.join(HERE, "seeds", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# AT lookup and dispatch: mode, result, text length, text, chunk.
for i, cmd in enumerate([b"AT+GMM\r", b"AT+CGMM\r", b"at+swver\r", b"\r\nAT+GSN\r",
                         b"AT+DISSTRNO=0,ab,cd,1\r", b"AT+BATGETLEVEL?\r", b"AT+UNKNOWN\r"]):
    text = b"\r\n+X:1"
    write("at_dispatch", "cmd%d" % i, bytes([1]) + u16(0) + bytes([1]) + u16(len(text)) + text + cmd)
write("at_dispatch", "result", bytes([0]) + u16(0xFFFF) + bytes([1]) + u16(0) + b"AT+FUS?\r")

# Router chunks: mode, result, text length, text, then (u16 length - 1, chunk)...
def chunks(*cs):
    out = b""
    for c in cs:
        out += u16(len(c) - 1) + c
    return out
write("router_chunks", "mixed", bytes([1]) + u16(0) + bytes([3]) + b"+OK" +
      chunks(b"AT+CTSA=1,2\r", b"AT+GMM\r", b"\r\n", b"A", b"\x81\x00\x03", b"AT+NOPE\r"))
write("router_chunks", "crlf", bytes([0]) + u16(0) + bytes([0]) +
      chunks(b"\r\nAT+CTSA\r", b"\r\n\r\nAT+GMM\r", b"AT+CALRM\x03"))

# Service relay: (u16 length - 1, chunk)...
write("service_relay", "answers", chunks(b"\r\n+CTSA:1,2", b"\r\nOK\r\n", b"\xa0\x00\x03", b"late"))
write("service_relay", "one", chunks(b"x"))

# Argument parsers: which, length cut, buffer.
for i, (which, line) in enumerate([(0, b"AT+X=  a,,b ,c"), (1, b"AT+SUDDLMOD=0,1"),
                                    (1, b"AT+SUDDLMOD=0,verylongmode"), (2, b"AT+DISSTRNO=0,ab,cd,12"),
                                    (2, b"AT+DISSTRNO=0,a;b,cd,12"), (3, b"AT+INITTEST=1,0,0"),
                                    (4, b"AT+REACTIVE=1,0,0"), (4, b"AT+REACTIVE=2,0,KEY123"),
                                    (4, b"AT+REACTIVE=2,1,KEY")]):
    write("arg_parsers", "line%d" % i, bytes([which]) + u16(1) + line)


def genl(length, mtype, pid, cmd, version=0):
    return u32(length) + u16(mtype) + u16(1) + u32(60) + u32(pid) + bytes([cmd, version]) + u16(0)


# Family lookup: port choice, pid choice, reply.
name_attr = u16(15) + u16(2) + b"OVREL_COMM\x00" + b"\x00"
id_attr = u16(6) + u16(1) + u16(33) + u16(0)
reply = genl(20 + len(name_attr) + len(id_attr), 16, 0, 1, 2) + name_attr + id_attr
write("family_lookup", "reply", bytes([0, 1]) + reply)
write("family_lookup", "error", bytes([0, 1]) + genl(36, 2, 0, 0) + u32((-22) & 0xFFFFFFFF) + bytes(12))


def message(cmd, body, pid=0):
    return genl(24 + len(body), 33, pid, cmd) + u16(len(body) + 4) + u16(cmd) + body


# Netlink receive: port choice, then (op, u16 length, message)...
def dgram(op, m):
    return bytes([op]) + u16(len(m)) + m
plain = message(11, u32(2) + b"hello\x00\x00\x00")
write("netlink_receive", "plain", bytes([0]) + dgram(16, plain) + dgram(16, message(11, u32(9999) + u32(7))))
write("netlink_receive", "secure_and_short", bytes([0]) + dgram(16, message(12, bytes(352))) +
      dgram(16 | 8, message(11, b""))[:-0 or None])
write("netlink_receive", "errors", bytes([0]) + bytes([7, 0, 104]) + dgram(16, message(13, u32(1))) +
      bytes([7, 1]))

# Secure receive: decrypt length, then (flags, type, body length, plaintext)...
write("secure_receive", "events", u16(352) + bytes([1]) + u32(6) + u16(352) + bytes(16) + b"\x01" * 336 +
      bytes([1]) + u32(7) + u16(40) + bytes(352) + bytes([0]) + u32(9) + u16(400) + bytes(352))

# Event decoder: type choice, payload flag, payload.
types = [-105, -1, 0, 1, 2, 4, 6, 7, 8, 9, 10, 9999]
def ev(t, payload, flag=1):
    return bytes([types.index(t)]) + bytes([flag]) + payload
for v in ("25", "1"):
    t = "event_decoder_" + v
    write(t, "text", ev(2, b"caf\xc3\xa9 \xe9\xf0\x9f\x98\x80" + b"B" * 500))
    e6 = bytearray(336)
    e6[14:18] = b"\x01\x02\x03\x04"
    e6[30:36] = b"text\xe9\x00"
    e6[286:290] = u32(0x1000)
    e6[290] = 7
    write(t, "event6", ev(6, bytes(e6)))
    rep = bytearray(336)
    rep[0] = 1
    rep[1] = 0x04
    rep[36] = 3
    rep[38:50] = u16(5) + bytes([2, 0]) + u16(6) + bytes([9, 0]) + u16(7) + bytes([1, 0])
    rep[78:84] = b"report"
    write(t, "report", ev(7, bytes(rep)))
    write(t, "heartbeat", ev(7, bytes([8]) + bytes(335)))
    write(t, "subtype11", ev(7, bytes([11]) + bytes(7) + b"notice\x00"))
    write(t, "textrecord", ev(10, u32(5) + b"name\xff" + bytes(251) + u32(6)))
    write(t, "version", ev(9999, u32(7)))
    write(t, "short", ev(6, b"\x01"))

# Request natives: per call a selector, then its values (see the target).
write("request_natives", "n12", bytes([2, 5, 9, 2]) + u16(5) + b"hello")
write("request_natives", "n15", bytes([3, 4, 2, 4]) + bytes([1, 2, 3, 4]))
write("request_natives", "n11", bytes([1, 2, 2, 2, 2]) + u16(3) + b"abc" + bytes([2]) + u16(2) + b"de" +
      bytes([2, 2, 1, 2]))
write("request_natives", "n6", bytes([0]) + bytes(range(1, 26)) + bytes([1, 0, 1, 0, 1, 0, 1]) +
      bytes([2]) + u16(3) + b"url" + bytes([4, 5]) + bytes([2, 3, 1, 2, 3]) + bytes([2]) + u16(2) + b"pk" +
      bytes([2, 1, 2, 2, 1, 3, 2, 1, 4, 6, 2, 1, 5, 7]))
