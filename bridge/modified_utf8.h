// Texts of the kernel module's events as the JVM's NewStringUTF takes them:
// modified UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

// Room that to_modified_utf8 needs for len input bytes, its zero included:
// a 4-byte sequence becomes two 3-byte halves of a surrogate pair.
constexpr size_t modified_utf8_room(size_t len) {
    return len / 2 * 3 + len % 2 + 1;
}

// Copies len bytes of text (no zero byte among them) to out as modified
// UTF-8 and ends it with a zero byte; returns the length without the zero.
// Well-formed UTF-8 stays as it is, a 4-byte sequence becomes its surrogate
// pair, and every byte that does not begin a well-formed sequence is shown
// as '?'. What modified UTF-8 writes is well-formed here too: C0 80 (U+0000)
// and encoded surrogate halves, paired or alone. Other overlong forms, code
// points above U+10FFFF and sequences cut short show as one '?' per byte.
// out has room for modified_utf8_room(len) bytes.
size_t to_modified_utf8(const uint8_t* text, size_t len, char* out);
