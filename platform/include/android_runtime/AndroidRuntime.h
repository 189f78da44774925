// The Android runtime's registration helper for native methods (host
// stand-in, libandroid_runtime.so, over the real JNI of the JVM).
#pragma once

#include <jni.h>

namespace android {

class AndroidRuntime {
   public:
    // Registers numMethods methods on the class className ("a/b/C"): 0, or
    // -1 when the class is not found (its exception left pending) or the
    // JVM refuses a method.
    static int registerNativeMethods(JNIEnv* env, const char* className,
                                     const JNINativeMethod* gMethods, int numMethods);
};

}  // namespace android
