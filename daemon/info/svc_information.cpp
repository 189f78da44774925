// "AT+SVCIFPGM=1,1": the device's identity and production data in one line
// of fourteen values (model, MDN, versions, dates, barcode, serial number,
// IMEI or CDMA device identity); a missing source reads "NONE", so the line
// keeps its shape.
//
// Each step reads its sources into an SvcSources record, then composes its
// slot from that record alone and logs the composed lines, so the log keeps
// the order of reading; the compose half is pure (see svc_information.h).
#include "svc_information.h"

#include <cutils/properties.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "daemon_log.h"
#include "handlers.h"
#include "market.h"
#include "radio_identity.h"

namespace {

// The text written before each slot, and after the last one.
constexpr std::array<const char*, SVC_SLOT_COUNT> SLOT_LEADS = {
    "1,1,", ",", ",", "/", "/", "/", "/", "/", "/", ",", ",", "/", "/", ",",
};
constexpr char LINE_END[] = ",OK\r\n";

constexpr char NONE[] = "NONE";
constexpr char MAKER_PREFIX[] = "KORVANE";
constexpr char HW_VERSION_PATH[] = "/efs/FactoryApp/hw_ver";
// Relative: the daemon's working directory is the root.
constexpr char SDCARD_VERSION_PATH[] = "sdcard/.version";
constexpr int SDCARD_VERSION_BYTES = 4;

constexpr int SALES_CODE_CTC = 4;
constexpr int SALES_CODE_KDI = 6;

constexpr int MASK_DLNK = 8;
constexpr int MASK_DAKL2 = 16;
constexpr int MASK_IMEI = 50;  // ahrh, then dakl2, then kmem2
constexpr int MASK_DLNK2 = 64;

constexpr size_t PDA_VERSION_MIN = 6;  // characters of a version worth sending
constexpr size_t CSC_VERSION_MIN = 7;

// ---- compose: pure functions of the sources ------------------------------

void set_text(SvcValue& value, const char* text) {
    value.fill('\0');
    snprintf(value.data(), value.size(), "%s", text);
}

__attribute__((format(printf, 2, 3))) void add_line(SvcReply* r, const char* format, ...) {
    if (r->line_count >= SVC_LOG_LINES_MAX)
        return;
    std::array<char, SVC_LOG_LINE_SIZE>& line = r->lines[static_cast<size_t>(r->line_count++)];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line.data(), line.size(), format, ap);
    va_end(ap);
}

SvcValue& slot(SvcReply* r, int slot) {
    return r->values[static_cast<size_t>(slot)];
}

// A version of fewer than `least` characters carries no version: "NONE".
void version_slot(SvcReply* r, int which, const SvcValue& version, size_t least) {
    set_text(slot(r, which), strlen(version.data()) < least ? NONE : version.data());
}

void compose_model(const SvcSources& s, SvcReply* r) {
    SvcValue& value = slot(r, SVC_MODEL);
    if (strncmp(s.model.data(), MAKER_PREFIX, sizeof(MAKER_PREFIX) - 1) != 0) {
        value = s.model;
    } else {
        add_line(r, "[ro.product.model]%s has 'KORVANE'string", s.model.data());
        const char* dash = strchr(s.model.data(), '-');
        set_text(value, dash != nullptr ? dash + 1 : "");
    }
    add_line(r, "[ro.product.model]: [%s]\n", value.data());
}

// The MDN: as read on most devices, in national groups on Korean ones.
void compose_mdn(const SvcSources& s, SvcReply* r) {
    SvcValue& value = slot(r, SVC_MDN);
    const char* m = s.mdn.data();
    if (s.country_code == 1) {
        if (s.mdn_length == 10)
            snprintf(value.data(), value.size(), "%.3s-%.3s-%.4s", m, m + 3, m + 6);
        else if (s.mdn_length == 11)
            snprintf(value.data(), value.size(), "%.3s-%.4s-%.4s", m, m + 3, m + 7);
        else if (s.mdn_length == 13)
            snprintf(value.data(), value.size(), "0%.2s-%.4s-%.4s", m + 3, m + 5, m + 9);
        else
            set_text(value, NONE);
        return;
    }
    set_text(value, s.mdn_length > 0 ? m : NONE);
    add_line(r, "[MDNvalue for not KOR models]: [%s]\n", value.data());
}

// The factory file stands in for a missing property: up to its first zero
// byte, a line end kept.
void compose_hw_version(const SvcSources& s, SvcReply* r) {
    SvcValue& value = slot(r, SVC_HW_VERSION);
    if (!s.hw_file_opened) {
        value = s.hw_version;
        return;
    }
    value = s.hw_file;
    if (s.hw_file_count == 0 || value[0] == '\0')
        set_text(value, NONE);
    add_line(r, "[ril.hw_ver]: [%s]\n", value.data());
}

void compose_pda_version(const SvcSources& s, SvcReply* r) {
    version_slot(r, SVC_PDA_VERSION, s.pda_version, PDA_VERSION_MIN);
}

void compose_pda_version_again(const SvcSources& s, SvcReply* r) {
    version_slot(r, SVC_PDA_VERSION_AGAIN, s.pda_version_again, PDA_VERSION_MIN);
}

void compose_modem_version(const SvcSources& s, SvcReply* r) {
    version_slot(r, SVC_MODEM_VERSION, s.modem_version, PDA_VERSION_MIN);
}

void compose_sdcard_version(const SvcSources& s, SvcReply* r) {
    SvcValue& value = slot(r, SVC_SDCARD_VERSION);
    if (s.sdcard_opened)
        value = s.sdcard_version;
    else
        set_text(value, NONE);
}

void compose_hidden_version(const SvcSources& /*s*/, SvcReply* r) {
    set_text(slot(r, SVC_HIDDEN_VERSION), NONE);
    add_line(r, "[HIDDENver]: [%s]\n", NONE);
}

void compose_csc_version(const SvcSources& s, SvcReply* r) {
    version_slot(r, SVC_CSC_VERSION, s.csc_version, CSC_VERSION_MIN);
}

void compose_activation_date(const SvcSources& s, SvcReply* r) {
    slot(r, SVC_ACTIVATION_DATE) = s.activation_date;
}

void compose_dates(const SvcSources& s, SvcReply* r) {
    if (s.sales_code == SALES_CODE_CTC) {
        set_text(slot(r, SVC_MANUFACTURE_DATE), NONE);
        set_text(slot(r, SVC_BARCODE), NONE);
        return;
    }
    slot(r, SVC_MANUFACTURE_DATE) = s.manufacture_date;
    slot(r, SVC_BARCODE) = s.barcode;
}

void compose_serial_number(const SvcSources& s, SvcReply* r) {
    SvcValue& value = slot(r, SVC_SERIAL_NUMBER);
    if (s.sales_code == SALES_CODE_KDI)
        value = s.serial_no;
    else if (s.cdma)
        set_text(value, NONE);
    else
        value = s.serial_number[0] ? s.serial_number : s.serial_no;
    add_line(r, "[ril.serialnumber]: [%s]\n", value.data());
}

void compose_device_identity(const SvcSources& s, SvcReply* r) {
    SvcValue& value = slot(r, SVC_DEVICE_IDENTITY);
    if (s.country_code == 1 || s.device_identity_length <= 0)
        set_text(value, NONE);
    else
        value = s.device_identity;
}

// Shortens the longest values, all to one common length, until the line
// fits SVC_LINE_MAX; shorter values stay whole.
void fit_values(std::array<SvcValue, SVC_SLOT_COUNT>& values) {
    size_t fixed = sizeof(LINE_END) - 1;
    for (const char* lead : SLOT_LEADS) fixed += strlen(lead);
    size_t budget = SVC_LINE_MAX - fixed;
    std::array<size_t, SVC_SLOT_COUNT> lengths = {};
    size_t longest = 0;
    for (int i = 0; i < SVC_SLOT_COUNT; ++i) {
        lengths[i] = strlen(values[i].data());
        longest = std::max(longest, lengths[i]);
    }
    size_t limit = longest;
    for (;; --limit) {
        size_t total = 0;
        for (size_t length : lengths) total += std::min(length, limit);
        if (total <= budget)
            break;
    }
    for (int i = 0; i < SVC_SLOT_COUNT; ++i)
        if (lengths[i] > limit)
            values[i][limit] = '\0';
}

// Values long enough to pass 255 characters are cut to a common length.
void compose_line(const SvcSources& /*s*/, SvcReply* r) {
    fit_values(r->values);
    size_t n = 0;
    auto add = [r, &n](const char* text) {
        size_t k = std::min(strlen(text), r->line.size() - 1 - n);
        std::copy_n(text, k, r->line.data() + n);  // the line stays zero after it
        n += k;
    };
    for (int i = 0; i < SVC_SLOT_COUNT; ++i) {
        add(SLOT_LEADS[i]);
        add(r->values[i].data());
    }
    add(LINE_END);
    r->length = static_cast<int>(n);
    add_line(r, "Final Value is %s, Final Value length is %d", r->line.data(), r->length);
}

using ComposeStep = void (*)(const SvcSources&, SvcReply*);

// By SvcStep.
constexpr std::array<ComposeStep, SVC_STEP_COUNT> COMPOSE_STEPS = {
    compose_model,
    compose_mdn,
    compose_hw_version,
    compose_pda_version,
    compose_pda_version_again,
    compose_modem_version,
    compose_sdcard_version,
    compose_hidden_version,
    compose_csc_version,
    compose_activation_date,
    compose_dates,
    compose_serial_number,
    compose_device_identity,
    compose_line,
};

// ---- read: the sources of each step --------------------------------------

// Reads a property into value (default "NONE") and logs it.
void read_property(const char* key, SvcValue& value) {
    value.fill('\0');
    property_get(key, value.data(), NONE);
    LOGD("[%s]: [%s]\n", key, value.data());
}

bool is_cdma_phone() {
    char phone_type[PROPERTY_VALUE_MAX] = {};
    property_get("gsm.current.phone-type", phone_type, "");
    return phone_type[0] == '2';
}

void read_model(SvcSources* s) {
    read_property("ro.product.model", s->model);
}

// Cleared before the second read, so that nothing of the first value shows
// through.
void read_mdn(SvcSources* s) {
    s->mdn.fill('\0');
    s->mdn_length = read_radio_identity(s->mdn.data(), MASK_DLNK2);
    if (s->sales_code == SALES_CODE_KDI || s->country_code == 1) {
        s->mdn.fill('\0');
        s->mdn_length = read_radio_identity(s->mdn.data(), MASK_DLNK);
    }
    LOGD("[ril.mdn]: [%s]\n", s->mdn.data());
    LOGD("[ril.mdnlen]: [%d]\n", s->mdn_length);
}

void read_hw_version(SvcSources* s) {
    read_property("ril.hw_ver", s->hw_version);
    if (strcmp(s->hw_version.data(), NONE) != 0)
        return;
    FILE* file = fopen(HW_VERSION_PATH, "r");
    if (file == nullptr)
        return;
    s->hw_file.fill('\0');
    s->hw_file_count = static_cast<int>(fread(s->hw_file.data(), 1, s->hw_file.size() - 1, file));
    s->hw_file_opened = 1;
    fclose(file);
}

void read_pda_version(SvcSources* s) {
    read_property("ro.build.PDA", s->pda_version);
}

void read_pda_version_again(SvcSources* s) {
    read_property("ro.build.PDA", s->pda_version_again);
}

void read_modem_version(SvcSources* s) {
    read_property("ril.sw_ver", s->modem_version);
}

void read_sdcard_version(SvcSources* s) {
    int fd = open(SDCARD_VERSION_PATH, O_RDONLY | O_CLOEXEC);
    LOGD("fd = %x\n", fd);
    if (fd < 0) {
        LOGE("Rova File open Error %s\n", NONE);
        return;
    }
    s->sdcard_opened = 1;
    s->sdcard_version.fill('\0');
    if (read(fd, s->sdcard_version.data(), SDCARD_VERSION_BYTES) < 0)
        s->sdcard_version.fill('\0');
    close(fd);
}

void read_csc_version(SvcSources* s) {
    read_property("ril.official_cscver", s->csc_version);
}

void read_activation_date(SvcSources* s) {
    read_property("ril.actdate", s->activation_date);
}

void read_dates(SvcSources* s) {
    if (s->sales_code == SALES_CODE_CTC)
        return;
    read_property("ril.manufacturedate", s->manufacture_date);
    read_property("ril.barcode", s->barcode);
}

void read_serial_number(SvcSources* s) {
    s->cdma = is_cdma_phone() ? 1 : 0;
    if (s->sales_code == SALES_CODE_KDI) {
        property_get("ro.serialno", s->serial_no.data(), NONE);
    } else if (!s->cdma && property_get("ril.serialnumber", s->serial_number.data(), "") == 0) {
        property_get("ro.serialno", s->serial_no.data(), NONE);
    }
}

void read_device_identity(SvcSources* s) {
    if (s->country_code == 1)
        return;
    s->device_identity_length =
        read_radio_identity(s->device_identity.data(), is_cdma_phone() ? MASK_DAKL2 : MASK_IMEI);
}

using ReadStep = void (*)(SvcSources*);

// By SvcStep; null where a step reads nothing.
constexpr std::array<ReadStep, SVC_STEP_COUNT> READ_STEPS = {
    read_model,
    read_mdn,
    read_hw_version,
    read_pda_version,
    read_pda_version_again,
    read_modem_version,
    read_sdcard_version,
    nullptr,
    read_csc_version,
    read_activation_date,
    read_dates,
    read_serial_number,
    read_device_identity,
    nullptr,
};

}  // namespace

void svc_read_step(int step, SvcSources* s) {
    if (step < 0 || step >= SVC_STEP_COUNT)
        return;
    if (ReadStep read = READ_STEPS[static_cast<size_t>(step)])
        read(s);
}

void svc_compose_step(int step, const SvcSources& s, SvcReply* reply) {
    if (step >= 0 && step < SVC_STEP_COUNT)
        COMPOSE_STEPS[static_cast<size_t>(step)](s, reply);
}

void svc_compose(const SvcSources& s, SvcReply* reply) {
    *reply = {};
    for (int step = 0; step < SVC_STEP_COUNT; ++step) svc_compose_step(step, s, reply);
}

int dr_process_svc_information_read(char* buffer, int length) {
    LOGD("[dr_process_svc_information_read] Entered\n");
    init_Feature();
    SvcSources sources = {};
    sources.sales_code = Salescode;
    sources.country_code = Countrycode;

    // Each step reads, composes, and logs what it composed before the next
    // step reads.
    SvcReply reply = {};
    for (int step = 0; step < SVC_STEP_COUNT; ++step) {
        int logged = reply.line_count;
        svc_read_step(step, &sources);
        svc_compose_step(step, sources, &reply);
        for (int i = logged; i < reply.line_count; ++i)
            LOGD("%s", reply.lines[static_cast<size_t>(i)].data());
    }
    return at_reply_append(buffer, length, reply.line.data(), reply.length);
}
