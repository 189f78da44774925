// The service manager: finds system services by name (host stand-in,
// libbinder.so).
#pragma once

#include <binder/IBinder.h>
#include <utils/RefBase.h>
#include <utils/String16.h>

namespace android {

class IServiceManager : public RefBase {
   public:
    // The service's binder, or a null reference when there is none.
    virtual sp<IBinder> getService(const String16& name) const = 0;

   protected:
    IServiceManager() = default;
    ~IServiceManager() override = default;
};

sp<IServiceManager> defaultServiceManager();

}  // namespace android
