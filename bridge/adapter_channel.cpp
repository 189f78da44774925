// n2 and n3: open and close the secure channel; the version request.
#include "adapter_exports.h"
#include "adapter_records.h"

#include <kchannel/comm.h>

extern "C" JNIEXPORT int sendCommVersionReq() {
    return comm_send_plain(KB_MSG_VERSION, nullptr, 0) == 0 ? 0 : -1;
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n2)(JNIEnv*, jobject) {
    if (comm_init() != 0)
        return JNI_FALSE;
    return sendCommVersionReq() == 0 ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n3)(JNIEnv*, jobject) {
    return comm_deinit() == 0 ? JNI_TRUE : JNI_FALSE;
}
