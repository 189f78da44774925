// The natives of com.ovrelnet.android.impl.OvrelOem and the library's
// JNI_OnLoad. The Java methods are static; each native returns 1 once a
// registration was attempted, 0 when the URL text cannot be obtained.
#include <jni.h>

#include "binder_caller.h"
#include "oem_log.h"
#include "uid_mapping.h"

namespace {

enum class UidSource { Argument, BinderCaller };

jint register_mapping(JNIEnv* env, jstring url, UidSource source, jint uid, int32_t origin) {
    const char* chars = url ? env->GetStringUTFChars(url, nullptr) : nullptr;
    if (!chars) {
        OEM_LOGE("Could not get url string");
        return 0;
    }
    if (source == UidSource::Argument)
        send_uid_mapping(chars, uid, origin);
    else
        register_with_calling_uid(chars, origin);
    env->ReleaseStringUTFChars(url, chars);
    return 1;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK)
        return -1;
    if (binder_caller_resolve() != 0)
        return -1;
    return JNI_VERSION_1_2;
}

JNIEXPORT jint JNICALL Java_com_ovrelnet_android_impl_OvrelOem_nativeRegisterActivityMapping(
    JNIEnv* env, jclass /*cls*/, jstring url, jint uid) {
    return register_mapping(env, url, UidSource::Argument, uid, ORIGIN_ACTIVITY);
}

JNIEXPORT jint JNICALL Java_com_ovrelnet_android_impl_OvrelOem_nativeRegisterDownloadMapping(
    JNIEnv* env, jclass /*cls*/, jstring url) {
    return register_mapping(env, url, UidSource::BinderCaller, 0, ORIGIN_DOWNLOAD);
}

JNIEXPORT jint JNICALL Java_com_ovrelnet_android_impl_OvrelOem_nativeRegisterMediaMapping(
    JNIEnv* env, jclass /*cls*/, jstring url) {
    return register_mapping(env, url, UidSource::BinderCaller, 0, ORIGIN_MEDIA);
}

}  // extern "C"
