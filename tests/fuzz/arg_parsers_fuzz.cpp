// The control commands' argument parsers (and the word and token helpers
// under them) against a reading by hand: the word after the "=", its
// comma-separated tokens, and each command's rule. A DISSTRNO line that
// passes carries letters and digits only, as it goes to the shell.
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "arg_words.h"
#include "control_args.h"
#include "fuzz_input.h"

namespace {

// Reference for read_arg_word. It takes buffer[from, length), stops at the first zero byte, skips
// leading C whitespace, ends at the next whitespace and keeps at most size - 1 characters. For
// "AT+XXXXXXXX= 0,ab x" with from 12, the result is "0,ab". It is empty when length <= from or
// only blanks remain.
std::string word_of(const std::string& buffer, int length, int from, size_t size) {
    if (length <= from)
        return "";
    std::string text = buffer.substr(static_cast<size_t>(from), static_cast<size_t>(length - from));
    text = text.substr(0, text.find('\0'));
    const char* blanks = " \t\n\v\f\r";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos)
        return "";
    text = text.substr(start);
    text = text.substr(0, text.find_first_of(blanks));
    return text.substr(0, size - 1);
}

// Splits on commas and drops empty tokens, so ",,a,,b," gives {"a", "b"}. The appended comma
// flushes the last token.
std::vector<std::string> tokens_of(const std::string& word) {
    std::vector<std::string> out;
    std::string current;
    for (char c : word + ",") {
        if (c != ',') {
            current += c;
        } else if (!current.empty()) {
            out.push_back(current);
            current.clear();
        }
    }
    return out;
}

// The empty string passes this check, and digits below as well.
bool letters(const std::string& s) {
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

bool digits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

// The first byte chooses the case. The next two bytes may shorten the length. The remaining bytes
// are the command buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t which = in.u8();
    int length_cut = in.u16();
    std::vector<uint8_t> bytes = in.rest();
    // "AT+XXXXXXXX=" and the arguments, in an exact-size heap block.
    std::string buffer(bytes.begin(), bytes.end());
    int length = static_cast<int>(buffer.size());
    // One time in four, the length is cut to a value from 0 to the buffer size. For a 20-byte
    // buffer and length_cut 44, 44 % 21 gives 2, so the parsers see a length shorter than the
    // text.
    if (length_cut % 4 == 0)
        length = length_cut % (length + 1);
    // The block holds exactly the bytes plus one terminating zero, so the parsers get no slack
    // past the terminator.
    char* heap = static_cast<char*>(malloc(buffer.size() + 1));
    memcpy(heap, buffer.data(), buffer.size());
    heap[buffer.size()] = 0;
    std::string padded = buffer;

    switch (which % 5) {
        case 0: {  // the helpers alone
            // which % 5 is 0 in this case, so from can only be 0, 5, 10 or 15.
            int from = which % 20;
            char word[40];
            size_t n = read_arg_word(heap, length, from, word, sizeof(word));
            std::string want = word_of(padded, length, from, sizeof(word));
            FUZZ_CHECK(n == want.size() && want == word);
            // Tokens are checked over the whole string up to its first zero byte, independent of
            // length.
            std::string_view rest(heap, buffer.size());
            rest = rest.substr(0, rest.find('\0'));
            std::vector<std::string> want_tokens = tokens_of(std::string(rest));
            size_t k = 0;
            // next_arg_token consumes rest. Each token must equal the next reference token, and an
            // 8-byte slot keeps at most its first 7 characters.
            for (std::string_view t = next_arg_token(rest); !t.empty(); t = next_arg_token(rest)) {
                FUZZ_CHECK(k < want_tokens.size() && want_tokens[k++] == t);
                char slot[8];
                store_arg_token(t, slot);
                FUZZ_CHECK(std::string(slot) == std::string(t.substr(0, 7)));
            }
            FUZZ_CHECK(k == want_tokens.size());
            break;
        }
        // SUD needs a length below 300 and exactly two tokens, the first "0". mode is prefilled
        // with 'x', so a missing terminator would make the comparison fail.
        case 1: {
            char mode[SUD_MODE_SIZE];
            memset(mode, 'x', sizeof(mode));
            int r = parse_sud_args(heap, length, mode);
            auto t = tokens_of(word_of(padded, length, 12, 300));
            bool ok = length < 300 && t.size() == 2 && t[0] == "0";
            FUZZ_CHECK(r == (ok ? 0 : -1));
            if (ok)
                FUZZ_CHECK(std::string(mode) == t[1].substr(0, SUD_MODE_SIZE - 1));
            break;
        }
        case 2: {
            char tokens[4][DISSTRNO_TOKEN_SIZE];
            memset(tokens, 0, sizeof(tokens));
            int r = parse_disstrno_args(heap, length, tokens);
            auto t = tokens_of(word_of(padded, length, 12, 300));
            // The letter and digit rules are applied after each token is cut to
            // DISSTRNO_TOKEN_SIZE - 1 characters, so bytes past the cut do not count.
            bool ok = length < 300 && t.size() == 4 && t[0] == "0";
            if (ok) {
                for (auto& s : t) s = s.substr(0, DISSTRNO_TOKEN_SIZE - 1);
                ok = letters(t[1]) && letters(t[2]) && digits(t[3]);
            }
            FUZZ_CHECK(r == (ok ? 0 : -1));
            if (r == 0) {
                FUZZ_CHECK(std::string(tokens[1]) == t[1] && std::string(tokens[2]) == t[2] &&
                           std::string(tokens[3]) == t[3]);
                // The stored tokens themselves are checked, because these are what reach the
                // shell.
                FUZZ_CHECK(letters(tokens[1]) && letters(tokens[2]) && digits(tokens[3]));
            }
            break;
        }
        case 3: {
            int r = parse_inittest_args(heap, length);
            auto t = tokens_of(word_of(padded, length, 12, 30));
            // Empty tokens are dropped, so ",1,,0,0" passes just as "1,0,0" does, provided the
            // length is below 30.
            bool ok = length < 30 && t == std::vector<std::string>{"1", "0", "0"};
            FUZZ_CHECK(r == (ok ? 0 : -1));
            break;
        }
        default: {
            char word[REACTIVE_WORD_SIZE], key[REACTIVE_WORD_SIZE];
            memset(word, 0, sizeof(word));
            memset(key, 0, sizeof(key));
            ReactiveRequest r = parse_reactive_args(heap, length, word, key);
            std::string w = word_of(padded, length, 12, REACTIVE_WORD_SIZE);
            FUZZ_CHECK(w == word);
            long attr = strtol(w.c_str(), nullptr, 10);
            // Four zero bytes make indexes 2 and 3 valid even for short words. For "2,0,abc", attr
            // is 2, index 2 is '0' and index 3 is ',', giving ACCEPT with key "abc". "12,0," gives
            // NONE.
            std::string padded_word = w + std::string(4, '\0');
            ReactiveRequest want = REACTIVE_NONE;
            if (attr == 1)
                want = REACTIVE_STATUS;
            else if (attr == 2 && padded_word[2] == '0' && padded_word[3] == ',')
                want = REACTIVE_ACCEPT;
            else if (attr == 2 && padded_word[2] == '1' && padded_word[3] == ',')
                want = REACTIVE_COMPLETE;
            else if (attr == 2)
                want = REACTIVE_INVALID;
            FUZZ_CHECK(r == want);
            if (r == REACTIVE_ACCEPT || r == REACTIVE_COMPLETE)
                FUZZ_CHECK(std::string(key) ==
                           word_of(w, static_cast<int>(w.size()), 4, REACTIVE_WORD_SIZE));
            break;
        }
    }
    // Every case ends with a break and none returns early, so the block is freed on every path.
    free(heap);
    return 0;
}
