// "AT+WPROTECT": whether the built-in eMMC storage is write-protected, from
// the write-protection bits of its CSD register.
#include <cstdio>
#include <cstring>

#include "daemon_log.h"
#include "handlers.h"
#include "probes.h"

namespace {

constexpr char CSD_PATH[] = "/sys/block/mmcblk0/device/csd";
constexpr char WPROTECT_REPLY[] = "\r\n+WPROTECT=1,";
// The hexadecimal digit of register bits 15 to 12 in the 32-digit text.
constexpr int CSD_WP_DIGIT = 28;

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

}  // namespace

int dr_process_wProtect(char* buffer, int length) {
    char response[30] = {};
    memcpy(response, WPROTECT_REPLY, sizeof(WPROTECT_REPLY) - 1);
    char csd[51] = {};  // up to 50 bytes read, always ending in a zero
    load_file_bytes(CSD_PATH, csd, 50);
    LOGD("Csd : %s\n", csd);

    char digit = csd[CSD_WP_DIGIT];
    LOGD("dr_process_wProtect[0] : %c\n", digit);
    // Bit 13: permanent protection; bit 12: temporary protection.
    int ch = hex_digit_value(digit) & 3;
    LOGD("ch : %d\n", ch);

    static constexpr const char* words[] = {"NONE", "TEMP", "PERM", "PERM"};
    strcat(response, words[ch]);
    LOGD("response : %s\n", response);
    return at_reply_append(buffer, length, response, static_cast<int>(strlen(response)));
}
