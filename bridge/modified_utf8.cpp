// Well-formed UTF-8 to modified UTF-8; anything else byte by byte to '?'.
#include "modified_utf8.h"

namespace {

bool continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Length of the well-formed sequence at text[0] (1 to 4), or 0. The second
// byte's range rules out overlong forms and code points above U+10FFFF, but
// for C0 80, modified UTF-8's own form of U+0000; encoded surrogates (ED
// A0..BF), paired or alone, are kept, as modified UTF-8 carries them.
size_t sequence_length(const uint8_t* text, size_t left) {
    uint8_t b = text[0];
    if (b < 0x80)
        return 1;
    size_t n = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (b == 0xC0) {
        n = 2;
        high = 0x80;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < n || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if (!continuation(text[i]))
            return 0;
    return n;
}

size_t put3(char* out, uint32_t unit) {
    out[0] = static_cast<char>(0xE0 | (unit >> 12));
    out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return 3;
}

}  // namespace

size_t to_modified_utf8(const uint8_t* text, size_t len, char* out) {
    size_t o = 0;
    for (size_t i = 0; i < len;) {
        size_t n = sequence_length(text + i, len - i);
        if (n == 0) {
            out[o++] = '?';
            ++i;
        } else if (n < 4) {
            for (size_t k = 0; k < n; ++k) out[o++] = static_cast<char>(text[i + k]);
            i += n;
        } else {
            uint32_t cp = ((text[i] & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) |
                          ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
            cp -= 0x10000;
            o += put3(out + o, 0xD800 | (cp >> 10));
            o += put3(out + o, 0xDC00 | (cp & 0x3FF));
            i += 4;
        }
    }
    out[o] = 0;
    return o;
}
