// Reference-counted objects and their strong pointer, as the platform's
// utilities library offers them (host stand-in, libutils.so).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace android {

// An object that lives while strong references to it exist; the last
// decStrong deletes it.
class RefBase {
   public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    int getStrongCount() const;

    // Reference-counted objects live on the C library's heap, so neither
    // the platform's libraries nor their callers need the C++ runtime's new
    // and delete. A failed allocation makes the new expression null.
    static void* operator new(size_t size) noexcept { return malloc(size); }
    static void operator delete(void* object) noexcept { free(object); }

   protected:
    RefBase();
    virtual ~RefBase();

   public:
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

   private:
    mutable std::atomic<int> strong_;
};

// A strong reference: holds one count on its object for its lifetime.
template <typename T>
class sp {
   public:
    sp() = default;
    sp(T* other) : ptr_(other) {  // NOLINT(google-explicit-constructor): as the platform's
        if (ptr_)
            ptr_->incStrong(this);
    }
    sp(const sp& other) : ptr_(other.ptr_) {
        if (ptr_)
            ptr_->incStrong(this);
    }
    template <typename U>
    sp(const sp<U>& other) : ptr_(other.get()) {  // NOLINT(google-explicit-constructor)
        if (ptr_)
            ptr_->incStrong(this);
    }
    ~sp() { clear(); }
    sp& operator=(const sp& other) {
        if (this == &other)
            return *this;
        if (other.ptr_)
            other.ptr_->incStrong(this);
        clear();
        ptr_ = other.ptr_;
        return *this;
    }
    void clear() {
        if (ptr_)
            ptr_->decStrong(this);
        ptr_ = nullptr;
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }
    bool operator!=(std::nullptr_t) const { return ptr_ != nullptr; }

   private:
    T* ptr_ = nullptr;
};

}  // namespace android
