// "AT+SVCIFPGM=1,1" in two halves: the sources of one request, read into a
// record in the order the handler reads them, and the line composed from
// that record alone. The handler (dr_process_svc_information_read of
// handlers.h) reads and composes slot by slot, logging each step's lines as
// it goes; the compose half is also callable by itself over a whole record.
#pragma once

#include <array>

constexpr int SVC_VALUE_SIZE = 256;     // a value, its zero included
constexpr int SVC_LINE_MAX = 255;       // the line fits 256 bytes with its zero
constexpr int SVC_LOG_LINE_SIZE = 320;  // a composed log line, its zero included
constexpr int SVC_LOG_LINES_MAX = 8;

using SvcValue = std::array<char, SVC_VALUE_SIZE>;

// The sources of one request, in the order they are read. A value that a
// request does not read stays zero-filled; a property that is read holds its
// default ("NONE") where it is unset or empty.
struct SvcSources {
    int sales_code;    // Salescode after init_Feature (4 CTC, 6 KDI)
    int country_code;  // Countrycode after init_Feature (1 Korea)
    SvcValue model;    // ro.product.model
    SvcValue mdn;      // identity mask 64, or mask 8 for KDI and Korea
    int mdn_length;
    SvcValue hw_version;  // ril.hw_ver
    int hw_file_opened;   // 1 when ril.hw_ver was "NONE" and the factory file opened
    SvcValue hw_file;     // its first 255 bytes
    int hw_file_count;
    SvcValue pda_version;        // ro.build.PDA
    SvcValue pda_version_again;  // ro.build.PDA, read a second time
    SvcValue modem_version;      // ril.sw_ver
    int sdcard_opened;           // 1 when sdcard/.version opened
    SvcValue sdcard_version;     // its first 4 bytes
    SvcValue csc_version;        // ril.official_cscver
    SvcValue activation_date;    // ril.actdate
    SvcValue manufacture_date;   // ril.manufacturedate, not read for CTC
    SvcValue barcode;            // ril.barcode, not read for CTC
    int cdma;                    // gsm.current.phone-type begins with "2"
    SvcValue serial_number;      // ril.serialnumber, not read for KDI or CDMA
    SvcValue serial_no;          // ro.serialno, for KDI or after an empty serial number
    SvcValue device_identity;    // identity mask 16 (CDMA) or 50; not read in Korea
    int device_identity_length;
};

// The slots of the line, in order.
enum SvcSlot {
    SVC_MODEL,
    SVC_MDN,
    SVC_HW_VERSION,
    SVC_PDA_VERSION,
    SVC_PDA_VERSION_AGAIN,
    SVC_MODEM_VERSION,
    SVC_SDCARD_VERSION,
    SVC_HIDDEN_VERSION,
    SVC_CSC_VERSION,
    SVC_ACTIVATION_DATE,
    SVC_MANUFACTURE_DATE,
    SVC_BARCODE,
    SVC_SERIAL_NUMBER,
    SVC_DEVICE_IDENTITY,
    SVC_SLOT_COUNT
};

// What the compose half gives: the slots' values, the lines the handler
// logs (at DEBUG, in order) and the line itself.
struct SvcReply {
    std::array<SvcValue, SVC_SLOT_COUNT> values;
    std::array<std::array<char, SVC_LOG_LINE_SIZE>, SVC_LOG_LINES_MAX> lines;
    int line_count;
    std::array<char, SVC_LINE_MAX + 1> line;
    int length;
};

// The steps of a request, in the order they read and compose: one per slot
// (the two dates together), then the line.
enum SvcStep {
    SVC_STEP_MODEL,
    SVC_STEP_MDN,
    SVC_STEP_HW_VERSION,
    SVC_STEP_PDA_VERSION,
    SVC_STEP_PDA_VERSION_AGAIN,
    SVC_STEP_MODEM_VERSION,
    SVC_STEP_SDCARD_VERSION,
    SVC_STEP_HIDDEN_VERSION,
    SVC_STEP_CSC_VERSION,
    SVC_STEP_ACTIVATION_DATE,
    SVC_STEP_DATES,
    SVC_STEP_SERIAL_NUMBER,
    SVC_STEP_DEVICE_IDENTITY,
    SVC_STEP_LINE,
    SVC_STEP_COUNT
};

// Reads the sources of one step into s, logging what it reads.
void svc_read_step(int step, SvcSources* s);

// Composes one step from the sources into reply (its lines appended). Pure:
// looks at nothing but s and the values already in reply.
void svc_compose_step(int step, const SvcSources& s, SvcReply* reply);

// Clears reply and composes every step in turn.
void svc_compose(const SvcSources& s, SvcReply* reply);
