// The current Android user, asked of the activity manager through binder.
#include "current_user.h"

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <utils/String16.h>

#include "daemon_log.h"

int getCurrentUserInfo() {
    // These three lines go to the log without a tag, whatever debug_level says.
    __android_log_print(ANDROID_LOG_DEBUG, nullptr, "getCurrentUserInfo");
    constexpr uint32_t GET_CURRENT_USER = 145;  // the activity manager's current-user query
    int result = -1;
    android::sp<android::IServiceManager> manager = android::defaultServiceManager();
    android::sp<android::IBinder> activity;
    if (manager != nullptr)
        activity = manager->getService(android::String16("activity"));
    if (activity != nullptr) {
        android::Parcel data;
        android::Parcel reply;
        data.writeInterfaceToken(android::String16("android.app.IActivityManager"));
        if (activity->transact(GET_CURRENT_USER, data, &reply, 0) == android::NO_ERROR) {
            int32_t exception = reply.readExceptionCode();
            if (exception != 0) {
                __android_log_print(ANDROID_LOG_DEBUG, nullptr,
                                    "getCurrentUserInfo caught exception %d\n", exception);
            } else {
                result = reply.readInt32();
                __android_log_print(ANDROID_LOG_DEBUG, nullptr, "getCurrentUserInfo = %d\n",
                                    result);
            }
        }
    }
    return result;
}
