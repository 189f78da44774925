// The binder state of the calling thread (host stand-in, libbinder.so): who
// made the binder call that the thread is serving.
#pragma once

#include <sys/types.h>

namespace android {

class IPCThreadState {
   public:
    // The calling thread's object (one per thread, never null).
    static IPCThreadState* self();

    // The UID of the process whose binder call this thread serves; the own
    // process's UID when it serves none.
    uid_t getCallingUid() const;
    // The same, in the non-const form that older platforms export.
    uid_t getCallingUid();

   private:
    IPCThreadState() = default;
};

}  // namespace android
