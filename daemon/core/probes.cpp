/*
 * Reads files and system properties for the command handlers, each probe opening and closing what
 * it reads within its own call, and holds the lock-status flag.
 */
#include "probes.h"

#include <cutils/properties.h>
#include <platform/libc_extras.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemon_log.h"

int load_file_bytes(const char* path, char* buffer, size_t max) {
    FILE* f = fopen(path, "r");
    if (!f)
        return 0;
    size_t n = fread(buffer, 1, max, f);
    (void)n;
    fclose(f);
    // 1 means only that the file opened; the count of bytes read is not reported, so callers zero
    // their buffer first.
    return 1;
}

int is_alpha_string(const char* text) {
    // The class table is indexed by the byte as unsigned char; a byte counts only when it has the
    // upper or lower letter bit.
    const char* classes = _ctype_ + 1;
    for (const char* p = text; *p; ++p) {
        if (!(classes[static_cast<unsigned char>(*p)] &
              (PLATFORM_CTYPE_UPPER | PLATFORM_CTYPE_LOWER)))
            return 0;
    }
    return 1;
}

int is_digit_string(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
    }
    return 1;
}

int is_modem_setting_done() {
    FILE* f = fopen(CSC_PREFERENCES_PATH, "r");
    if (!f) {
        LOGE("there's no preferences file\n");
        return 0;
    }
    LOGD("there's preferences file, use the vaule of file\n");
    constexpr int LINE_SIZE = 256;
    char* line = static_cast<char*>(malloc(LINE_SIZE));
    int result = 0;
    if (!line) {
        fclose(f);
        return 0;
    }
    // The first two lines are passed over unchecked, and a file of fewer lines answers 0.
    if (!fgets(line, LINE_SIZE, f)) {
        LOGE("The first line of fgets returns NULL\n");
    } else if (!fgets(line, LINE_SIZE, f)) {
        LOGE("Second line of fgets returns NULL\n");
    } else {
        while (fgets(line, LINE_SIZE, f)) {
            if (strncmp(line, "</map>", 6) == 0)
                break;
            // The scan stops at a line starting "</map>"; a line counts when it holds the key and
            // "true" anywhere on it.
            if (strstr(line, "csc.key.csc_modem_setting_done") && strstr(line, "true")) {
                result = 1;
                break;
            }
        }
    }
    free(line);
    fclose(f);
    return result;
}

int is_factory_binary() {
    char value[PROPERTY_VALUE_MAX] = {};
    // With no default, an unset property leaves value empty and the answer is 0.
    property_get("ro.factory.factory_binary", value, nullptr);
    return strncmp(value, "factory", 7) == 0 ? 1 : 0;
}

int get_atd_status() {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get("ril.atd_status", value, nullptr);
    LOGD("[ril.atd_status]: [%s]\n", value);
    return 1;
}

int phone_lock_status_checking = 0;
