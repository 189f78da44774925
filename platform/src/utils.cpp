// Host stand-in of the platform's utilities library: reference counting and
// UTF-16 texts, what the binder stand-in and its callers need of it.
#include <utils/RefBase.h>
#include <utils/String16.h>

namespace android {

RefBase::RefBase() : strong_(0) {}
RefBase::~RefBase() = default;

void RefBase::incStrong(const void* /*id*/) const {
    strong_.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::decStrong(const void* /*id*/) const {
    if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int RefBase::getStrongCount() const {
    return strong_.load(std::memory_order_relaxed);
}

String16::String16(const char* utf8) {
    if (!utf8)
        return;
    for (const char* p = utf8; *p; ++p) text_.push_back(static_cast<char16_t>(*p & 0x7f));
}

std::string String16::utf8() const {
    std::string out;
    for (char16_t c : text_) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace android
