// The default locale's character-class and case tables, laid out as the
// device's C library has them: 257 entries, EOF first.
#include <platform/libc_extras.h>

#include <array>

namespace {

// Class bits of one byte value from 0 to 255. A byte can take several bits: '\t' gets SPACE, CNTRL
// and BLANK, and 'a' gets LOWER and XDIGIT.
constexpr char class_of(int c) {
    char k = 0;
    if (c >= 'A' && c <= 'Z')
        k |= PLATFORM_CTYPE_UPPER;
    if (c >= 'a' && c <= 'z')
        k |= PLATFORM_CTYPE_LOWER;
    if (c >= '0' && c <= '9')
        k |= PLATFORM_CTYPE_DIGIT;
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        k |= PLATFORM_CTYPE_SPACE;
    if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
        (c >= '{' && c <= '~'))
        k |= PLATFORM_CTYPE_PUNCT;
    if (c < 32 || c == 127)
        k |= PLATFORM_CTYPE_CNTRL;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
        k |= PLATFORM_CTYPE_XDIGIT;
    if (c == ' ' || c == '\t')
        k |= PLATFORM_CTYPE_BLANK;
    // Bytes from 128 to 255 have no class in this locale.
    return c < 128 ? k : 0;
}

constexpr auto make_ctype() {
    std::array<char, 257> t{};
    // Byte c lands at entry c + 1, so entry 0, the EOF slot, keeps class 0.
    for (int c = 0; c < 256; ++c) t[c + 1] = class_of(c);
    return t;
}

constexpr auto make_case(bool lower) {
    std::array<short, 257> t{};
    // EOF maps to itself. So does every byte except the ASCII letters being converted; tolower,
    // for example, puts 97 ('a') at entry 66, the slot of 'A'.
    t[0] = -1;
    for (int c = 0; c < 256; ++c) {
        short v = static_cast<short>(c);
        if (lower && c >= 'A' && c <= 'Z')
            v = static_cast<short>(c + 32);
        if (!lower && c >= 'a' && c <= 'z')
            v = static_cast<short>(c - 32);
        t[c + 1] = v;
    }
    return t;
}

constexpr auto ctype_table = make_ctype();
constexpr auto tolower_table = make_case(true);
constexpr auto toupper_table = make_case(false);

static_assert(tolower_table['A' + 1] == 'a' && tolower_table['a' + 1] == 'a');
// Bytes above 127 keep their value, so no case mapping applies beyond ASCII.
static_assert(tolower_table[0xC4 + 1] == 0xC4);

}  // namespace

extern "C" {
// Each export points at entry 0, the EOF slot, of a table that lives for the whole program.
const char* _ctype_ = ctype_table.data();
const short* _tolower_tab_ = tolower_table.data();
const short* _toupper_tab_ = toupper_table.data();
}
