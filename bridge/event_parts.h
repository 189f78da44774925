// The parts of event decoding that every protocol version reads the same
// way, and the two decoders each version gives (version_events.cpp): event
// type 6 and the action report of event type 7.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

inline jint be16(const uint8_t* p) {
    return (p[0] << 8) | p[1];
}

inline jint int_at(const uint8_t* p, size_t offset) {
    int32_t v;
    memcpy(&v, p + offset, sizeof(v));
    return v;
}

// An unsigned counter, zero-extended: never negative in Java.
inline jlong counter_at(const uint8_t* p, size_t offset) {
    uint32_t v;
    memcpy(&v, p + offset, sizeof(v));
    return static_cast<jlong>(v);
}

// A Java string from a zero-terminated text that may fill its whole field;
// the copy stops at the field's end so the VM never reads past it, and the
// bytes are made modified UTF-8 (a byte that begins no well-formed UTF-8
// sequence shows as '?').
jstring text_of(JNIEnv* env, const uint8_t* field, size_t width);

// The text step: null for an empty text, else every byte with its top bit
// set becomes '?' (in place, as the kernel module's bytes are not UTF-8).
jstring stepped_text_of(JNIEnv* env, uint8_t* field, size_t width);

// Event 6 state: i7 for flag bit 0, else i8 for flag bit 1, else i6.
jint state_of_flags(unsigned flags);

// What every version passes on of an action report: its entries as two Java
// arrays (null when there are none) and their count, and its stepped text.
struct ReportParts {
    jintArray values;
    jintArray actions;
    jint count;
    jstring text;
};

// False when the VM could not create an array or the text (its exception is
// then pending).
// extent: how far the payload's text may run (at least 336 bytes).
bool read_report_parts(JNIEnv* env, uint8_t* payload, size_t extent, ReportParts* parts);

// The version's decoders: m1 for event type 6, m21 for an action report.
jobject decode_state(JNIEnv* env, jobject self, uint8_t* payload);
jobject decode_action_report(JNIEnv* env, jobject self, uint8_t* payload, size_t extent);
