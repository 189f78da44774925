// UTF-16 text of the platform's utilities library (host stand-in,
// libutils.so): what binder interfaces take for names and tokens. The text
// lives in the object itself, so the library needs no C++ runtime.
#pragma once

#include <cstddef>

namespace android {

class String16 {
   public:
    // Longest text held; a longer one is cut to this many characters.
    static constexpr size_t MAX_LENGTH = 127;

    String16() = default;
    // From UTF-8 text (only ASCII is widened here).
    explicit String16(const char* utf8);
    // From length UTF-16 characters.
    String16(const char16_t* text, size_t length);
    // The text with a zero character after it.
    const char16_t* string() const { return text_; }
    size_t size() const { return length_; }
    bool operator==(const String16& other) const;
    // The text as UTF-8 (ASCII only, any other character as '?'), for
    // records and logs of the stand-in: at most out_size - 1 bytes and a
    // zero byte in out (out_size > 0). Returns the bytes written before the
    // zero.
    size_t utf8(char* out, size_t out_size) const;

   private:
    char16_t text_[MAX_LENGTH + 1] = {};
    size_t length_ = 0;
};

}  // namespace android
