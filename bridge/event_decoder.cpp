// n9: receives one channel message and turns it into a CEAMessage built by
// one of the bound factory methods. The payload is copied into a zeroed
// buffer of the decoder's own: records are read at their fixed offsets, bytes
// past the end of the message read as zero (never as an earlier message's),
// and a text runs at most to the end of the message (a plain one may hold
// 2040 bytes, a secure one 336). Event type 6 and
// the action report differ between protocol versions: their decoders are the
// version's (version_events.cpp).
#include "event_decoder.h"

#include "adapter_bindings.h"
#include "adapter_exports.h"
#include "adapter_records.h"
#include "event_parts.h"
#include "modified_utf8.h"

#include <kchannel/comm.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::array<uint8_t, 256> HIGH_BIT = [] {
    std::array<uint8_t, 256> t{};
    t[0] = 255;
    for (int i = 1; i < 256; ++i) {
        int b = 7;
        while (!(i & (1 << b))) --b;
        t[i] = static_cast<uint8_t>(b);
    }
    return t;
}();
static_assert(KB_EVENT_TEXT_MAX == PLAIN_RX_PAYLOAD_MAX);
static_assert(HIGH_BIT[1] == 0 && HIGH_BIT[0x80] == 7 && HIGH_BIT[0xFF] == 7);

// Event types.
constexpr int KB_EV_TEXT = 2;
constexpr int KB_EV_STATUS = 4;
constexpr int KB_EV_STATE = 6;
constexpr int KB_EV_CONTROL = 7;
constexpr int KB_EV_CODE = 8;
constexpr int KB_EV_DECRYPT_ERROR = 9;
constexpr int KB_EV_TEXT_RECORD = 10;
constexpr int KB_EV_VERSION = 9999;

}  // namespace

jstring text_of(JNIEnv* env, const uint8_t* field, size_t width) {
    char text[modified_utf8_room(KB_EVENT_TEXT_MAX)];
    size_t len = strnlen(reinterpret_cast<const char*>(field),
                         width < KB_EVENT_TEXT_MAX ? width : KB_EVENT_TEXT_MAX);
    to_modified_utf8(field, len, text);
    return env->NewStringUTF(text);
}

jstring stepped_text_of(JNIEnv* env, uint8_t* field, size_t width) {
    if (field[0] == 0)
        return nullptr;
    size_t len = strnlen(reinterpret_cast<const char*>(field), width);
    for (size_t i = 0; i < len; ++i) {
        if (field[i] & 0x80)
            field[i] = '?';
    }
    return text_of(env, field, len);
}

jint state_of_flags(unsigned flags) {
    const AdapterBindings& b = adapter_bindings;
    return (flags & 0x01) ? b.i7 : (flags & 0x02) ? b.i8 : b.i6;
}

bool read_report_parts(JNIEnv* env, uint8_t* payload, size_t extent, ReportParts* parts) {
    const auto* rep = reinterpret_cast<const ActionReportRecord*>(payload);
    // A count above the ten entry slots is cut to ten: Java then gets two
    // arrays of ten elements and 10 as the count.
    int count = rep->count <= KB_REPORT_SLOTS ? rep->count : KB_REPORT_SLOTS;
    parts->values = nullptr;
    parts->actions = nullptr;
    parts->count = count;
    if (count > 0) {
        parts->values = env->NewIntArray(count);
        if (parts->values == nullptr)
            return false;
        parts->actions = env->NewIntArray(count);
        if (parts->actions == nullptr)
            return false;
        jint value_list[KB_REPORT_SLOTS];
        jint action_list[KB_REPORT_SLOTS];
        for (int k = 0; k < count; ++k) {
            const uint8_t* entry = payload + offsetof(ActionReportRecord, entries) + 4 * k;
            value_list[k] = entry[0] | (entry[1] << 8);
            action_list[k] = convertKAction(entry[offsetof(ActionReportEntry, action)]);
        }
        env->SetIntArrayRegion(parts->values, 0, count, value_list);
        env->SetIntArrayRegion(parts->actions, 0, count, action_list);
    }
    parts->text =
        stepped_text_of(env, payload + KB_REPORT_TEXT_OFFSET, extent - KB_REPORT_TEXT_OFFSET);
    return parts->text != nullptr || !env->ExceptionCheck();
}

namespace {

jobject decode_control(JNIEnv* env, jobject self, uint8_t* payload, size_t extent) {
    const AdapterBindings& b = adapter_bindings;
    switch (payload[0]) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 13:
        case 14:
            return decode_action_report(env, self, payload, extent);
        case 6:
            return env->CallObjectMethod(self, b.m3);
        case 7:
            return env->CallObjectMethod(self, b.m5);
        case 8:
            sendHeartBeat();  // the module expects it before anything else
            return env->CallObjectMethod(self, b.m2);
        case 10:
            return env->CallObjectMethod(self, b.m13);
        case 11:
            env->CallVoidMethod(
                self, b.m16,
                text_of(env, payload + KB_EVENT7_TEXT_OFFSET, extent - KB_EVENT7_TEXT_OFFSET));
            return nullptr;
        case 16:
            return env->CallObjectMethod(self, b.m4);
        case 18:
            return env->CallObjectMethod(self, b.m19);
        default:
            return nullptr;
    }
}

}  // namespace

unsigned int bitIndexOfMask(uint32_t value) {
    if (value >> 16) {
        return (value >> 24) ? HIGH_BIT[value >> 24] + 24u : HIGH_BIT[(value >> 16) & 0xFF] + 16u;
    }
    return (value >> 8) ? HIGH_BIT[(value >> 8) & 0xFF] + 8u : HIGH_BIT[value & 0xFF];
}

extern "C" JNIEXPORT jobject JNICALL KB_NATIVE(n9)(JNIEnv* env, jobject self) {
    if (!comm_isready())
        return nullptr;
    const AdapterBindings& b = adapter_bindings;
    void* out = nullptr;
    int type = comm_receive(&out);
    if (type < 0)
        return env->CallObjectMethod(self, b.m17, static_cast<jint>(type));
    if (type == KB_EV_DECRYPT_ERROR)
        return env->CallObjectMethod(self, b.m14, b.i9);
    if (type == KB_EV_STATUS)
        return env->CallObjectMethod(self, b.m14, b.i10);
    // Every other event is read from its payload; none was given for a
    // message the channel re-opened for (type 0).
    if (out == nullptr)
        return nullptr;
    // The message's bytes, then zeros: every record fits whatever the
    // message's length. extent is how far a text may run.
    uint8_t payload[KB_EVENT_TEXT_MAX + 1] = {};
    int got = comm_payload_len();
    size_t len = got < 0 ? 0 : got > static_cast<int>(KB_EVENT_TEXT_MAX) ? KB_EVENT_TEXT_MAX : got;
    memcpy(payload, out, len);
    size_t extent = len > KB_EVENT_PAYLOAD_LEN ? len : KB_EVENT_PAYLOAD_LEN;
    switch (type) {
        case KB_EV_TEXT:
            return env->CallObjectMethod(self, b.m15, text_of(env, payload, extent));
        case KB_EV_STATE:
            return decode_state(env, self, payload);
        case KB_EV_CONTROL:
            return decode_control(env, self, payload, extent);
        case KB_EV_CODE:
            return env->CallObjectMethod(self, b.m17, int_at(payload, 0));
        case KB_EV_TEXT_RECORD:
            return env->CallObjectMethod(
                self, b.m20, int_at(payload, 0), int_at(payload, offsetof(TextRecord, b)),
                text_of(env, payload + offsetof(TextRecord, text), sizeof(TextRecord::text)));
        case KB_EV_VERSION:
            return env->CallObjectMethod(self, b.m18, int_at(payload, 0), jint{5});
        default:
            return nullptr;
    }
}
