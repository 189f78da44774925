// "AT+DEVCONINFO" in two halves: the sources of one request, read into a
// record in the order the handler reads them, and the reply composed from
// that record alone. The handler (dr_process_devconinfo of handlers.h) reads
// and composes step by step, logging each step's lines as it goes; the
// compose half is also callable by itself over a whole record.
#pragma once

#include <array>

// How a request ends.
enum DevconinfoEnd {
    DEVCONINFO_GO_ON = 0,      // not yet: the next step follows
    DEVCONINFO_REPLY,          // the full reply
    DEVCONINFO_EARLY_BUSY,     // "BUSY" over the prefix's blank: +DEVCONINFO:BUSY
    DEVCONINFO_LATE_BUSY,      // "BUSY" after the prefix: +DEVCONINFO: BUSY
    DEVCONINFO_LATE_BUSY_CSC,  // the same for a missing CSC version (another log line)
    DEVCONINFO_NO_BODY,        // /proc/mounts did not open: no body at all
};

constexpr int DEVCONINFO_VALUE_SIZE = 100;  // a property value, its zero included
constexpr int DEVCONINFO_VERSION_SIZE = 256;
constexpr int DEVCONINFO_BODY_SIZE = 600;
constexpr int DEVCONINFO_LINE_SIZE = 128;  // a composed log line, its zero included
constexpr int DEVCONINFO_LINES_MAX = 24;

using DevconinfoValue = std::array<char, DEVCONINFO_VALUE_SIZE>;

// A PC-sync status file as the polls left it.
struct DevconinfoAnswer {
    int opened;  // 1 when the file opened within the six polls
    std::array<char, 100> text;
    int count;  // the bytes read (the buffer's size for a longer file)
};

// The sources of one request, in the order they are read. A value that a
// request does not read stays zero-filled; a property that is read holds its
// default where it is unset or empty.
struct DevconinfoSources {
    int sales_code;                  // Salescode after init_Feature
    int country_code;                // Countrycode after init_Feature
    int lock_question;               // phone_lock_status_checking as the request found it
    DevconinfoValue boot_completed;  // sys.boot_completed
    DevconinfoValue model;           // ro.product.model
    DevconinfoValue base_model;      // dev.lirn.sommode ("FALSE")
    DevconinfoValue pda_version;     // ro.build.PDA
    DevconinfoValue modem_version;   // ril.sw_ver
    DevconinfoValue csc_version;     // ril.official_cscver
    // The full version texts, read only where a short version cannot be made.
    std::array<char, DEVCONINFO_VERSION_SIZE> software_version;
    int software_version_length;
    std::array<char, DEVCONINFO_VERSION_SIZE> hidden_version;
    int hidden_version_length;
    DevconinfoValue service_state;         // ril.servicestate ("0")
    DevconinfoValue operator_numeric;      // gsm.operator.numeric, in service
    DevconinfoValue sim_state;             // gsm.sim.state ("ABSENT"), out of service
    DevconinfoValue sim_operator_numeric;  // gsm.sim.operator.numeric, SIM ready
    DevconinfoValue product_code;          // the source devconinfo_product_source() names
    DevconinfoValue imei;                  // identity mask 50
    DevconinfoValue serial_number;         // ril.serialnumber
    DevconinfoValue serial_no;             // ro.serialno (" "), where the first is empty
    int storage_files_opened;              // 1 when the eMMC CID and name files both opened
    std::array<char, 31> cid;              // the first 30 bytes of the CID text
    int cid_count;
    std::array<char, 7> storage_name;  // the first 6 bytes of the name text
    int storage_name_count;
    DevconinfoValue phone_number;  // identity mask devconinfo_phone_mask()
    int sd_card;                   // 1 mounted, 0 not, -1 /proc/mounts did not open
    DevconinfoAnswer limit;        // the IT-policy answer
    int screen_locked;             // 1 when a lock key file holds a byte
    DevconinfoAnswer lock;         // the lock answer, read only on a locked screen
    int user;                      // getCurrentUserInfo()
};

// The property a request reads its product code from, and its default.
struct DevconinfoProductSource {
    const char* key;
    const char* default_value;
};
DevconinfoProductSource devconinfo_product_source(const DevconinfoSources& s);

// The identity mask of the phone number: 64 for sales-code groups 2 and 3,
// else 72.
int devconinfo_phone_mask(const DevconinfoSources& s);

// 1 when the model name and both versions give the short VER and HIDVER
// forms; 0 when the full version texts are needed.
int devconinfo_short_versions(const DevconinfoSources& s);

// 1 when the service state is in service or emergency only ('0' or '2').
int devconinfo_in_service(const DevconinfoSources& s);

// 1 when an out-of-service request reads the SIM's operator number.
int devconinfo_sim_ready(const DevconinfoSources& s);

// The fields of the body, in the order they are made (LIMIT is made before
// LOCK, and sent after it).
enum DevconinfoField {
    DEVCONINFO_MN,
    DEVCONINFO_BASE,
    DEVCONINFO_VER,
    DEVCONINFO_HIDVER,
    DEVCONINFO_NETWORK,
    DEVCONINFO_PRD,
    DEVCONINFO_SN,
    DEVCONINFO_UN,
    DEVCONINFO_PN,
    DEVCONINFO_CON,
    DEVCONINFO_LIMIT,
    DEVCONINFO_LOCK,
    DEVCONINFO_SDP,
    DEVCONINFO_USER,
    DEVCONINFO_FIELD_COUNT
};

// What the compose half gives: how the request ends, the lock question's
// new state, the fields made so far, the lines the handler logs (at DEBUG,
// in order) and the body.
struct DevconinfoReply {
    int end;  // DevconinfoEnd
    int lock_question;
    std::array<DevconinfoValue, DEVCONINFO_FIELD_COUNT> fields;  // empty: not made
    std::array<std::array<char, DEVCONINFO_LINE_SIZE>, DEVCONINFO_LINES_MAX> lines;
    int line_count;
    std::array<char, DEVCONINFO_BODY_SIZE> body;  // the full reply only
    int body_length;
};

// The steps of a request, in the order they read and compose.
enum DevconinfoStep {
    DEVCONINFO_STEP_BOOT,
    DEVCONINFO_STEP_MODEL,
    DEVCONINFO_STEP_BASE,
    DEVCONINFO_STEP_PDA,
    DEVCONINFO_STEP_MODEM,
    DEVCONINFO_STEP_CSC,
    DEVCONINFO_STEP_VER,
    DEVCONINFO_STEP_HIDVER,
    DEVCONINFO_STEP_NETWORK,
    DEVCONINFO_STEP_PRODUCT,
    DEVCONINFO_STEP_SERIAL,
    DEVCONINFO_STEP_STORAGE,
    DEVCONINFO_STEP_PHONE,
    DEVCONINFO_STEP_CONNECTION,
    DEVCONINFO_STEP_LIMIT,
    DEVCONINFO_STEP_LOCK,
    DEVCONINFO_STEP_SDP,
    DEVCONINFO_STEP_USER,
    DEVCONINFO_STEP_BODY,
    DEVCONINFO_STEP_COUNT
};

// Reads the sources of one step into s (properties, files, the identity
// store, broadcasts and polls), logging what it reads; the step's reading
// choices are those of the functions above, over what s already holds.
void devconinfo_read_step(int step, DevconinfoSources* s);

// Starts a reply: nothing made, the lock question as the request found it.
void devconinfo_start(const DevconinfoSources& s, DevconinfoReply* reply);

// Composes one step from the sources into reply (its lines appended); the
// step's end, DEVCONINFO_GO_ON where the next step follows. Pure: looks at
// nothing but s and the fields already in reply.
int devconinfo_compose_step(int step, const DevconinfoSources& s, DevconinfoReply* reply);

// Starts reply and composes every step in turn until one ends the request;
// that end.
int devconinfo_compose(const DevconinfoSources& s, DevconinfoReply* reply);
