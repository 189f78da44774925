// The events of protocol 2.5 that version 1 reads otherwise: event type 6
// with its mask and the attribute flag, and the action report with a mask
// in byte 1 and the flag in byte 37.
#include "adapter_bindings.h"
#include "adapter_records.h"
#include "event_decoder.h"
#include "event_parts.h"

#include <cstddef>

jobject decode_state(JNIEnv* env, jobject self, uint8_t* payload) {
    const AdapterBindings& b = adapter_bindings;
    const auto* ev = reinterpret_cast<const Event6Record*>(payload);
    uint8_t flags = ev->flags;
    jint attribute = (flags & 0x04) ? b.i18 : b.i19;
    jstring text = stepped_text_of(env, payload + offsetof(Event6Record, text), sizeof(ev->text));
    if (text == nullptr && env->ExceptionCheck())
        return nullptr;
    auto mask = static_cast<uint32_t>(int_at(payload, offsetof(Event6Record, mask)));
    return env->CallObjectMethod(
        self, b.m1, jint{ev->arg1}, jint{ev->arg2}, jint{ev->arg3}, jint{ev->arg4},
        be16(ev->arg5_be), be16(ev->arg6_be), be16(ev->arg7_be), text,
        counter_at(payload, offsetof(Event6Record, counter9)),
        counter_at(payload, offsetof(Event6Record, counter10)),
        int_at(payload, offsetof(Event6Record, arg11)), state_of_flags(flags),
        int_at(payload, offsetof(Event6Record, arg13)), static_cast<jint>(bitIndexOfMask(mask)),
        attribute);
}

jobject decode_action_report(JNIEnv* env, jobject self, uint8_t* payload, size_t extent) {
    const AdapterBindings& b = adapter_bindings;
    ReportParts parts;
    if (!read_report_parts(env, payload, extent, &parts))
        return nullptr;
    const auto* rep = reinterpret_cast<const ActionReportRecord*>(payload);
    const uint8_t* ga = rep->group_a;
    const uint8_t* gb = rep->group_b;
    return env->CallObjectMethod(self, b.m21, static_cast<jint>(bitIndexOfMask(rep->mask)),
                                 int_at(payload, offsetof(ActionReportRecord, arg2)),
                                 int_at(payload, offsetof(ActionReportRecord, arg3)),
                                 int_at(payload, offsetof(ActionReportRecord, arg4)),
                                 int_at(payload, offsetof(ActionReportRecord, arg5)), parts.text,
                                 jint{ga[0]}, jint{ga[1]}, jint{ga[2]}, jint{ga[3]}, jint{gb[0]},
                                 jint{gb[1]}, jint{gb[2]}, jint{gb[3]}, be16(rep->arg15_be),
                                 be16(rep->arg16_be), static_cast<jboolean>(rep->flag & 0x01),
                                 parts.values, parts.actions, parts.count);
}
