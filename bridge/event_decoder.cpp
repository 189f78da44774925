// n9: receives one channel message and turns it into a CEAMessage built by
// one of the bound factory methods. Records are read at their fixed offsets
// inside the payload; nothing is read past its 336 bytes.
#include "event_decoder.h"

#include "adapter_bindings.h"
#include "adapter_exports.h"
#include "adapter_records.h"

#include <kchannel/comm.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::array<uint8_t, 256> kHighBit = [] {
    std::array<uint8_t, 256> t{};
    t[0] = 255;
    for (int i = 1; i < 256; ++i) {
        int b = 7;
        while (!(i & (1 << b))) --b;
        t[i] = static_cast<uint8_t>(b);
    }
    return t;
}();
static_assert(kHighBit[1] == 0 && kHighBit[0x80] == 7 && kHighBit[0xFF] == 7);

// Event types.
constexpr int KB_EV_TEXT = 2;
constexpr int KB_EV_STATUS = 4;
constexpr int KB_EV_STATE = 6;
constexpr int KB_EV_CONTROL = 7;
constexpr int KB_EV_CODE = 8;
constexpr int KB_EV_DECRYPT_ERROR = 9;
constexpr int KB_EV_TEXT_RECORD = 10;
constexpr int KB_EV_VERSION = 9999;

jint be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

jint int_at(const uint8_t* p, size_t offset) {
    int32_t v;
    memcpy(&v, p + offset, sizeof(v));
    return v;
}

// A Java string from a zero-terminated text that may fill its whole field;
// the copy stops at the field's end so the VM never reads past it.
jstring text_of(JNIEnv* env, const uint8_t* field, size_t width) {
    char text[KB_EVENT_PAYLOAD_LEN + 1];
    size_t len = strnlen(reinterpret_cast<const char*>(field), width);
    memcpy(text, field, len);
    text[len] = 0;
    return env->NewStringUTF(text);
}

// The text step: null for an empty text, else every byte with its top bit
// set becomes '?' (in place, as the kernel module's bytes are not UTF-8).
jstring stepped_text_of(JNIEnv* env, uint8_t* field, size_t width) {
    if (field[0] == 0) return nullptr;
    size_t len = strnlen(reinterpret_cast<const char*>(field), width);
    for (size_t i = 0; i < len; ++i) {
        if (field[i] & 0x80) field[i] = '?';
    }
    return text_of(env, field, len);
}

#if KBRIDGE_PROTOCOL_25

jobject decode_state(JNIEnv* env, jobject self, uint8_t* payload) {
    const AdapterBindings& b = adapter_bindings;
    auto* ev = reinterpret_cast<Event6Record*>(payload);
    uint32_t counter9, counter10, mask;
    memcpy(&counter9, payload + offsetof(Event6Record, counter9), 4);
    memcpy(&counter10, payload + offsetof(Event6Record, counter10), 4);
    memcpy(&mask, payload + offsetof(Event6Record, mask), 4);
    uint8_t flags = ev->flags;
    jint state = (flags & 0x01) ? b.i7 : (flags & 0x02) ? b.i8 : b.i6;
    jint attribute = (flags & 0x04) ? b.i18 : b.i19;
    jstring text = stepped_text_of(env, payload + offsetof(Event6Record, text), sizeof(ev->text));
    if (text == nullptr && env->ExceptionCheck()) return nullptr;
    return env->CallObjectMethod(self, b.m1, jint{ev->arg1}, jint{ev->arg2}, jint{ev->arg3},
                                 jint{ev->arg4}, be16(ev->arg5_be), be16(ev->arg6_be),
                                 be16(ev->arg7_be), text, static_cast<jlong>(counter9),
                                 static_cast<jlong>(counter10),
                                 int_at(payload, offsetof(Event6Record, arg11)), state,
                                 int_at(payload, offsetof(Event6Record, arg13)),
                                 static_cast<jint>(bitIndexOfMask(mask)), attribute);
}

jobject decode_action_report(JNIEnv* env, jobject self, uint8_t* payload) {
    const AdapterBindings& b = adapter_bindings;
    auto* rep = reinterpret_cast<ActionReportRecord*>(payload);
    // A count above the ten entry slots is cut to ten: Java then gets two
    // arrays of ten elements and 10 as the count.
    int count = rep->count <= KB_REPORT_SLOTS ? rep->count : KB_REPORT_SLOTS;
    jintArray values = nullptr;
    jintArray actions = nullptr;
    if (count > 0) {
        values = env->NewIntArray(count);
        if (values == nullptr) return nullptr;
        actions = env->NewIntArray(count);
        if (actions == nullptr) return nullptr;
        jint value_list[KB_REPORT_SLOTS];
        jint action_list[KB_REPORT_SLOTS];
        for (int k = 0; k < count; ++k) {
            const uint8_t* entry = payload + offsetof(ActionReportRecord, entries) + 4 * k;
            value_list[k] = entry[0] | (entry[1] << 8);
            action_list[k] = convertKAction(entry[offsetof(ActionReportEntry, action)]);
        }
        env->SetIntArrayRegion(values, 0, count, value_list);
        env->SetIntArrayRegion(actions, 0, count, action_list);
    }
    jstring text = stepped_text_of(env, payload + KB_REPORT_TEXT_OFFSET,
                                   KB_EVENT_PAYLOAD_LEN - KB_REPORT_TEXT_OFFSET);
    if (text == nullptr && env->ExceptionCheck()) return nullptr;
    const uint8_t* ga = rep->group_a;
    const uint8_t* gb = rep->group_b;
    return env->CallObjectMethod(
        self, b.m21, static_cast<jint>(bitIndexOfMask(rep->mask)),
        int_at(payload, offsetof(ActionReportRecord, arg2)),
        int_at(payload, offsetof(ActionReportRecord, arg3)),
        int_at(payload, offsetof(ActionReportRecord, arg4)),
        int_at(payload, offsetof(ActionReportRecord, arg5)), text, jint{ga[0]}, jint{ga[1]},
        jint{ga[2]}, jint{ga[3]}, jint{gb[0]}, jint{gb[1]}, jint{gb[2]}, jint{gb[3]},
        be16(rep->arg15_be), be16(rep->arg16_be), static_cast<jboolean>(rep->flag & 0x01),
        values, actions, static_cast<jint>(count));
}

#endif  // KBRIDGE_PROTOCOL_25

jobject decode_control(JNIEnv* env, jobject self, uint8_t* payload) {
    const AdapterBindings& b = adapter_bindings;
    switch (payload[0]) {
        case 1: case 2: case 3: case 4: case 5: case 13: case 14:
            return decode_action_report(env, self, payload);
        case 6: return env->CallObjectMethod(self, b.m3);
        case 7: return env->CallObjectMethod(self, b.m5);
        case 8:
            sendHeartBeat();  // the module expects it before anything else
            return env->CallObjectMethod(self, b.m2);
        case 10: return env->CallObjectMethod(self, b.m13);
        case 11:
            env->CallVoidMethod(self, b.m16,
                                text_of(env, payload + KB_EVENT7_TEXT_OFFSET,
                                        KB_EVENT_PAYLOAD_LEN - KB_EVENT7_TEXT_OFFSET));
            return nullptr;
        case 16: return env->CallObjectMethod(self, b.m4);
        case 18: return env->CallObjectMethod(self, b.m19);
        default: return nullptr;
    }
}

}  // namespace

unsigned int bitIndexOfMask(uint32_t value) {
    if (value >> 16) {
        return (value >> 24) ? kHighBit[value >> 24] + 24u : kHighBit[(value >> 16) & 0xFF] + 16u;
    }
    return (value >> 8) ? kHighBit[(value >> 8) & 0xFF] + 8u : kHighBit[value & 0xFF];
}

extern "C" JNIEXPORT jobject JNICALL KB_NATIVE(n9)(JNIEnv* env, jobject self) {
    if (!comm_isready()) return nullptr;
    const AdapterBindings& b = adapter_bindings;
    void* out = nullptr;
    int type = comm_receive(&out);
    if (type < 0) return env->CallObjectMethod(self, b.m17, static_cast<jint>(type));
    if (type == KB_EV_DECRYPT_ERROR) return env->CallObjectMethod(self, b.m14, b.i9);
    if (type == KB_EV_STATUS) return env->CallObjectMethod(self, b.m14, b.i10);
    // Every other event is read from its payload; none was given for a
    // message the channel re-opened for (type 0).
    auto* payload = static_cast<uint8_t*>(out);
    if (payload == nullptr) return nullptr;
    switch (type) {
        case KB_EV_TEXT:
            return env->CallObjectMethod(self, b.m15, text_of(env, payload, KB_EVENT_PAYLOAD_LEN));
        case KB_EV_STATE: return decode_state(env, self, payload);
        case KB_EV_CONTROL: return decode_control(env, self, payload);
        case KB_EV_CODE: return env->CallObjectMethod(self, b.m17, int_at(payload, 0));
        case KB_EV_TEXT_RECORD:
            return env->CallObjectMethod(self, b.m20, int_at(payload, 0),
                                         int_at(payload, offsetof(TextRecord, b)),
                                         text_of(env, payload + offsetof(TextRecord, text),
                                                 sizeof(TextRecord::text)));
        case KB_EV_VERSION: return env->CallObjectMethod(self, b.m18, int_at(payload, 0), jint{5});
        default: return nullptr;
    }
}
