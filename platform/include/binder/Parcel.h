// A binder transaction's data (host stand-in, libbinder.so): a sequence of
// 32-bit integers and UTF-16 texts, read back in the order written. Items
// and texts live in fixed arrays of the parcel itself.
#pragma once

#include <utils/Errors.h>
#include <utils/String16.h>

#include <cstddef>
#include <cstdint>

namespace android {

class Parcel {
   public:
    // Most items a parcel holds, and most UTF-16 characters of all its texts
    // together; a write beyond either fails with NO_MEMORY and adds nothing.
    static constexpr size_t MAX_ITEMS = 16;
    static constexpr size_t MAX_TEXT = 256;

    Parcel() = default;
    ~Parcel() = default;
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    // The caller's strict-mode word and the interface name the receiver
    // checks before it acts.
    status_t writeInterfaceToken(const String16& interface);
    status_t writeInt32(int32_t value);
    status_t writeString16(const String16& text);

    // Reads the reply's leading exception code (0 when the call succeeded).
    int32_t readExceptionCode() const;
    int32_t readInt32() const;
    status_t readInt32(int32_t* value) const;
    String16 readString16() const;
    // Reads back a token written by writeInterfaceToken; true when it is
    // the interface named.
    bool enforceInterface(const String16& interface) const;

    void setDataPosition(size_t position) const { position_ = position; }
    size_t dataSize() const { return item_count_; }

   private:
    struct Item {
        int32_t value;        // an integer's value
        uint16_t text_start;  // a text's first character in text_
        uint16_t text_length;
        bool is_text;
    };
    Item items_[MAX_ITEMS] = {};
    char16_t text_[MAX_TEXT] = {};
    size_t item_count_ = 0;
    size_t text_used_ = 0;
    mutable size_t position_ = 0;
};

}  // namespace android
