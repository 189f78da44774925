// The parts of the sending natives that every protocol version builds the
// same way: reading Java arrays, the action record's common fields, and the
// merging of n6's elements into action entries. Each version's n6 puts them
// together in its own order (version_requests.cpp).
#pragma once

#include "adapter_records.h"

#include <jni.h>

#include <cstdint>

inline jboolean sent_result(int result) {
    return result == 0 ? JNI_TRUE : JNI_FALSE;
}

// The elements of an int array that must hold at least count of them; null
// for a null array, a shorter one (the native would read past its end) or
// elements the VM cannot give.
jint* obtain_ints(JNIEnv* env, jintArray array, jint count);

// The 4-byte address fields carry the whole address on the 32-bit device,
// its low 32 bits on a 64-bit host.
inline uint32_t address_of(const char* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// The scalar parameters of n6, by their place in the record. short_arg goes
// to offset 8; last_arg is sent only when it is greater than 0.
struct ActionFields {
    jint p1, p2, p3, p4, p5, p6;
    jboolean options[7];  // P7 to P13
    jint p14;
    jint group_a[4];  // P15 to P18
    jint group_b[4];  // P19 to P22
    jint p23, p24, p25, p27;
    jint short_arg;
    jint last_arg;
};

namespace request_detail {

inline void put_be16(uint8_t* out, jint value) {
    out[0] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
    out[1] = static_cast<uint8_t>(value);
}

inline uint32_t group_of(const jint (&b)[4]) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Option bits of P7 to P13; 0x10 is never set.
constexpr uint8_t OPTION_BITS[7] = {0x01, 0x02, 0x04, 0x08, 0x20, 0x40, 0x80};

}  // namespace request_detail

// Fills every field of a cleared action record but the union, the entries
// and the two strings, with the presence bits of what it filled.
template <typename Record>
void fill_action_fields(Record* rec, const ActionFields& f) {
    uint16_t presence = 0;
    rec->p3 = static_cast<uint16_t>(f.p3);
    rec->p4 = static_cast<uint16_t>(f.p4);
    rec->p14 = f.p14;
    rec->short_arg = static_cast<uint16_t>(f.short_arg);
    rec->p25 = static_cast<uint8_t>(f.p25);
    rec->p6 = static_cast<uint16_t>(f.p6);
    rec->p5 = f.p5;
    rec->group_a = request_detail::group_of(f.group_a);
    rec->group_b = request_detail::group_of(f.group_b);
    if (rec->group_a != 0)
        presence |= KB_HAS_GROUP_A;
    if (f.p23 != 0) {
        request_detail::put_be16(rec->p23_be, f.p23);
        request_detail::put_be16(rec->p24_be, f.p24);
        presence |= KB_HAS_P23;
    }
    if (f.p27 != -1) {
        rec->p27 = f.p27;
        presence |= KB_HAS_P27;
    }
    if (f.last_arg > 0) {
        rec->last_arg = f.last_arg;
        presence |= KB_HAS_LAST;
    }
    uint8_t options = 0;
    for (int k = 0; k < 7; ++k) {
        if (f.options[k])
            options |= request_detail::OPTION_BITS[k];
    }
    rec->options = options;
    rec->p1 = f.p1;
    rec->p2 = f.p2;
    rec->presence = rec->presence | presence;
}

// A present string: its length and the address of its bytes, which the
// module reads during the send; they stay obtained until it has returned.
template <typename Record>
void put_p26(Record* rec, const char* utf, jsize length) {
    rec->p26_len = static_cast<uint16_t>(length);
    rec->p26_addr = address_of(utf);
    rec->presence = rec->presence | KB_HAS_P26;
}

template <typename Record>
void put_p30(Record* rec, const char* utf, jsize length) {
    rec->p30_len = static_cast<uint16_t>(length);
    rec->p30_addr = address_of(utf);
    rec->presence = rec->presence | KB_HAS_P30;
}

// Merges one element of n6 into the action entries, of which used are
// filled: add(entry) ORs the element's bits into every entry with its action
// code, value Q and value O (the stored 16-bit values against the full ints,
// so a value outside 0 to 65535 matches none); without a match the element
// takes the next slot. Returns the entries now used, or -1 when the element
// needs a slot beyond the record's (the request then fails: nothing sent).
template <typename Entry, int Slots, typename Add>
int merge_action_element(Entry (&entries)[Slots], int used, uint8_t code, jint value_q,
                         jint value_o, Add add) {
    bool matched = false;
    for (int e = 0; e < used; ++e) {
        Entry& entry = entries[e];
        if (entry.action == code && entry.value_q == value_q && entry.value_o == value_o) {
            add(entry);
            matched = true;
        }
    }
    if (matched)
        return used;
    if (used == Slots)
        return -1;
    Entry& entry = entries[used];
    entry.action = code;
    entry.value_q = static_cast<uint16_t>(value_q);
    entry.value_o = static_cast<uint16_t>(value_o);
    add(entry);
    return used + 1;
}

// The version's bits of a name-table entry from the caller's bits[i] (n11).
void put_name_bits(NameEntry* entry, jint value);
