// The sending natives of CEAAdapterImpl: each turns its Java arguments into
// one fixed record and hands it to the channel in one call. Nothing is
// logged and no Java exception is raised here.
#include "adapter_bindings.h"
#include "adapter_exports.h"
#include "adapter_records.h"

#include <kchannel/comm.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

jboolean sent(int result) { return result == 0 ? JNI_TRUE : JNI_FALSE; }

// The elements of an int array that must hold at least count of them; null
// for a null array, a shorter one (the native would read past its end) or
// elements the VM cannot give.
jint* obtain_ints(JNIEnv* env, jintArray array, jint count) {
    if (array == nullptr) return nullptr;
    if (count > 0 && env->GetArrayLength(array) < count) return nullptr;
    return env->GetIntArrayElements(array, nullptr);
}

jboolean send_command(uint8_t code, int32_t arg = 0, int64_t arg1 = 0, int64_t arg2 = 0) {
    if (!comm_isready()) return JNI_FALSE;
    CommandRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.code = code;
    rec.arg = arg;
    rec.arg1 = arg1;
    rec.arg2 = arg2;
    return sent(comm_send_secure(KB_MSG_COMMAND, &rec, sizeof(rec)));
}

#if KBRIDGE_PROTOCOL_25

// Mask of a bit index: 0 to 31 give their bit; every other index gives 0.
uint32_t mask_of_bit(jint index) {
    return (index >= 0 && index < 32) ? (uint32_t{1} << index) : 0;
}

void put_be16(uint8_t* out, jint value) {
    out[0] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
    out[1] = static_cast<uint8_t>(value);
}

uint32_t group_of(jint b0, jint b1, jint b2, jint b3) {
    return static_cast<uint32_t>(b0) | (static_cast<uint32_t>(b1) << 8) |
           (static_cast<uint32_t>(b2) << 16) | (static_cast<uint32_t>(b3) << 24);
}

uint32_t address_of(const char* p) {
    // The field is 4 bytes wide: the whole address on the 32-bit device,
    // its low 32 bits on a 64-bit host.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Merges the elements into the action entries; false for an action value
// without a kernel code or for elements that need more than the four slots.
bool merge_action_entries(ActionRecord* rec, jint count, const jint* bit, const jint* attr,
                          const jint* action, const jint* value_o, const jint* value_q) {
    const AdapterBindings& b = adapter_bindings;
    int used = 0;
    uint32_t union_mask = 0;
    for (jint j = 0; j < count; ++j) {
        uint8_t code;
        if (!kaction_of_java(action[j], &code)) return false;
        uint32_t mask = mask_of_bit(bit[j]);
        union_mask |= mask;
        uint8_t attribute = attr[j] == b.i18 ? 1 : attr[j] == b.i19 ? 2 : 3;
        bool matched = false;
        for (int e = 0; e < used; ++e) {
            ActionEntry& entry = rec->entries[e];
            // The stored 16-bit values against the full ints: a value outside
            // 0 to 65535 matches no entry.
            if (entry.action == code && entry.value_q == value_q[j] &&
                entry.value_o == value_o[j]) {
                entry.mask = entry.mask | mask;
                entry.attributes = entry.attributes | attribute;
                matched = true;
            }
        }
        if (matched) continue;
        // Elements that need a fifth entry fail the request: nothing is sent.
        if (used == KB_ACTION_SLOTS) return false;
        ActionEntry& entry = rec->entries[used++];
        entry.mask = mask;
        entry.action = code;
        entry.attributes = attribute;
        entry.value_q = static_cast<uint16_t>(value_q[j]);
        entry.value_o = static_cast<uint16_t>(value_o[j]);
    }
    rec->union_mask = union_mask;
    return true;
}

#endif  // KBRIDGE_PROTOCOL_25

}  // namespace

extern "C" JNIEXPORT int sendHeartBeat() {
    if (!comm_isready()) return 0;
    CommandRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.code = KB_CMD_HEARTBEAT;
    return comm_send_secure(KB_MSG_COMMAND, &rec, sizeof(rec));
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n4)(JNIEnv*, jobject) {
    if (!comm_isready()) return JNI_FALSE;
    return sent(comm_send_plain(KB_MSG_FLUSH, nullptr, 0));
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n5)(JNIEnv*, jobject, jint a, jint b, jint c) {
    if (!comm_isready()) return JNI_FALSE;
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
    return sent(comm_send_secure(KB_MSG_CLIENT_PARAMS, &rec, sizeof(rec)));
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
    if (s == nullptr) return JNI_FALSE;
    const char* utf = env->GetStringUTFChars(s, nullptr);
    if (utf == nullptr) return JNI_FALSE;
    TextRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.a = a;
    size_t len = strnlen(utf, sizeof(rec.text) - 1);
    memcpy(rec.text, utf, len);
    rec.b = b;
    jboolean result = sent(comm_send_secure(KB_MSG_TEXT, &rec, sizeof(rec)));
    env->ReleaseStringUTFChars(s, utf);
    return result;
}

#if KBRIDGE_PROTOCOL_25

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n6)(
    JNIEnv* env, jobject, jint p1, jint p2, jint p3, jint p4, jint p5, jint p6, jboolean p7,
    jboolean p8, jboolean p9, jboolean p10, jboolean p11, jboolean p12, jboolean p13, jint p14,
    jint p15, jint p16, jint p17, jint p18, jint p19, jint p20, jint p21, jint p22, jint p23,
    jint p24, jint p25, jstring p26, jint p27, jint p28, jintArray p29, jstring p30,
    jintArray p31, jintArray p32, jintArray p33, jint p34, jintArray p35, jint p36) {
    if (!comm_isready()) return JNI_FALSE;
    ActionRecord rec;
    memset(&rec, 0, sizeof(rec));

    const char* s30 = p30 ? env->GetStringUTFChars(p30, nullptr) : nullptr;
    const char* s26 = p26 ? env->GetStringUTFChars(p26, nullptr) : nullptr;

    // Bit index, attribute, action value, value O, value Q.
    jintArray arrays[5] = {p29, p31, p32, p33, p35};
    jint* elems[5] = {};
    bool ok = true;
    for (int k = 0; k < 5 && ok; ++k) {
        elems[k] = obtain_ints(env, arrays[k], p28);
        ok = elems[k] != nullptr;
    }
    if (ok) ok = merge_action_entries(&rec, p28, elems[0], elems[1], elems[2], elems[3], elems[4]);

    if (ok) {
        uint16_t presence = 0;
        rec.p3 = static_cast<uint16_t>(p3);
        rec.p4 = static_cast<uint16_t>(p4);
        rec.p14 = p14;
        rec.p34 = static_cast<uint16_t>(p34);
        rec.p25 = static_cast<uint8_t>(p25);
        rec.p6 = static_cast<uint16_t>(p6);
        rec.p5 = p5;
        rec.group_a = group_of(p15, p16, p17, p18);
        rec.group_b = group_of(p19, p20, p21, p22);
        if (rec.group_a != 0) presence |= KB_HAS_GROUP_A;
        if (p23 != 0) {
            put_be16(rec.p23_be, p23);
            put_be16(rec.p24_be, p24);
            presence |= KB_HAS_P23;
        }
        if (p27 != -1) {
            rec.p27 = p27;
            presence |= KB_HAS_P27;
        }
        if (s26 && s26[0]) {
            rec.p26_len = static_cast<uint16_t>(strlen(s26));
            rec.p26_addr = address_of(s26);
            presence |= KB_HAS_P26;
        }
        if (s30 && s30[0]) {
            rec.p30_len = static_cast<uint16_t>(strlen(s30));
            rec.p30_addr = address_of(s30);
            presence |= KB_HAS_P30;
        }
        if (p36 > 0) {
            rec.p36 = p36;
            presence |= KB_HAS_P36;
        }
        rec.presence = presence;
        rec.options = (p7 ? 0x01 : 0) | (p8 ? 0x02 : 0) | (p9 ? 0x04 : 0) | (p10 ? 0x08 : 0) |
                      (p11 ? 0x20 : 0) | (p12 ? 0x40 : 0) | (p13 ? 0x80 : 0);
        rec.p1 = p1;
        rec.p2 = p2;
        // The module reads both strings while this call runs; they are
        // released only after it has returned.
        ok = comm_send_secure(KB_MSG_ACTION, &rec, sizeof(rec)) == 0;
    }

    for (int k = 0; k < 5; ++k) {
        if (elems[k]) env->ReleaseIntArrayElements(arrays[k], elems[k], JNI_ABORT);
    }
    if (s26) env->ReleaseStringUTFChars(p26, s26);
    if (s30) env->ReleaseStringUTFChars(p30, s30);
    return ok ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n11)(JNIEnv* env, jobject, jint count,
                                                     jobjectArray names, jintArray bits) {
    // A negative count passes and is sent as it is, with no entries.
    if (!comm_isready() || count > KB_NAME_SLOTS) return JNI_FALSE;
    auto* rec = static_cast<NameTableRecord*>(calloc(1, sizeof(NameTableRecord)));
    if (rec == nullptr) return JNI_FALSE;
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
            entry.mask = mask_of_bit(bit[i]);
            entry.length = static_cast<uint8_t>(len);
            memcpy(entry.name, utf, len < sizeof(entry.name) ? len : sizeof(entry.name));
            env->ReleaseStringUTFChars(name, utf);
        }
        // Up to 64 names: drop each reference so the local frame stays small.
        if (name) env->DeleteLocalRef(name);
    }
    if (ok) ok = comm_send_secure(KB_MSG_NAME_TABLE, rec, sizeof(NameTableRecord)) == 0;
    free(rec);
    env->ReleaseIntArrayElements(bits, bit, JNI_ABORT);
    return ok ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jboolean JNICALL KB_NATIVE(n15)(JNIEnv* env, jobject, jint count,
                                                     jintArray values) {
    // More values than the record's 32 slots fail the request: nothing is sent.
    if (count > KB_VALUE_SLOTS) return JNI_FALSE;
    jint* value = obtain_ints(env, values, count);
    if (value == nullptr) return JNI_FALSE;
    ValueListRecord rec;
    memset(&rec, 0, sizeof(rec));
    for (jint i = 0; i < count; ++i) rec.values[i] = value[i];
    rec.count = count;
    jboolean result = sent(comm_send_secure(KB_MSG_VALUE_LIST, &rec, sizeof(rec)));
    env->ReleaseIntArrayElements(values, value, JNI_ABORT);
    return result;
}

#endif  // KBRIDGE_PROTOCOL_25
