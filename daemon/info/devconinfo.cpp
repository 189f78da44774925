// "AT+DEVCONINFO": one line that tells a desktop synchronisation tool who
// the device is and in what state: model, versions, network codes, product
// code, serial number and IMEI, storage id, USB modes, screen lock, IT-policy
// limit and the current user. "BUSY" asks the tool to come back later.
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

#include "daemon_log.h"
#include "handlers.h"
#include "launcher.h"
#include "current_user.h"
#include "market.h"
#include "pc_sync_status.h"
#include "probes.h"
#include "radio_identity.h"
#include "version.h"

namespace {

constexpr char BUSY[] = "BUSY";
constexpr char X_RUN[] = "XXXXXXXXXXXXXX";  // fourteen X: the product code's default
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
constexpr int REPLY_BODY_MAX = 600;

using Value = std::array<char, 100>;

void read_property(const char* key, Value& value, const char* default_value) {
    value.fill(0);
    property_get(key, value.data(), default_value);
}

// A field text of one request; its length beside it.
template <size_t N>
struct Field {
    std::array<char, N> text = {};
    int length = 0;

    // Formats the field; the caller keeps every value short enough to fit
    // (a longer result would be cut, never written past the field).
    __attribute__((format(printf, 2, 3))) void set(const char* format, ...) {
        va_list ap;
        va_start(ap, format);
        int n = vsnprintf(text.data(), N, format, ap);
        va_end(ap);
        length = n < 0 ? 0 : (n > static_cast<int>(N) - 1 ? static_cast<int>(N) - 1 : n);
        LOGD("[DEVCONINFO]%s(len:%d)\n", text.data(), length);
    }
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

// The model name without the maker word; empty when there is none.
void model_name(Value& model) {
    read_property("ro.product.model", model, "");
    if (strncmp(model.data(), "KORVANE", 7) != 0)
        return;
    const char* dash = strchr(model.data(), '-');
    if (!dash) {
        model.fill(0);
        return;
    }
    Value rest = {};
    snprintf(rest.data(), rest.size(), "%s", dash + 1);
    model = rest;
}

// The model's short name: the second "-" piece for sales-code group 3, else
// its first 9 characters. A second piece longer than 9 characters is cut to
// 9, as the other groups' names are.
void short_name(const char* model, std::array<char, 10>& name) {
    name.fill(0);
    if (Salescode != 3) {
        snprintf(name.data(), name.size(), "%.9s", model);
        return;
    }
    const char* p = model;
    for (int piece = 0; piece < 2; ++piece) {
        while (*p == '-') ++p;
        if (!*p)
            return;
        const char* end = strchr(p, '-');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (piece == 1) {
            snprintf(name.data(), name.size(), "%.*s", static_cast<int>(n), p);
            return;
        }
        p += n;
    }
}

// The up to 4 characters after the first "." of version; null when there is
// no ".".
const char* after_dot(const char* version) {
    const char* dot = strchr(version, '.');
    return dot ? dot + 1 : nullptr;
}

// MNC is the operator number after its first 3 characters, MCC those 3. An
// MNC too long for the 20-byte field is cut to what fits.
void network_field(Field<FIELD_SHORT>& field, const char* numeric) {
    size_t n = strlen(numeric);
    if (n == 0) {
        field.set("MNC();MCC();");
        return;
    }
    int mcc = n < 3 ? static_cast<int>(n) : 3;
    int mnc_room = FIELD_SHORT - 1 - 12 - mcc;
    field.set("MNC(%.*s);MCC(%.*s);", mnc_room, numeric + mcc, mcc, numeric);
}

void product_field(Field<FIELD_LONG>& field) {
    Value v = {};
    if (Countrycode == 1) {
        Value code = {};
        read_property("ro.csc.sales_code", code, X_RUN);
        snprintf(v.data(), v.size(), "%.3s", strcmp(code.data(), "KTT") == 0 ? "KTF" : code.data());
    } else if (Salescode == 2 || Salescode == 3 || Salescode == 6 || Salescode > 99) {
        read_property("ro.csc.sales_code", v, X_RUN);
    } else if (Salescode == 4) {
        read_property("ril.product_code", v, "XXXXXXXXXXXCTC");
    } else {
        read_property("ril.product_code", v, X_RUN);
    }

    if (strcmp(v.data(), "Not Active") == 0) {
        field.set("PRD(%s);", Salescode == 4   ? "XXXXXXXXXXXCTC"
                              : Salescode == 5 ? "XXXXXXXXXXXDCM"
                                               : X_RUN);
    } else if (Salescode == 2 || Salescode == 3 || Salescode > 99) {
        // The code ends where the X run ends; a code of more than 14
        // characters keeps its first 14, so the field stays 20 bytes.
        char run[sizeof(X_RUN)] = {};
        memcpy(run, X_RUN, sizeof(X_RUN));
        size_t n = strnlen(v.data(), sizeof(X_RUN) - 1);
        memcpy(run + (sizeof(X_RUN) - 1 - n), v.data(), n);
        field.set("PRD(%s);", run);
    } else {
        field.set("PRD(%s);", v.data());
    }
}

// "c", two characters of the eMMC name chosen by the maker's number, and 12
// characters of the CID, upper case; empty when a file is missing or short.
void storage_number(std::array<char, 20>& value) {
    value.fill(0);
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
    std::array<char, 31> cid = {};
    std::array<char, 7> name = {};
    size_t cid_read = fread(cid.data(), 1, 30, cid_file);
    size_t name_read = fread(name.data(), 1, 6, name_file);
    fclose(cid_file);
    fclose(name_file);
    if (cid_read < 30 || name_read < 6)
        return;
    int first = -1;
    if (strncmp(cid.data(), "15", 2) == 0)
        first = 0;
    else if (strncmp(cid.data(), "02", 2) == 0 || strncmp(cid.data(), "45", 2) == 0)
        first = 3;
    else if (strncmp(cid.data(), "11", 2) == 0)
        first = 1;
    size_t n = 0;
    value[n++] = 'c';
    if (first >= 0) {
        value[n++] = name[static_cast<size_t>(first)];
        value[n++] = name[static_cast<size_t>(first) + 1];
    }
    memcpy(value.data() + n, cid.data() + 18, 12);
    for (char& c : value) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

// 1 when a line of /proc/mounts names the external SD card, 0 when none
// does, -1 when the file does not open. Whole lines are read, however long.
int sd_card_mounted() {
    FILE* f = fopen("/proc/mounts", "re");
    if (!f) {
        LOGE("Error opening /proc/mounts (%s)", strerror(errno));
        return -1;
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
    return found;
}

// A PC-sync status file's bytes as read, and how many there were.
struct StatusAnswer {
    std::array<char, 100> text = {};
    int count = 0;
};

// The whole file is exactly the expected text: a zero byte after the text,
// or a file too long for the buffer, is another answer.
bool answer_is(const StatusAnswer& answer, std::string_view expected) {
    return answer.count == static_cast<int>(expected.size()) &&
           std::string_view(answer.text.data(), expected.size()) == expected;
}

// Polls a PC-sync status file up to six times, 300 ms apart.
int poll_status(int (*reader)(char*, int, int*), StatusAnswer& answer) {
    for (int i = 0; i < STATUS_POLLS; ++i) {
        answer.text.fill(0);
        answer.count = 0;
        if (reader(answer.text.data(), static_cast<int>(answer.text.size()), &answer.count) == 1)
            return 1;
        usleep(STATUS_POLL_GAP_US);
    }
    return 0;
}

// 1 when a screen-lock key file holds at least one byte. The paths are
// relative to the working directory, "/".
bool screen_locked() {
    bool locked = false;
    for (const char* path : {"data/system/gesture.key", "data/system/password.key"}) {
        if (FILE* f = fopen(path, "re")) {
            char byte = 0;
            if (fread(&byte, 1, 1, f) == 1)
                locked = true;
            fclose(f);
        }
    }
    return locked;
}

int current_user() {
    return getCurrentUserInfo();
}

}  // namespace

int dr_process_devconinfo(char* buffer, int length) {
    const int idx = length;
    init_Feature();

    Value value = {};
    read_property("sys.boot_completed", value, "");
    if (strcmp(value.data(), "1") != 0) {
        LOGD("boot not completed");
        return early_busy(buffer, idx);
    }
    LOGD("[ret DEVCONINFO]BOOT_COMPLETE\n");

    Value model = {};
    model_name(model);
    Field<FIELD_LONG> mn;
    if (model[0])
        mn.set("MN(%s);", model.data());

    Value second = {};
    read_property("dev.lirn.sommode", second, "FALSE");
    Field<FIELD_LONG> base;
    base.set(strcmp(second.data(), "TRUE") == 0 ? "BASE(ZQ-N100);" : "BASE(ZQ-I2000);");

    std::array<char, 10> name = {};
    if (model[0])
        short_name(model.data(), name);

    std::array<char, 20> pda_short = {};
    read_property("ro.build.PDA", value, "");
    if (const char* rest = value[0] ? after_dot(value.data()) : nullptr)
        snprintf(pda_short.data(), pda_short.size(), "%s%s%.4s", name.data(),
                 Salescode == 3 ? "US" : "", rest);

    std::array<char, 20> modem_short = {};
    read_property("ril.sw_ver", value, "");
    if (!value[0])
        return late_busy(buffer, idx, "[ret DEVCONINFO]%s(len:%d)\n");
    if (const char* rest = after_dot(value.data()))
        snprintf(modem_short.data(), modem_short.size(), "%s%.4s", name.data(), rest);

    read_property("ril.official_cscver", value, "");
    if (!value[0])
        return late_busy(buffer, idx, "[ret DEVCONINFO]%s(len:%d) \n");

    Field<FIELD_VERSION> ver;
    Field<FIELD_VERSION> hidver;
    if (pda_short[0] && modem_short[0]) {
        ver.set("VER(%s/%s/%s/%s);", pda_short.data(), pda_short.data(), modem_short.data(),
                modem_short.data());
        hidver.set("HIDVER(%s/%s/%s/%s);", pda_short.data(), pda_short.data(), modem_short.data(),
                   modem_short.data());
    } else {
        // A version text too long for its 90-byte field is cut to what fits.
        std::array<char, 256> text = {};
        LOGD("SW Version Request\n");
        int n = dr_process_swver(text.data(), 0);
        ver.set("VER(%.*s);", n < FIELD_VERSION - 7 ? n : FIELD_VERSION - 7, text.data());
        text.fill(0);
        LOGD("Hidden Version Request\n");
        n = dr_process_hidden_version(text.data(), 0);
        hidver.set("HIDVER(%.*s);", n < FIELD_VERSION - 10 ? n : FIELD_VERSION - 10, text.data());
    }

    Field<FIELD_SHORT> network;
    read_property("ril.servicestate", value, "0");
    if (value[0] == '0' || value[0] == '2') {
        read_property("gsm.operator.numeric", value, "");
        network_field(network, value.data());
    } else {
        LOGD("[DEVCONINFO]no service\n");
        read_property("gsm.sim.state", value, "ABSENT");
        if (strcmp(value.data(), "READY") == 0) {
            read_property("gsm.sim.operator.numeric", value, "");
            network_field(network, value.data());
        } else {
            network.set("MNC();MCC();");
        }
    }

    Field<FIELD_LONG> prd;
    product_field(prd);

    // The serial number is cut where it and the IMEI would not fit the field.
    Value imei = {};
    read_radio_identity(imei.data(), 50);
    read_property("ril.serialnumber", second, "");
    if (!second[0])
        read_property("ro.serialno", second, " ");
    Field<FIELD_LONG> sn;
    int serial_room = FIELD_LONG - 1 - static_cast<int>(sizeof(SN_IMEI_FIXED) - 1) -
                      static_cast<int>(strlen(imei.data()));
    sn.set("SN(%.*s);IMEI(%s);", serial_room, second.data(), imei.data());

    std::array<char, 20> storage = {};
    storage_number(storage);
    Field<FIELD_LONG> un;
    un.set("UN(%s);", storage.data());

    Value number = {};
    read_radio_identity(number.data(), (Salescode == 2 || Salescode == 3) ? 64 : 72);
    Field<FIELD_LONG> pn;
    pn.set("PN(%s);", number.data());

    int mounted = sd_card_mounted();
    if (mounted < 0)
        return 0;
    Field<FIELD_LONG> con;
    con.set("CON(%s);", mounted ? "AT,MTP,MTP" : "AT,MTP");

    StatusAnswer answer;
    int sent = dr_send_intent(EAS_BROADCAST);
    LOGD("sending intent EAS result = %d.\n", sent);
    const char* limit_value = "FALSE";
    if (!poll_status(dr_process_get_itpoicy_lock_status, answer)) {
        LOGD("Can't open IT Policy file PATH");
    } else if (answer_is(answer, "True")) {
        limit_value = "TRUE";
    } else if (!answer_is(answer, "False")) {
        phone_lock_status_checking = answer_is(answer, "Invalid") ? 0 : 1;
        return early_busy(buffer, idx);
    }
    Field<FIELD_SHORT> limit;
    limit.set("LIMIT(%s);", limit_value);

    const char* lock_value = "NONE";
    if (!screen_locked()) {
        phone_lock_status_checking = 0;
    } else {
        LOGD("[DEVCONINFO] phone_lock_status_checking(%d)\n", phone_lock_status_checking);
        if (phone_lock_status_checking == 0) {
            sent = dr_send_intent(LOCK_BROADCAST);
            LOGD("sending intent lock result = %d.\n", sent);
        }
        if (!poll_status(dr_process_get_lock_status, answer)) {
            phone_lock_status_checking = 1;
            return early_busy(buffer, idx);
        }
        if (answer_is(answer, "True")) {
            lock_value = "DEVICE";
            phone_lock_status_checking = 0;
        } else if (answer_is(answer, "False")) {
            phone_lock_status_checking = 0;
        } else {
            phone_lock_status_checking = answer_is(answer, "Invalid") ? 0 : 1;
            return early_busy(buffer, idx);
        }
    }
    Field<FIELD_SHORT> lock;
    lock.set("LOCK(%s);", lock_value);

    Field<FIELD_SHORT> sdp;
    sdp.set("SDP(%s)", "RUNTIME");
    int user = current_user();
    LOGE("CurrentUser(%d)\n", user);
    Field<FIELD_SHORT> user_field;
    user_field.set(";USER(%s)", user == 0 ? "OWNER" : "GUEST");

    // A body that would not fit its 600 bytes (only with very long property
    // values) is answered with the late "BUSY" rather than cut mid-field.
    std::array<char, REPLY_BODY_MAX> reply = {};
    int n = snprintf(reply.data(), reply.size(), "%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s", mn.text.data(),
                     base.text.data(), ver.text.data(), hidver.text.data(), network.text.data(),
                     prd.text.data(), sn.text.data(), un.text.data(), pn.text.data(),
                     con.text.data(), lock.text.data(), limit.text.data(), sdp.text.data(),
                     HVID_TEXT, user_field.text.data(), REPLY_END);
    if (n < 0 || n >= static_cast<int>(reply.size()))
        return late_busy(buffer, idx, "[ret DEVCONINFO]%s(len:%d)\n");
    LOGD("[DEVCONINFO]%s(len:%d)\n", REPLY_END, 8);
    int end = at_reply_append(buffer, idx, reply.data(), n);
    LOGD("[ret DEVCONINFO]%s(len:%d)\n", buffer, end);
    return end;
}
