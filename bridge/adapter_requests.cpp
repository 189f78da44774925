// The sending natives of CEAAdapterImpl: each turns its Java arguments into
// one fixed record and hands it to the channel in one call. Nothing is
// logged and no Java exception is raised here. n6 and n15 differ between
// protocol versions and live in the version's version_requests.cpp; n11 is
// shared but for the bits of each entry.
#include "adapter_exports.h"
#include "adapter_records.h"
#include "request_parts.h"

#include <kchannel/comm.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

jint* obtain_ints(JNIEnv* env, jintArray array, jint count) {
    if (array == nullptr)
        return nullptr;
    if (count > 0 && env->GetArrayLength(array) < count)
        return nullptr;
    return env->GetIntArrayElements(array, nullptr);
}

namespace {

jboolean send_command(uint8_t code, int32_t arg = 0, int64_t arg1 = 0, int64_t arg2 = 0) {
    if (!comm_isready())
        return JNI_FALSE;
    CommandRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.code = code;
    rec.arg = arg;
    rec.arg1 = arg1;
    rec.arg2 = arg2;
    return sent_result(comm_send_secure(KB_MSG_COMMAND, &rec, sizeof(rec)));
}

}  // namespace

extern "C" JNIEXPORT int sendHeartBeat() {
    if (!comm_isready())
        return 0;
    CommandRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.code = KB_CMD_HEARTBEAT;
    return comm_send_secure(KB_MSG_COMMAND, &rec, sizeof(rec));
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n4)(JNIEnv*, jobject) {
    if (!comm_isready())
        return JNI_FALSE;
    return sent_result(comm_send_plain(KB_MSG_FLUSH, nullptr, 0));
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n5)(JNIEnv*, jobject, jint a, jint b, jint c) {
    if (!comm_isready())
        return JNI_FALSE;
    ClientParamsRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.pid = static_cast<int32_t>(getpid());
    rec.a = static_cast<uint16_t>(a);
    rec.b = static_cast<uint16_t>(b);
    rec.c50 = 50;
    rec.c15 = 15;
    rec.c900_1 = 900;
    rec.c5 = 5;
    rec.c900_2 = 900;
    rec.c = c;
    rec.c2 = 2;
    return sent_result(comm_send_secure(KB_MSG_CLIENT_PARAMS, &rec, sizeof(rec)));
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n7)(JNIEnv*, jobject) {
    return send_command(KB_CMD_N7);
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n8)(JNIEnv*, jobject) {
    return send_command(KB_CMD_N8);
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n10)(JNIEnv*, jobject) {
    return send_command(KB_CMD_N10);
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n13)(JNIEnv*, jobject, jlong a, jint b) {
    return send_command(KB_CMD_N13, b, a);
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n14)(JNIEnv*, jobject, jlong a, jint b, jlong c) {
    return send_command(KB_CMD_N14, b, a, c);
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n12)(JNIEnv* env, jobject, jint a, jint b,
                                                     jstring s) {
    // A null string is a bad argument: false, nothing sent.
    if (s == nullptr)
        return JNI_FALSE;
    const char* utf = env->GetStringUTFChars(s, nullptr);
    if (utf == nullptr)
        return JNI_FALSE;
    TextRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.a = a;
    size_t len = strnlen(utf, sizeof(rec.text) - 1);
    memcpy(rec.text, utf, len);
    rec.b = b;
    jboolean result = sent_result(comm_send_secure(KB_MSG_TEXT, &rec, sizeof(rec)));
    env->ReleaseStringUTFChars(s, utf);
    return result;
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n11)(JNIEnv* env, jobject, jint count,
                                                     jobjectArray names, jintArray bits) {
    // A negative count passes and is sent as it is, with no entries.
    if (!comm_isready() || count > KB_NAME_SLOTS)
        return JNI_FALSE;
    auto* rec = static_cast<NameTableRecord*>(calloc(1, sizeof(NameTableRecord)));
    if (rec == nullptr)
        return JNI_FALSE;
    jint* bit = obtain_ints(env, bits, count);
    if (bit == nullptr) {
        free(rec);
        return JNI_FALSE;
    }
    rec->count = count;
    bool ok = count <= 0 || (names != nullptr && env->GetArrayLength(names) >= count);
    for (jint i = 0; ok && i < count; ++i) {
        auto name = static_cast<jstring>(env->GetObjectArrayElement(names, i));
        const char* utf = name ? env->GetStringUTFChars(name, nullptr) : nullptr;
        if (utf == nullptr) {
            ok = false;
        } else {
            NameEntry& entry = rec->entries[i];
            size_t len = strlen(utf);
            put_name_bits(&entry, bit[i]);
            entry.length = static_cast<uint8_t>(len);
            memcpy(entry.name, utf, len < sizeof(entry.name) ? len : sizeof(entry.name));
            env->ReleaseStringUTFChars(name, utf);
        }
        // Up to a full table of names: drop each reference so the local frame
        // stays small.
        if (name)
            env->DeleteLocalRef(name);
    }
    if (ok)
        ok = comm_send_secure(KB_MSG_NAME_TABLE, rec, sizeof(NameTableRecord)) == 0;
    free(rec);
    env->ReleaseIntArrayElements(bits, bit, JNI_ABORT);
    return ok ? JNI_TRUE : JNI_FALSE;
}
