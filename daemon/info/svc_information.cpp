// "AT+SVCIFPGM=1,1": the device's identity and production data in one line
// of fourteen values (model, MDN, versions, dates, barcode, serial number,
// IMEI or CDMA device identity); a missing source reads "NONE", so the line
// keeps its shape.
#include <cutils/properties.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "daemon_log.h"
#include "handlers.h"
#include "market.h"
#include "radio_identity.h"

namespace {

constexpr int VALUE_SIZE = 256;
using Value = std::array<char, VALUE_SIZE>;

enum Slot {
    MODEL,
    MDN,
    HW_VERSION,
    PDA_VERSION,
    PDA_VERSION_AGAIN,
    MODEM_VERSION,
    SDCARD_VERSION,
    HIDDEN_VERSION,
    CSC_VERSION,
    ACTIVATION_DATE,
    MANUFACTURE_DATE,
    BARCODE,
    SERIAL_NUMBER,
    DEVICE_IDENTITY,
    SLOT_COUNT
};

// The text written before each slot, and after the last one.
constexpr std::array<const char*, SLOT_COUNT> SLOT_LEADS = {
    "1,1,", ",", ",", "/", "/", "/", "/", "/", "/", ",", ",", "/", "/", ",",
};
constexpr char LINE_END[] = ",OK\r\n";

// The line fits a 256-byte buffer with its zero.
constexpr int LINE_MAX = 255;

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

void set_text(Value& value, const char* text) {
    value.fill('\0');
    snprintf(value.data(), value.size(), "%s", text);
}

// Reads a property into value (default "NONE") and logs it.
void read_property(const char* key, Value& value) {
    value.fill('\0');
    property_get(key, value.data(), NONE);
    LOGD("[%s]: [%s]\n", key, value.data());
}

// A version of at most `limit` characters carries no version: "NONE".
void read_version(const char* key, Value& value, size_t limit) {
    read_property(key, value);
    if (strlen(value.data()) <= limit)
        set_text(value, NONE);
}

void read_model(Value& value) {
    Value model = {};
    read_property("ro.product.model", model);
    if (strncmp(model.data(), MAKER_PREFIX, sizeof(MAKER_PREFIX) - 1) != 0) {
        value = model;
    } else {
        LOGD("[ro.product.model]%s has 'KORVANE'string", model.data());
        const char* dash = strchr(model.data(), '-');
        set_text(value, dash != nullptr ? dash + 1 : "");
    }
    LOGD("[ro.product.model]: [%s]\n", value.data());
}

// The MDN: as read on most devices, in the national groups on Korean ones.
void read_mdn(Value& value) {
    Value mdn = {};
    int length = read_radio_identity(mdn.data(), MASK_DLNK2);
    if (Salescode == SALES_CODE_KDI || Countrycode == 1) {
        // Cleared first, so that nothing of the first value shows through.
        mdn.fill('\0');
        length = read_radio_identity(mdn.data(), MASK_DLNK);
    }
    LOGD("[ril.mdn]: [%s]\n", mdn.data());
    LOGD("[ril.mdnlen]: [%d]\n", length);

    const char* m = mdn.data();
    if (Countrycode == 1) {
        if (length == 10)
            snprintf(value.data(), value.size(), "%.3s-%.3s-%.4s", m, m + 3, m + 6);
        else if (length == 11)
            snprintf(value.data(), value.size(), "%.3s-%.4s-%.4s", m, m + 3, m + 7);
        else if (length == 13)
            snprintf(value.data(), value.size(), "0%.2s-%.4s-%.4s", m + 3, m + 5, m + 9);
        else
            set_text(value, NONE);
        return;
    }
    set_text(value, length > 0 ? m : NONE);
    LOGD("[MDNvalue for not KOR models]: [%s]\n", value.data());
}

void read_hw_version(Value& value) {
    read_property("ril.hw_ver", value);
    if (strcmp(value.data(), NONE) != 0)
        return;
    FILE* file = fopen(HW_VERSION_PATH, "r");
    if (file == nullptr)
        return;
    value.fill('\0');
    size_t n = fread(value.data(), 1, value.size() - 1, file);
    fclose(file);
    // Up to its first zero byte; a line end stays part of the value.
    if (n == 0 || value[0] == '\0')
        set_text(value, NONE);
    LOGD("[ril.hw_ver]: [%s]\n", value.data());
}

void read_sdcard_version(Value& value) {
    int fd = open(SDCARD_VERSION_PATH, O_RDONLY | O_CLOEXEC);
    LOGD("fd = %x\n", fd);
    if (fd < 0) {
        set_text(value, NONE);
        LOGE("Rova File open Error %s\n", value.data());
        return;
    }
    value.fill('\0');
    if (read(fd, value.data(), SDCARD_VERSION_BYTES) < 0)
        value.fill('\0');
    close(fd);
}

void read_dates(Value& manufacture_date, Value& barcode) {
    if (Salescode == SALES_CODE_CTC) {
        set_text(manufacture_date, NONE);
        set_text(barcode, NONE);
        return;
    }
    read_property("ril.manufacturedate", manufacture_date);
    read_property("ril.barcode", barcode);
}

bool is_cdma_phone() {
    char phone_type[PROPERTY_VALUE_MAX] = {};
    property_get("gsm.current.phone-type", phone_type, "");
    return phone_type[0] == '2';
}

void read_serial_number(Value& value) {
    bool cdma = is_cdma_phone();
    value.fill('\0');
    if (Salescode == SALES_CODE_KDI) {
        property_get("ro.serialno", value.data(), NONE);
    } else if (cdma) {
        set_text(value, NONE);
    } else if (property_get("ril.serialnumber", value.data(), "") == 0) {
        property_get("ro.serialno", value.data(), NONE);
    }
    LOGD("[ril.serialnumber]: [%s]\n", value.data());
}

void read_device_identity(Value& value) {
    value.fill('\0');
    if (Countrycode == 1 ||
        read_radio_identity(value.data(), is_cdma_phone() ? MASK_DAKL2 : MASK_IMEI) <= 0)
        set_text(value, NONE);
}

// Shortens the longest values, all to one common length, until the line
// fits LINE_MAX; shorter values stay whole.
void fit_values(std::array<Value, SLOT_COUNT>& values) {
    size_t fixed = sizeof(LINE_END) - 1;
    for (const char* lead : SLOT_LEADS) fixed += strlen(lead);
    size_t budget = LINE_MAX - fixed;
    std::array<size_t, SLOT_COUNT> lengths = {};
    size_t longest = 0;
    for (int i = 0; i < SLOT_COUNT; ++i) {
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
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (lengths[i] > limit)
            values[i][limit] = '\0';
}

}  // namespace

int dr_process_svc_information_read(char* buffer, int length) {
    LOGD("[dr_process_svc_information_read] Entered\n");
    init_Feature();

    std::array<Value, SLOT_COUNT> values = {};
    read_model(values[MODEL]);
    read_mdn(values[MDN]);
    read_hw_version(values[HW_VERSION]);
    read_version("ro.build.PDA", values[PDA_VERSION], 5);
    read_version("ro.build.PDA", values[PDA_VERSION_AGAIN], 5);
    read_version("ril.sw_ver", values[MODEM_VERSION], 5);
    read_sdcard_version(values[SDCARD_VERSION]);
    set_text(values[HIDDEN_VERSION], NONE);
    LOGD("[HIDDENver]: [%s]\n", values[HIDDEN_VERSION].data());
    read_version("ril.official_cscver", values[CSC_VERSION], 6);
    read_property("ril.actdate", values[ACTIVATION_DATE]);
    read_dates(values[MANUFACTURE_DATE], values[BARCODE]);
    read_serial_number(values[SERIAL_NUMBER]);
    read_device_identity(values[DEVICE_IDENTITY]);

    // Values long enough to pass 255 characters are cut to a common length.
    fit_values(values);
    char line[LINE_MAX + 1] = {};
    size_t n = 0;
    auto add = [&line, &n](const char* text) {
        size_t k = std::min(strlen(text), sizeof(line) - 1 - n);
        std::copy_n(text, k, line + n);  // line stays zero after it
        n += k;
    };
    for (int i = 0; i < SLOT_COUNT; ++i) {
        add(SLOT_LEADS[i]);
        add(values[i].data());
    }
    add(LINE_END);
    LOGD("Final Value is %s, Final Value length is %d", line, static_cast<int>(n));
    return at_reply_append(buffer, length, line, static_cast<int>(n));
}
