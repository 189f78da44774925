// Records that the adapter exchanges with the kernel module: the requests it
// sends and the events it decodes. All are packed, little-endian unless a
// field is a byte pair marked big-endian, and cleared before they are filled.
#pragma once

#include "protocol.h"

#include <cstddef>
#include <cstdint>

// Channel message types of the adapter's requests.
constexpr int32_t KB_MSG_FLUSH = 2;            // plain, no payload (n4)
constexpr int32_t KB_MSG_CLIENT_PARAMS = 6;    // ClientParamsRecord
constexpr int32_t KB_MSG_ACTION = 7;           // ActionRecord
constexpr int32_t KB_MSG_COMMAND = 8;          // CommandRecord
constexpr int32_t KB_MSG_NAME_TABLE = 9;       // NameTableRecord
constexpr int32_t KB_MSG_TEXT = 10;            // TextRecord
constexpr int32_t KB_MSG_VALUE_LIST = 11;      // ValueListRecord
constexpr int32_t KB_MSG_VERSION = 9999;       // plain, no payload

// Command codes of CommandRecord.
constexpr uint8_t KB_CMD_N7 = 9;
constexpr uint8_t KB_CMD_N8 = 12;
constexpr uint8_t KB_CMD_N10 = 15;
constexpr uint8_t KB_CMD_HEARTBEAT = 17;
constexpr uint8_t KB_CMD_N14 = 19;
constexpr uint8_t KB_CMD_N13 = 20;

// Every inbound secure payload is this long; the decoder reads no further.
constexpr size_t KB_EVENT_PAYLOAD_LEN = 336;

#pragma pack(push, 1)

struct CommandRecord {
    uint8_t code;
    uint8_t zero1[7];
    int32_t arg;       // codes 19 and 20
    uint8_t zero2[4];
    int64_t arg1;      // codes 19 and 20
    int64_t arg2;      // code 19
    uint8_t zero3[304];
};
static_assert(sizeof(CommandRecord) == 336);
static_assert(offsetof(CommandRecord, arg) == 8);
static_assert(offsetof(CommandRecord, arg1) == 16);
static_assert(offsetof(CommandRecord, arg2) == 24);
static_assert(offsetof(CommandRecord, zero3) == 32);

struct ClientParamsRecord {
    int32_t pid;
    uint16_t a;
    uint16_t b;
    uint16_t c50;
    uint16_t c15;
    uint16_t c900_1;
    uint16_t c5;
    uint16_t c900_2;
    uint16_t zero1;
    int32_t c;
    uint16_t c2;
    uint16_t zero2;
};
static_assert(sizeof(ClientParamsRecord) == 28);
static_assert(offsetof(ClientParamsRecord, a) == 4);
static_assert(offsetof(ClientParamsRecord, b) == 6);
static_assert(offsetof(ClientParamsRecord, c50) == 8);
static_assert(offsetof(ClientParamsRecord, c15) == 10);
static_assert(offsetof(ClientParamsRecord, c900_1) == 12);
static_assert(offsetof(ClientParamsRecord, c5) == 14);
static_assert(offsetof(ClientParamsRecord, c900_2) == 16);
static_assert(offsetof(ClientParamsRecord, c) == 20);
static_assert(offsetof(ClientParamsRecord, c2) == 24);

// Also the layout of event type 10.
struct TextRecord {
    int32_t a;
    char text[256];  // at most 255 bytes, always zero-terminated
    int32_t b;
};
static_assert(sizeof(TextRecord) == 264);
static_assert(offsetof(TextRecord, text) == 4);
static_assert(offsetof(TextRecord, b) == 260);

constexpr int KB_VALUE_SLOTS = 32;
struct ValueListRecord {
    int32_t values[KB_VALUE_SLOTS];
    int32_t count;
};
static_assert(sizeof(ValueListRecord) == 132);
static_assert(offsetof(ValueListRecord, count) == 128);

#if KBRIDGE_PROTOCOL_25

constexpr int KB_NAME_SLOTS = 64;
constexpr int KB_NAME_BYTES = 16;
struct NameEntry {
    uint32_t mask;
    uint8_t length;              // low 8 bits of the UTF-8 length
    char name[KB_NAME_BYTES];    // no terminating zero when full
    uint8_t zero;
};
static_assert(sizeof(NameEntry) == 22);
static_assert(offsetof(NameEntry, length) == 4);
static_assert(offsetof(NameEntry, name) == 5);
static_assert(offsetof(NameEntry, zero) == 21);

struct NameTableRecord {
    int32_t count;
    NameEntry entries[KB_NAME_SLOTS];
};
static_assert(sizeof(NameTableRecord) == 1412);
static_assert(offsetof(NameTableRecord, entries) == 4);

struct ActionEntry {
    uint32_t mask;
    uint8_t action;      // kernel action code
    uint8_t attributes;  // OR of 1, 2, 3
    uint8_t zero;
    uint16_t value_q;
    uint16_t value_o;
};
static_assert(sizeof(ActionEntry) == 11);
static_assert(offsetof(ActionEntry, action) == 4);
static_assert(offsetof(ActionEntry, attributes) == 5);
static_assert(offsetof(ActionEntry, value_q) == 7);
static_assert(offsetof(ActionEntry, value_o) == 9);

constexpr int KB_ACTION_SLOTS = 4;
struct ActionRecord {
    uint16_t p3;
    uint16_t p4;
    int32_t p14;
    uint16_t p34;
    uint16_t presence;
    uint8_t p25;
    uint32_t union_mask;
    uint16_t p6;
    int32_t p5;
    uint32_t group_a;
    uint32_t group_b;
    uint8_t p23_be[2];
    uint8_t p24_be[2];
    int32_t p27;
    uint16_t p26_len;
    uint16_t p30_len;
    uint32_t p26_addr;
    uint32_t p30_addr;
    uint8_t zero1[4];
    int32_t p36;
    uint8_t options;
    uint8_t zero2[9];
    int32_t p1;
    int32_t p2;
    ActionEntry entries[KB_ACTION_SLOTS];
};
static_assert(sizeof(ActionRecord) == 121);
static_assert(offsetof(ActionRecord, p4) == 2);
static_assert(offsetof(ActionRecord, p14) == 4);
static_assert(offsetof(ActionRecord, p34) == 8);
static_assert(offsetof(ActionRecord, presence) == 10);
static_assert(offsetof(ActionRecord, p25) == 12);
static_assert(offsetof(ActionRecord, union_mask) == 13);
static_assert(offsetof(ActionRecord, p6) == 17);
static_assert(offsetof(ActionRecord, p5) == 19);
static_assert(offsetof(ActionRecord, group_a) == 23);
static_assert(offsetof(ActionRecord, group_b) == 27);
static_assert(offsetof(ActionRecord, p23_be) == 31);
static_assert(offsetof(ActionRecord, p24_be) == 33);
static_assert(offsetof(ActionRecord, p27) == 35);
static_assert(offsetof(ActionRecord, p26_len) == 39);
static_assert(offsetof(ActionRecord, p30_len) == 41);
static_assert(offsetof(ActionRecord, p26_addr) == 43);
static_assert(offsetof(ActionRecord, p30_addr) == 47);
static_assert(offsetof(ActionRecord, zero1) == 51);
static_assert(offsetof(ActionRecord, p36) == 55);
static_assert(offsetof(ActionRecord, options) == 59);
static_assert(offsetof(ActionRecord, zero2) == 60);
static_assert(offsetof(ActionRecord, p1) == 69);
static_assert(offsetof(ActionRecord, p2) == 73);
static_assert(offsetof(ActionRecord, entries) == 77);

// Presence bits of ActionRecord.
constexpr uint16_t KB_HAS_GROUP_A = 0x01;
constexpr uint16_t KB_HAS_P23 = 0x02;
constexpr uint16_t KB_HAS_P27 = 0x04;
constexpr uint16_t KB_HAS_P26 = 0x10;
constexpr uint16_t KB_HAS_P30 = 0x40;
constexpr uint16_t KB_HAS_P36 = 0x80;

// Event type 6.
struct Event6Record {
    uint8_t unused[4];
    int32_t arg11;
    uint8_t arg7_be[2];
    uint8_t arg6_be[2];
    uint8_t arg5_be[2];
    uint8_t arg1;
    uint8_t arg2;
    uint8_t arg3;
    uint8_t arg4;
    uint32_t counter10;
    uint32_t counter9;
    int32_t arg13;
    char text[256];
    uint32_t mask;
    uint8_t flags;
};
static_assert(sizeof(Event6Record) == 291);
static_assert(offsetof(Event6Record, arg11) == 4);
static_assert(offsetof(Event6Record, arg7_be) == 8);
static_assert(offsetof(Event6Record, arg6_be) == 10);
static_assert(offsetof(Event6Record, arg5_be) == 12);
static_assert(offsetof(Event6Record, arg1) == 14);
static_assert(offsetof(Event6Record, arg4) == 17);
static_assert(offsetof(Event6Record, counter10) == 18);
static_assert(offsetof(Event6Record, counter9) == 22);
static_assert(offsetof(Event6Record, arg13) == 26);
static_assert(offsetof(Event6Record, text) == 30);
static_assert(offsetof(Event6Record, mask) == 286);
static_assert(offsetof(Event6Record, flags) == 290);
static_assert(sizeof(Event6Record) <= KB_EVENT_PAYLOAD_LEN);

#endif  // KBRIDGE_PROTOCOL_25

struct ActionReportEntry {
    uint16_t value;
    uint8_t action;  // kernel action code
    uint8_t unused;
};
static_assert(sizeof(ActionReportEntry) == 4);
static_assert(offsetof(ActionReportEntry, action) == 2);

constexpr int KB_REPORT_SLOTS = 10;
struct ActionReportRecord {
    uint8_t subtype;
    uint8_t mask;
    uint8_t unused[6];
    int32_t arg2;
    int32_t arg3;
    int32_t arg4;
    int32_t arg5;
    uint8_t group_a[4];
    uint8_t group_b[4];
    uint8_t arg15_be[2];
    uint8_t arg16_be[2];
    uint8_t count;
    uint8_t flag;  // bit 0
    ActionReportEntry entries[KB_REPORT_SLOTS];
    // the text follows, up to the end of the payload
};
static_assert(sizeof(ActionReportRecord) == 78);
static_assert(offsetof(ActionReportRecord, arg2) == 8);
static_assert(offsetof(ActionReportRecord, arg5) == 20);
static_assert(offsetof(ActionReportRecord, group_a) == 24);
static_assert(offsetof(ActionReportRecord, group_b) == 28);
static_assert(offsetof(ActionReportRecord, arg15_be) == 32);
static_assert(offsetof(ActionReportRecord, arg16_be) == 34);
static_assert(offsetof(ActionReportRecord, count) == 36);
static_assert(offsetof(ActionReportRecord, flag) == 37);
static_assert(offsetof(ActionReportRecord, entries) == 38);
constexpr size_t KB_REPORT_TEXT_OFFSET = sizeof(ActionReportRecord);

#pragma pack(pop)

// Offsets of the texts of the other events.
constexpr size_t KB_EVENT7_TEXT_OFFSET = 8;  // subtype 11
