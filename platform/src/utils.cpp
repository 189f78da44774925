// Host stand-in of the platform's utilities library: reference counting and
// UTF-16 texts, what the binder stand-in and its callers need of it.
#include <utils/RefBase.h>
#include <utils/String16.h>

namespace android {

RefBase::RefBase() : strong_(0) {}
RefBase::~RefBase() = default;

void RefBase::incStrong(const void* /*id*/) const {
    // Relaxed ordering is enough for an increment; only the decrement that reaches zero needs
    // ordering.
    strong_.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::decStrong(const void* /*id*/) const {
    // fetch_sub returns the count as it was before the decrement, so only the call that takes it
    // from 1 to 0 deletes the object.
    if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int RefBase::getStrongCount() const {
    return strong_.load(std::memory_order_relaxed);
}

String16::String16(const char* utf8) {
    if (!utf8)
        return;
    while (length_ < MAX_LENGTH && utf8[length_]) {
        // Each byte is taken alone with its top bit cleared, so UTF-8 is not decoded: 0xC3 becomes
        // 0x43. At most MAX_LENGTH units are kept.
        text_[length_] = static_cast<char16_t>(utf8[length_] & 0x7f);
        ++length_;
    }
}

String16::String16(const char16_t* text, size_t length) {
    while (length_ < MAX_LENGTH && length_ < length) {
        text_[length_] = text[length_];
        ++length_;
    }
}

bool String16::operator==(const String16& other) const {
    if (length_ != other.length_)
        return false;
    for (size_t i = 0; i < length_; ++i)
        if (text_[i] != other.text_[i])
            return false;
    return true;
}

size_t String16::utf8(char* out, size_t out_size) const {
    size_t n = 0;
    // Stops one short of out_size to leave room for the terminator, and any unit of 0x80 or above
    // becomes '?'. The return value is the count without the terminator.
    for (; n < length_ && n + 1 < out_size; ++n)
        out[n] = text_[n] < 0x80 ? static_cast<char>(text_[n]) : '?';
    out[n] = 0;
    return n;
}

}  // namespace android
