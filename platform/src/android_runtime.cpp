// Host stand-in of the Android runtime's native method registration.
#include <android_runtime/AndroidRuntime.h>

namespace android {

int AndroidRuntime::registerNativeMethods(JNIEnv* env, const char* className,
                                          const JNINativeMethod* gMethods, int numMethods) {
    jclass clazz = env->FindClass(className);
    if (!clazz)
        return -1;
    jint rc = env->RegisterNatives(clazz, gMethods, numMethods);
    env->DeleteLocalRef(clazz);
    return rc == JNI_OK ? 0 : -1;
}

}  // namespace android
