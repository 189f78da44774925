// A remote object that takes transactions (host stand-in, libbinder.so).
#pragma once

#include <binder/Parcel.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <cstdint>

namespace android {

class IBinder : public RefBase {
   public:
    // Sends code with data; the answer lands in reply. 0 (NO_ERROR) when the
    // transaction was delivered and answered.
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags = 0) = 0;

   protected:
    IBinder() = default;
    ~IBinder() override = default;
};

}  // namespace android
