// UTF-16 text of the platform's utilities library (host stand-in,
// libutils.so): what binder interfaces take for names and tokens.
#pragma once

#include <cstddef>
#include <string>

namespace android {

class String16 {
   public:
    String16() = default;
    // From UTF-8 text (only ASCII is widened here).
    explicit String16(const char* utf8);
    const char16_t* string() const { return text_.c_str(); }
    size_t size() const { return text_.size(); }
    bool operator==(const String16& other) const { return text_ == other.text_; }
    // The text as UTF-8 (ASCII only), for records and logs of the stand-in.
    std::string utf8() const;

   private:
    std::u16string text_;
};

}  // namespace android
