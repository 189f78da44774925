// The events of protocol 1 that version 2.5 reads otherwise: event type 6
// with a type bit and 16 bits of flags, and the action report with a type bit
// in byte 1 and no flag.
#include "adapter_bindings.h"
#include "adapter_records.h"
#include "event_parts.h"

#include <cstddef>

jobject decode_state(JNIEnv* env, jobject self, uint8_t* payload) {
    const AdapterBindings& b = adapter_bindings;
    const auto* ev = reinterpret_cast<const Event6Record*>(payload);
    uint16_t flags;
    memcpy(&flags, payload + offsetof(Event6Record, flags), sizeof(flags));
    jstring text = stepped_text_of(env, payload + offsetof(Event6Record, text), sizeof(ev->text));
    if (text == nullptr && env->ExceptionCheck())
        return nullptr;
    return env->CallObjectMethod(
        self, b.m1, jint{ev->arg1}, jint{ev->arg2}, jint{ev->arg3}, jint{ev->arg4},
        be16(ev->arg5_be), text, counter_at(payload, offsetof(Event6Record, counter7)),
        counter_at(payload, offsetof(Event6Record, counter8)),
        int_at(payload, offsetof(Event6Record, arg9)), state_of_flags(flags),
        int_at(payload, offsetof(Event6Record, arg11)), java_of_type_bit(ev->type));
}

jobject decode_action_report(JNIEnv* env, jobject self, uint8_t* payload, size_t extent) {
    const AdapterBindings& b = adapter_bindings;
    ReportParts parts;
    if (!read_report_parts(env, payload, extent, &parts))
        return nullptr;
    const auto* rep = reinterpret_cast<const ActionReportRecord*>(payload);
    const uint8_t* ga = rep->group_a;
    const uint8_t* gb = rep->group_b;
    return env->CallObjectMethod(self, b.m21, java_of_type_bit(rep->mask),
                                 int_at(payload, offsetof(ActionReportRecord, arg2)),
                                 int_at(payload, offsetof(ActionReportRecord, arg3)),
                                 int_at(payload, offsetof(ActionReportRecord, arg4)),
                                 int_at(payload, offsetof(ActionReportRecord, arg5)), parts.text,
                                 jint{ga[0]}, jint{ga[1]}, jint{ga[2]}, jint{ga[3]}, jint{gb[0]},
                                 jint{gb[1]}, jint{gb[2]}, jint{gb[3]}, be16(rep->arg15_be),
                                 be16(rep->arg16_be), parts.values, parts.actions, parts.count);
}
