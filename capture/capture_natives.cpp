// The JNI side: the library's load hook and the test service's native method,
// bound both by registration (getImageCapture) and by its JNI name
// (getScreenImage).
#include <android_runtime/AndroidRuntime.h>
#include <jni.h>

#include <cstring>

#include "capture_log.h"
#include "pixdump.h"

namespace {

constexpr const char* SERVICE_CLASS = "com/korvane/quarntest/QuarnMiscService";

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_com_korvane_quarntest_QuarnMiscService_getScreenImage(
    JNIEnv* env, jobject /*service*/, jbyteArray request) {
    CAPTURE_LOG("getScreenImage() called!!");
    if (!request) {
        CAPTURE_LOG("No request array: nothing captured");
        return;
    }
    jsize length = env->GetArrayLength(request);
    CAPTURE_LOG("Length of Array = %d", static_cast<int>(length));
    // A request shorter than its 11 bytes is refused: nothing is read past
    // the array and the file is left as it is.
    if (length < static_cast<jsize>(sizeof(pixdump::CaptureRequest))) {
        CAPTURE_LOG("Request of %d bytes is shorter than %d: nothing captured",
                    static_cast<int>(length), static_cast<int>(sizeof(pixdump::CaptureRequest)));
        return;
    }
    jbyte* bytes = env->GetByteArrayElements(request, nullptr);
    if (!bytes)
        return;  // out of memory, its exception pending
    pixdump::CaptureRequest req;
    memcpy(&req, bytes, sizeof(req));
    env->ReleaseByteArrayElements(request, bytes, JNI_ABORT);

    unsigned short upper_x = req.upper_x;
    unsigned short upper_y = req.upper_y;
    unsigned short lower_x = req.lower_x;
    unsigned short lower_y = req.lower_y;
    CAPTURE_LOG("Sub_Cmd : %d", req.sub_cmd);
    CAPTURE_LOG("Screen_ID : %d", req.screen_id);
    CAPTURE_LOG("Upper_X : %hu, %hx ", upper_x, upper_x);
    CAPTURE_LOG("Upper_Y : %hu, %hx ", upper_y, upper_y);
    CAPTURE_LOG("Lower_X : %hu, %hx ", lower_x, lower_x);
    CAPTURE_LOG("Lower_Y : %hu, %hx ", lower_y, lower_y);
    CAPTURE_LOG("Bits Per Pixel : %d", req.bits_per_px);

    SaveScreenToBitmapFile(upper_x, upper_y, lower_x, lower_y);
}

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK)
        return -1;
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("getImageCapture"), const_cast<char*>("([B)V"),
         reinterpret_cast<void*>(Java_com_korvane_quarntest_QuarnMiscService_getScreenImage)},
    };
    if (android::AndroidRuntime::registerNativeMethods(env, SERVICE_CLASS, methods, 1) != 0)
        return -1;
    return JNI_VERSION_1_4;
}
