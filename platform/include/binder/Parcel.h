// A binder transaction's data (host stand-in, libbinder.so): a sequence of
// 32-bit integers and UTF-16 texts, read back in the order written.
#pragma once

#include <utils/Errors.h>
#include <utils/String16.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace android {

class Parcel {
   public:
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
    size_t dataSize() const { return items_.size(); }

   private:
    struct Item {
        bool is_text = false;
        int32_t value = 0;
        String16 text;
    };
    std::vector<Item> items_;
    mutable size_t position_ = 0;
};

}  // namespace android
