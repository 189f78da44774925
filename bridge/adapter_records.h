// Records that the adapter exchanges with the kernel module: the requests it
// sends and the events it decodes. All are packed, little-endian unless a
// field is a byte pair marked big-endian, and cleared before they are filled.
// This file holds the records every protocol version shares; the version's
// own (action request, name table, event 6) come from its version_records.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Channel message types of the adapter's requests.
constexpr int32_t KB_MSG_FLUSH = 2;          // plain, no payload (n4)
constexpr int32_t KB_MSG_CLIENT_PARAMS = 6;  // ClientParamsRecord
constexpr int32_t KB_MSG_ACTION = 7;         // ActionRecord
constexpr int32_t KB_MSG_COMMAND = 8;        // CommandRecord
constexpr int32_t KB_MSG_NAME_TABLE = 9;     // NameTableRecord
constexpr int32_t KB_MSG_TEXT = 10;          // TextRecord
constexpr int32_t KB_MSG_VERSION = 9999;     // plain, no payload

// Command codes of CommandRecord.
constexpr uint8_t KB_CMD_N7 = 9;
constexpr uint8_t KB_CMD_N8 = 12;
constexpr uint8_t KB_CMD_N10 = 15;
constexpr uint8_t KB_CMD_HEARTBEAT = 17;
constexpr uint8_t KB_CMD_N14 = 19;
constexpr uint8_t KB_CMD_N13 = 20;

// Every inbound secure payload is this long; a plain one may be longer.
constexpr size_t KB_EVENT_PAYLOAD_LEN = 336;
// Longest inbound payload (a plain one), so the longest event text.
constexpr size_t KB_EVENT_TEXT_MAX = 2040;

// Presence bits of every version's ActionRecord.
constexpr uint16_t KB_HAS_GROUP_A = 0x01;
constexpr uint16_t KB_HAS_P23 = 0x02;
constexpr uint16_t KB_HAS_P27 = 0x04;
constexpr uint16_t KB_HAS_P26 = 0x10;
constexpr uint16_t KB_HAS_P30 = 0x40;
constexpr uint16_t KB_HAS_LAST = 0x80;  // the last int parameter, when above 0

// Action slots of every version's ActionRecord.
constexpr int KB_ACTION_SLOTS = 4;

#pragma pack(push, 1)

struct CommandRecord {
    uint8_t code;
    uint8_t zero1[7];
    int32_t arg;  // codes 19 and 20
    uint8_t zero2[4];
    int64_t arg1;  // codes 19 and 20
    int64_t arg2;  // code 19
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

struct ActionReportEntry {
    uint16_t value;
    uint8_t action;  // kernel action code
    uint8_t unused;
};
static_assert(sizeof(ActionReportEntry) == 4);
static_assert(offsetof(ActionReportEntry, action) == 2);

// Event 7, subtypes 1 to 5, 13 and 14. Byte 1 is a one-bit mask in version
// 2.5 and a type bit in version 1; only version 2.5 reads the flag byte.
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

// The version's records, chosen by the build's include path.
#include "version_records.h"
