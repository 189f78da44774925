// "AT+DEVCONINFO": one line that tells a desktop synchronisation tool who
// the device is and in what state: model, versions, network codes, product
// code, serial number and IMEI, storage id, USB modes, screen lock, IT-policy
// limit and the current user. "BUSY" asks the tool to come back later.
//
// Each step reads its sources into a DevconinfoSources record, then composes
// its field from that record alone and logs the composed lines, so the log
// keeps the order of reading; the compose half is pure (see devconinfo.h).
#include "devconinfo.h"

#include <cutils/properties.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "current_user.h"
#include "daemon_log.h"
#include "handlers.h"
#include "launcher.h"
#include "market.h"
#include "pc_sync_status.h"
#include "probes.h"
#include "radio_identity.h"
#include "version.h"

namespace {

constexpr char BUSY[] = "BUSY";
constexpr char X_RUN[] = "XXXXXXXXXXXXXX";  // fourteen X: the product code's default
constexpr char CTC_RUN[] = "XXXXXXXXXXXCTC";
constexpr char DCM_RUN[] = "XXXXXXXXXXXDCM";
constexpr char HVID_TEXT[] = ";HVID(Data:196609,Cache:262145,System:327681)";
constexpr char SN_IMEI_FIXED[] = "SN();IMEI();";  // the SN+IMEI field without its values
static_assert(sizeof(SN_IMEI_FIXED) - 1 == 12);
constexpr char REPLY_END[] = "\r\n#OK#\r\n";
static_assert(sizeof(HVID_TEXT) - 1 == 45 && sizeof(REPLY_END) - 1 == 8);

constexpr char EAS_BROADCAST[] = "am broadcast -a com.intent.action.LIRN_GET_EAS_STATUS";
constexpr char LOCK_BROADCAST[] = "am broadcast -a com.intent.action.LIRN_GET_LOCK_STATUS";
constexpr int STATUS_POLLS = 6;
constexpr useconds_t STATUS_POLL_GAP_US = 300 * 1000;

constexpr int FIELD_LONG = 100;    // MN, BASE, PRD, SN+IMEI, UN, PN, CON
constexpr int FIELD_VERSION = 90;  // VER, HIDVER
constexpr int FIELD_SHORT = 20;    // MNC+MCC, LOCK, LIMIT, SDP, USER

// Each field's capacity, its zero included, by DevconinfoField.
constexpr std::array<int, DEVCONINFO_FIELD_COUNT> FIELD_SIZES = {
    FIELD_LONG, FIELD_LONG, FIELD_VERSION, FIELD_VERSION, FIELD_SHORT, FIELD_LONG,  FIELD_LONG,
    FIELD_LONG, FIELD_LONG, FIELD_LONG,    FIELD_SHORT,   FIELD_SHORT, FIELD_SHORT, FIELD_SHORT,
};
static_assert(FIELD_LONG <= DEVCONINFO_VALUE_SIZE);

using ShortName = std::array<char, 10>;
using ShortVersion = std::array<char, 20>;

// ---- compose: pure functions of the sources ------------------------------

// Appends one line to the reply's log; a line that would not fit the
// line buffer is cut (the longest, a full field's, fits).
__attribute__((format(printf, 2, 3))) void add_line(DevconinfoReply* r, const char* format, ...) {
    if (r->line_count >= DEVCONINFO_LINES_MAX)
        return;
    std::array<char, DEVCONINFO_LINE_SIZE>& line = r->lines[static_cast<size_t>(r->line_count++)];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line.data(), line.size(), format, ap);
    va_end(ap);
}

// Formats a field; every value is kept short enough by its caller to fit,
// and a longer result would be cut, never written past the field. The field
// is logged as it is made.
__attribute__((format(printf, 3, 4))) void set_field(DevconinfoReply* r, int field,
                                                     const char* format, ...) {
    DevconinfoValue& text = r->fields[static_cast<size_t>(field)];
    const int size = FIELD_SIZES[static_cast<size_t>(field)];
    text.fill(0);
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text.data(), static_cast<size_t>(size), format, ap);
    va_end(ap);
    int length = n < 0 ? 0 : (n > size - 1 ? size - 1 : n);
    add_line(r, "[DEVCONINFO]%s(len:%d)\n", text.data(), length);
}

// The model name without the maker word; empty when there is none.
DevconinfoValue model_name(const DevconinfoSources& s) {
    DevconinfoValue name = {};
    if (strncmp(s.model.data(), "KORVANE", 7) != 0) {
        name = s.model;
    } else if (const char* dash = strchr(s.model.data(), '-')) {
        snprintf(name.data(), name.size(), "%s", dash + 1);
    }
    return name;
}

// The model's short name: the second "-" piece for sales-code group 3, else
// its first 9 characters. A second piece longer than 9 characters is cut to
// 9, as the other groups' names are.
ShortName short_name(const DevconinfoSources& s) {
    ShortName name = {};
    const DevconinfoValue model = model_name(s);
    if (!model[0])
        return name;
    if (s.sales_code != 3) {
        snprintf(name.data(), name.size(), "%.9s", model.data());
        return name;
    }
    const char* p = model.data();
    for (int piece = 0; piece < 2; ++piece) {
        while (*p == '-') ++p;
        if (!*p)
            return name;
        const char* end = strchr(p, '-');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (piece == 1) {
            snprintf(name.data(), name.size(), "%.*s", static_cast<int>(n), p);
            return name;
        }
        p += n;
    }
    return name;
}

// The up to 4 characters after the first "." of version; null when there is
// no ".".
const char* after_dot(const char* version) {
    const char* dot = strchr(version, '.');
    return dot ? dot + 1 : nullptr;
}

ShortVersion pda_short(const DevconinfoSources& s) {
    ShortVersion text = {};
    if (const char* rest = s.pda_version[0] ? after_dot(s.pda_version.data()) : nullptr)
        snprintf(text.data(), text.size(), "%s%s%.4s", short_name(s).data(),
                 s.sales_code == 3 ? "US" : "", rest);
    return text;
}

ShortVersion modem_short(const DevconinfoSources& s) {
    ShortVersion text = {};
    if (const char* rest = after_dot(s.modem_version.data()))
        snprintf(text.data(), text.size(), "%s%.4s", short_name(s).data(), rest);
    return text;
}

// MNC is the operator number after its first 3 characters, MCC those 3. An
// MNC too long for the 20-byte field is cut to what fits.
void network_field(DevconinfoReply* r, const char* numeric) {
    size_t n = strlen(numeric);
    if (n == 0) {
        set_field(r, DEVCONINFO_NETWORK, "MNC();MCC();");
        return;
    }
    int mcc = n < 3 ? static_cast<int>(n) : 3;
    int mnc_room = FIELD_SHORT - 1 - 12 - mcc;
    set_field(r, DEVCONINFO_NETWORK, "MNC(%.*s);MCC(%.*s);", mnc_room, numeric + mcc, mcc, numeric);
}

// "c", two characters of the eMMC name chosen by the maker's number, and 12
// characters of the CID, upper case; empty when a file is missing or short.
std::array<char, 20> storage_number(const DevconinfoSources& s) {
    std::array<char, 20> value = {};
    if (!s.storage_files_opened || s.cid_count < 30 || s.storage_name_count < 6)
        return value;
    const char* cid = s.cid.data();
    int first = -1;
    if (strncmp(cid, "15", 2) == 0)
        first = 0;
    else if (strncmp(cid, "02", 2) == 0 || strncmp(cid, "45", 2) == 0)
        first = 3;
    else if (strncmp(cid, "11", 2) == 0)
        first = 1;
    size_t n = 0;
    value[n++] = 'c';
    if (first >= 0) {
        value[n++] = s.storage_name[static_cast<size_t>(first)];
        value[n++] = s.storage_name[static_cast<size_t>(first) + 1];
    }
    memcpy(value.data() + n, cid + 18, 12);
    for (char& c : value) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return value;
}

// The whole file is exactly the expected text: a zero byte after the text,
// or a file too long for the buffer, is another answer.
bool answer_is(const DevconinfoAnswer& answer, std::string_view expected) {
    return answer.count == static_cast<int>(expected.size()) &&
           std::string_view(answer.text.data(), expected.size()) == expected;
}

int compose_boot(const DevconinfoSources& s, DevconinfoReply* r) {
    if (strcmp(s.boot_completed.data(), "1") != 0) {
        add_line(r, "boot not completed");
        return DEVCONINFO_EARLY_BUSY;
    }
    add_line(r, "[ret DEVCONINFO]BOOT_COMPLETE\n");
    return DEVCONINFO_GO_ON;
}

int compose_model(const DevconinfoSources& s, DevconinfoReply* r) {
    DevconinfoValue model = model_name(s);
    if (model[0])
        set_field(r, DEVCONINFO_MN, "MN(%s);", model.data());
    return DEVCONINFO_GO_ON;
}

int compose_base(const DevconinfoSources& s, DevconinfoReply* r) {
    set_field(r, DEVCONINFO_BASE, "%s",
              strcmp(s.base_model.data(), "TRUE") == 0 ? "BASE(ZQ-N100);" : "BASE(ZQ-I2000);");
    return DEVCONINFO_GO_ON;
}

int compose_nothing(const DevconinfoSources& /*s*/, DevconinfoReply* /*r*/) {
    return DEVCONINFO_GO_ON;
}

int compose_modem(const DevconinfoSources& s, DevconinfoReply* /*r*/) {
    return s.modem_version[0] ? DEVCONINFO_GO_ON : DEVCONINFO_LATE_BUSY;
}

int compose_csc(const DevconinfoSources& s, DevconinfoReply* /*r*/) {
    return s.csc_version[0] ? DEVCONINFO_GO_ON : DEVCONINFO_LATE_BUSY_CSC;
}

// A full version text too long for its 90-byte field is cut to what fits.
int compose_ver(const DevconinfoSources& s, DevconinfoReply* r) {
    if (devconinfo_short_versions(s)) {
        ShortVersion pda = pda_short(s);
        ShortVersion modem = modem_short(s);
        set_field(r, DEVCONINFO_VER, "VER(%s/%s/%s/%s);", pda.data(), pda.data(), modem.data(),
                  modem.data());
    } else {
        int n = s.software_version_length;
        set_field(r, DEVCONINFO_VER, "VER(%.*s);", n < FIELD_VERSION - 7 ? n : FIELD_VERSION - 7,
                  s.software_version.data());
    }
    return DEVCONINFO_GO_ON;
}

int compose_hidver(const DevconinfoSources& s, DevconinfoReply* r) {
    if (devconinfo_short_versions(s)) {
        ShortVersion pda = pda_short(s);
        ShortVersion modem = modem_short(s);
        set_field(r, DEVCONINFO_HIDVER, "HIDVER(%s/%s/%s/%s);", pda.data(), pda.data(),
                  modem.data(), modem.data());
    } else {
        int n = s.hidden_version_length;
        set_field(r, DEVCONINFO_HIDVER, "HIDVER(%.*s);",
                  n < FIELD_VERSION - 10 ? n : FIELD_VERSION - 10, s.hidden_version.data());
    }
    return DEVCONINFO_GO_ON;
}

int compose_network(const DevconinfoSources& s, DevconinfoReply* r) {
    if (devconinfo_in_service(s)) {
        network_field(r, s.operator_numeric.data());
        return DEVCONINFO_GO_ON;
    }
    add_line(r, "[DEVCONINFO]no service\n");
    if (devconinfo_sim_ready(s))
        network_field(r, s.sim_operator_numeric.data());
    else
        set_field(r, DEVCONINFO_NETWORK, "MNC();MCC();");
    return DEVCONINFO_GO_ON;
}

int compose_product(const DevconinfoSources& s, DevconinfoReply* r) {
    const int sales = s.sales_code;
    DevconinfoValue v = s.product_code;
    if (s.country_code == 1) {
        v.fill(0);
        snprintf(v.data(), v.size(), "%.3s",
                 strcmp(s.product_code.data(), "KTT") == 0 ? "KTF" : s.product_code.data());
    }
    if (strcmp(v.data(), "Not Active") == 0) {
        set_field(r, DEVCONINFO_PRD, "PRD(%s);",
                  sales == 4   ? CTC_RUN
                  : sales == 5 ? DCM_RUN
                               : X_RUN);
    } else if (sales == 2 || sales == 3 || sales > 99) {
        // The code ends where the X run ends; a code of more than 14
        // characters keeps its first 14, so the field stays 20 bytes.
        std::array<char, sizeof(X_RUN)> run = {};
        memcpy(run.data(), X_RUN, sizeof(X_RUN));
        size_t n = strnlen(v.data(), sizeof(X_RUN) - 1);
        memcpy(run.data() + (sizeof(X_RUN) - 1 - n), v.data(), n);
        set_field(r, DEVCONINFO_PRD, "PRD(%s);", run.data());
    } else {
        set_field(r, DEVCONINFO_PRD, "PRD(%s);", v.data());
    }
    return DEVCONINFO_GO_ON;
}

// The serial number is cut where it and the IMEI would not fit the field.
int compose_serial(const DevconinfoSources& s, DevconinfoReply* r) {
    const char* serial = s.serial_number[0] ? s.serial_number.data() : s.serial_no.data();
    int serial_room = FIELD_LONG - 1 - static_cast<int>(sizeof(SN_IMEI_FIXED) - 1) -
                      static_cast<int>(strlen(s.imei.data()));
    set_field(r, DEVCONINFO_SN, "SN(%.*s);IMEI(%s);", serial_room, serial, s.imei.data());
    return DEVCONINFO_GO_ON;
}

int compose_storage(const DevconinfoSources& s, DevconinfoReply* r) {
    set_field(r, DEVCONINFO_UN, "UN(%s);", storage_number(s).data());
    return DEVCONINFO_GO_ON;
}

int compose_phone(const DevconinfoSources& s, DevconinfoReply* r) {
    set_field(r, DEVCONINFO_PN, "PN(%s);", s.phone_number.data());
    return DEVCONINFO_GO_ON;
}

int compose_connection(const DevconinfoSources& s, DevconinfoReply* r) {
    if (s.sd_card < 0)
        return DEVCONINFO_NO_BODY;
    set_field(r, DEVCONINFO_CON, "CON(%s);", s.sd_card ? "AT,MTP,MTP" : "AT,MTP");
    return DEVCONINFO_GO_ON;
}

int compose_limit(const DevconinfoSources& s, DevconinfoReply* r) {
    const char* value = "FALSE";
    if (!s.limit.opened) {
        add_line(r, "Can't open IT Policy file PATH");
    } else if (answer_is(s.limit, "True")) {
        value = "TRUE";
    } else if (!answer_is(s.limit, "False")) {
        r->lock_question = answer_is(s.limit, "Invalid") ? 0 : 1;
        return DEVCONINFO_EARLY_BUSY;
    }
    set_field(r, DEVCONINFO_LIMIT, "LIMIT(%s);", value);
    return DEVCONINFO_GO_ON;
}

int compose_lock(const DevconinfoSources& s, DevconinfoReply* r) {
    const char* value = "NONE";
    if (!s.screen_locked) {
        r->lock_question = 0;
    } else if (!s.lock.opened) {
        r->lock_question = 1;
        return DEVCONINFO_EARLY_BUSY;
    } else if (answer_is(s.lock, "True")) {
        value = "DEVICE";
        r->lock_question = 0;
    } else if (answer_is(s.lock, "False")) {
        r->lock_question = 0;
    } else {
        r->lock_question = answer_is(s.lock, "Invalid") ? 0 : 1;
        return DEVCONINFO_EARLY_BUSY;
    }
    set_field(r, DEVCONINFO_LOCK, "LOCK(%s);", value);
    return DEVCONINFO_GO_ON;
}

int compose_sdp(const DevconinfoSources& /*s*/, DevconinfoReply* r) {
    set_field(r, DEVCONINFO_SDP, "SDP(%s)", "RUNTIME");
    return DEVCONINFO_GO_ON;
}

int compose_user(const DevconinfoSources& s, DevconinfoReply* r) {
    set_field(r, DEVCONINFO_USER, ";USER(%s)", s.user == 0 ? "OWNER" : "GUEST");
    return DEVCONINFO_GO_ON;
}

// A body that would not fit its 600 bytes (only with very long property
// values) is answered with the late "BUSY" rather than cut mid-field.
int compose_body(const DevconinfoSources& /*s*/, DevconinfoReply* r) {
    auto f = [r](int field) { return r->fields[static_cast<size_t>(field)].data(); };
    int n = snprintf(r->body.data(), r->body.size(), "%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s",
                     f(DEVCONINFO_MN), f(DEVCONINFO_BASE), f(DEVCONINFO_VER), f(DEVCONINFO_HIDVER),
                     f(DEVCONINFO_NETWORK), f(DEVCONINFO_PRD), f(DEVCONINFO_SN), f(DEVCONINFO_UN),
                     f(DEVCONINFO_PN), f(DEVCONINFO_CON), f(DEVCONINFO_LOCK), f(DEVCONINFO_LIMIT),
                     f(DEVCONINFO_SDP), HVID_TEXT, f(DEVCONINFO_USER), REPLY_END);
    if (n < 0 || n >= static_cast<int>(r->body.size())) {
        r->body.fill(0);
        return DEVCONINFO_LATE_BUSY;
    }
    r->body_length = n;
    add_line(r, "[DEVCONINFO]%s(len:%d)\n", REPLY_END, 8);
    return DEVCONINFO_REPLY;
}

using ComposeStep = int (*)(const DevconinfoSources&, DevconinfoReply*);

// By DevconinfoStep.
constexpr std::array<ComposeStep, DEVCONINFO_STEP_COUNT> COMPOSE_STEPS = {
    compose_boot,   compose_model,   compose_base,   compose_nothing,    compose_modem,
    compose_csc,    compose_ver,     compose_hidver, compose_network,    compose_product,
    compose_serial, compose_storage, compose_phone,  compose_connection, compose_limit,
    compose_lock,   compose_sdp,     compose_user,   compose_body,
};

// ---- read: the sources of each step --------------------------------------

void read_property(const char* key, DevconinfoValue& value, const char* default_value) {
    value.fill(0);
    property_get(key, value.data(), default_value);
}

void read_boot(DevconinfoSources* s) {
    read_property("sys.boot_completed", s->boot_completed, "");
}

void read_model(DevconinfoSources* s) {
    read_property("ro.product.model", s->model, "");
}

void read_base(DevconinfoSources* s) {
    read_property("dev.lirn.sommode", s->base_model, "FALSE");
}

void read_pda(DevconinfoSources* s) {
    read_property("ro.build.PDA", s->pda_version, "");
}

void read_modem(DevconinfoSources* s) {
    read_property("ril.sw_ver", s->modem_version, "");
}

void read_csc(DevconinfoSources* s) {
    read_property("ril.official_cscver", s->csc_version, "");
}

void read_software_version(DevconinfoSources* s) {
    if (devconinfo_short_versions(*s))
        return;
    LOGD("SW Version Request\n");
    s->software_version_length = dr_process_swver(s->software_version.data(), 0);
}

void read_hidden_version(DevconinfoSources* s) {
    if (devconinfo_short_versions(*s))
        return;
    LOGD("Hidden Version Request\n");
    s->hidden_version_length = dr_process_hidden_version(s->hidden_version.data(), 0);
}

void read_network(DevconinfoSources* s) {
    read_property("ril.servicestate", s->service_state, "0");
    if (devconinfo_in_service(*s)) {
        read_property("gsm.operator.numeric", s->operator_numeric, "");
        return;
    }
    read_property("gsm.sim.state", s->sim_state, "ABSENT");
    if (devconinfo_sim_ready(*s))
        read_property("gsm.sim.operator.numeric", s->sim_operator_numeric, "");
}

void read_product(DevconinfoSources* s) {
    DevconinfoProductSource source = devconinfo_product_source(*s);
    read_property(source.key, s->product_code, source.default_value);
}

void read_serial(DevconinfoSources* s) {
    read_radio_identity(s->imei.data(), 50);
    read_property("ril.serialnumber", s->serial_number, "");
    if (!s->serial_number[0])
        read_property("ro.serialno", s->serial_no, " ");
}

// The eMMC identification files: both must open.
void read_storage(DevconinfoSources* s) {
    FILE* cid_file = fopen("/sys/block/mmcblk0/device/cid", "re");
    FILE* name_file = fopen("/sys/block/mmcblk0/device/name", "re");
    if (!cid_file || !name_file) {
        LOGD("UN File Open Fail\n");
        if (cid_file)
            fclose(cid_file);
        if (name_file)
            fclose(name_file);
        return;
    }
    LOGD("UN File Open Success\n");
    s->storage_files_opened = 1;
    s->cid_count = static_cast<int>(fread(s->cid.data(), 1, 30, cid_file));
    s->storage_name_count = static_cast<int>(fread(s->storage_name.data(), 1, 6, name_file));
    fclose(cid_file);
    fclose(name_file);
}

void read_phone(DevconinfoSources* s) {
    read_radio_identity(s->phone_number.data(), devconinfo_phone_mask(*s));
}

// 1 when a line of /proc/mounts names the external SD card, 0 when none
// does, -1 when the file does not open. Whole lines are read, however long.
void read_connection(DevconinfoSources* s) {
    FILE* f = fopen("/proc/mounts", "re");
    if (!f) {
        LOGE("Error opening /proc/mounts (%s)", strerror(errno));
        s->sd_card = -1;
        return;
    }
    char* line = nullptr;
    size_t capacity = 0;
    int found = 0;
    while (getline(&line, &capacity, f) >= 0) {
        if (strstr(line, "/storage/extSdCard")) {
            found = 1;
            break;
        }
    }
    free(line);
    fclose(f);
    LOGD(found ? "sd card mounted\n" : "sd card unmounted\n");
    s->sd_card = found;
}

// Polls a PC-sync status file up to six times, 300 ms apart.
void poll_status(int (*reader)(char*, int, int*), DevconinfoAnswer& answer) {
    for (int i = 0; i < STATUS_POLLS; ++i) {
        answer.text.fill(0);
        answer.count = 0;
        if (reader(answer.text.data(), static_cast<int>(answer.text.size()), &answer.count) == 1) {
            answer.opened = 1;
            return;
        }
        usleep(STATUS_POLL_GAP_US);
    }
    answer.opened = 0;
}

// The IT-policy question goes out on every request that gets this far.
void read_limit(DevconinfoSources* s) {
    int sent = dr_send_intent(EAS_BROADCAST);
    LOGD("sending intent EAS result = %d.\n", sent);
    poll_status(dr_process_get_itpoicy_lock_status, s->limit);
}

// 1 when a screen-lock key file holds at least one byte. The paths are
// relative to the working directory, "/".
int screen_locked() {
    int locked = 0;
    for (const char* path : {"data/system/gesture.key", "data/system/password.key"}) {
        if (FILE* f = fopen(path, "re")) {
            char byte = 0;
            if (fread(&byte, 1, 1, f) == 1)
                locked = 1;
            fclose(f);
        }
    }
    return locked;
}

// On a locked screen the lock question goes out unless one is outstanding;
// its answer is polled either way.
void read_lock(DevconinfoSources* s) {
    s->screen_locked = screen_locked();
    if (!s->screen_locked)
        return;
    LOGD("[DEVCONINFO] phone_lock_status_checking(%d)\n", s->lock_question);
    if (s->lock_question == 0) {
        int sent = dr_send_intent(LOCK_BROADCAST);
        LOGD("sending intent lock result = %d.\n", sent);
    }
    poll_status(dr_process_get_lock_status, s->lock);
}

void read_user(DevconinfoSources* s) {
    s->user = getCurrentUserInfo();
    LOGE("CurrentUser(%d)\n", s->user);
}

using ReadStep = void (*)(DevconinfoSources*);

// By DevconinfoStep; null where a step reads nothing.
constexpr std::array<ReadStep, DEVCONINFO_STEP_COUNT> READ_STEPS = {
    read_boot,
    read_model,
    read_base,
    read_pda,
    read_modem,
    read_csc,
    read_software_version,
    read_hidden_version,
    read_network,
    read_product,
    read_serial,
    read_storage,
    read_phone,
    read_connection,
    read_limit,
    read_lock,
    nullptr,
    read_user,
    nullptr,
};

// "BUSY" right after the prefix's colon, over its blank: +DEVCONINFO:BUSY.
int early_busy(char* buffer, int idx) {
    int end = at_reply_append(buffer, idx - 1, BUSY, 4);
    LOGD("[ret DEVCONINFO]%s(len:%d)\n", buffer, end);
    return end;
}

// "BUSY" after the whole prefix: +DEVCONINFO: BUSY.
int late_busy(char* buffer, int idx, const char* log_format) {
    int end = at_reply_append(buffer, idx, BUSY, 4);
    LOGD(log_format, buffer, end);
    return end;
}

// Writes what the request ended with at buffer + idx; the reply's length.
int finish(char* buffer, int idx, int end, const DevconinfoReply& reply) {
    switch (end) {
        case DEVCONINFO_EARLY_BUSY:
            return early_busy(buffer, idx);
        case DEVCONINFO_LATE_BUSY:
            return late_busy(buffer, idx, "[ret DEVCONINFO]%s(len:%d)\n");
        case DEVCONINFO_LATE_BUSY_CSC:
            return late_busy(buffer, idx, "[ret DEVCONINFO]%s(len:%d) \n");
        case DEVCONINFO_REPLY: {
            int n = at_reply_append(buffer, idx, reply.body.data(), reply.body_length);
            LOGD("[ret DEVCONINFO]%s(len:%d)\n", buffer, n);
            return n;
        }
        default:
            return 0;
    }
}

}  // namespace

DevconinfoProductSource devconinfo_product_source(const DevconinfoSources& s) {
    const int sales = s.sales_code;
    if (s.country_code == 1 || sales == 2 || sales == 3 || sales == 6 || sales > 99)
        return {"ro.csc.sales_code", X_RUN};
    return {"ril.product_code", sales == 4 ? CTC_RUN : X_RUN};
}

int devconinfo_phone_mask(const DevconinfoSources& s) {
    return (s.sales_code == 2 || s.sales_code == 3) ? 64 : 72;
}

int devconinfo_short_versions(const DevconinfoSources& s) {
    return pda_short(s)[0] && modem_short(s)[0] ? 1 : 0;
}

int devconinfo_in_service(const DevconinfoSources& s) {
    return s.service_state[0] == '0' || s.service_state[0] == '2' ? 1 : 0;
}

int devconinfo_sim_ready(const DevconinfoSources& s) {
    return strcmp(s.sim_state.data(), "READY") == 0 ? 1 : 0;
}

void devconinfo_read_step(int step, DevconinfoSources* s) {
    if (step < 0 || step >= DEVCONINFO_STEP_COUNT)
        return;
    if (ReadStep read = READ_STEPS[static_cast<size_t>(step)])
        read(s);
}

void devconinfo_start(const DevconinfoSources& s, DevconinfoReply* reply) {
    *reply = {};
    reply->lock_question = s.lock_question;
}

int devconinfo_compose_step(int step, const DevconinfoSources& s, DevconinfoReply* reply) {
    if (step < 0 || step >= DEVCONINFO_STEP_COUNT)
        return DEVCONINFO_GO_ON;
    return COMPOSE_STEPS[static_cast<size_t>(step)](s, reply);
}

int devconinfo_compose(const DevconinfoSources& s, DevconinfoReply* reply) {
    devconinfo_start(s, reply);
    int end = DEVCONINFO_GO_ON;
    for (int step = 0; step < DEVCONINFO_STEP_COUNT && end == DEVCONINFO_GO_ON; ++step)
        end = devconinfo_compose_step(step, s, reply);
    reply->end = end;
    return end;
}

int dr_process_devconinfo(char* buffer, int length) {
    init_Feature();
    DevconinfoSources sources = {};
    sources.sales_code = Salescode;
    sources.country_code = Countrycode;
    sources.lock_question = phone_lock_status_checking;

    // Each step reads, composes, and logs what it composed before the next
    // step reads.
    DevconinfoReply reply;
    devconinfo_start(sources, &reply);
    int end = DEVCONINFO_GO_ON;
    for (int step = 0; step < DEVCONINFO_STEP_COUNT && end == DEVCONINFO_GO_ON; ++step) {
        int logged = reply.line_count;
        devconinfo_read_step(step, &sources);
        end = devconinfo_compose_step(step, sources, &reply);
        for (int i = logged; i < reply.line_count; ++i)
            LOGD("%s", reply.lines[static_cast<size_t>(i)].data());
    }
    reply.end = end;
    phone_lock_status_checking = reply.lock_question;
    return finish(buffer, length, end, reply);
}
