// Argument parsing shared by the control handlers: the blank-delimited word
// after a command's "=" and its comma-separated tokens, each kept inside a
// fixed-size slot whatever the command's length.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

inline constexpr std::string_view ARG_BLANKS = " \t\n\v\f\r";

// The first blank-delimited word of the first length bytes of buffer that
// starts at offset from or later (leading blanks skipped; a zero byte ends
// the text). At most size - 1 characters are copied to word, the rest is
// dropped; word is always zero-terminated. Returns the copied length.
inline size_t read_arg_word(const char* buffer, int length, int from, char* word, size_t size) {
    word[0] = '\0';
    if (length <= from || size == 0)
        return 0;
    std::string_view text(buffer + from, static_cast<size_t>(length - from));
    text = text.substr(0, text.find('\0'));
    size_t start = text.find_first_not_of(ARG_BLANKS);
    if (start == std::string_view::npos)
        return 0;
    text.remove_prefix(start);
    text = text.substr(0, text.find_first_of(ARG_BLANKS));
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(word, text.data(), n);
    word[n] = '\0';
    return n;
}

// Takes the next comma-separated token off rest: runs of commas count as
// one separator and leading commas are skipped. Empty when none is left.
inline std::string_view next_arg_token(std::string_view& rest) {
    size_t start = rest.find_first_not_of(',');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    size_t end = rest.find(',');
    std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return token;
}

// Stores token in slot, cut to N - 1 characters and zero-terminated.
template <size_t N>
void store_arg_token(std::string_view token, char (&slot)[N]) {
    size_t n = token.size() < N - 1 ? token.size() : N - 1;
    memcpy(slot, token.data(), n);
    slot[n] = '\0';
}
