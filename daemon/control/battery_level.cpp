// "AT+BATGETLEVEL?": the battery charge as a coarse level 0 to 6 with a
// nominal cell voltage.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "daemon_log.h"
#include "handlers.h"

namespace {

constexpr char BATTERY_CAPACITY_PATH[] = "/sys/class/power_supply/battery/capacity";

// The reply is the template's first 28 bytes: it ends with the carriage
// return, and the dispatcher's "\r\nOK\r\n" follows at once.
constexpr char BATTERY_REPLY_TEMPLATE[] = "\r\nBATGETLEVEL=3 VOLT=3800mV\r\n";
constexpr int BATTERY_REPLY_LEN = 28;
constexpr int BATTERY_LEVEL_OFFSET = 14;
constexpr int BATTERY_VOLT_OFFSET = 21;
static_assert(sizeof(BATTERY_REPLY_TEMPLATE) - 1 == BATTERY_REPLY_LEN + 1);
static_assert(BATTERY_REPLY_TEMPLATE[BATTERY_LEVEL_OFFSET] == '3');
static_assert(BATTERY_REPLY_TEMPLATE[BATTERY_VOLT_OFFSET] == '3' &&
              BATTERY_REPLY_TEMPLATE[BATTERY_VOLT_OFFSET + 3] == '0');

struct BatteryLevel {
    char level;
    const char* volt;  // four digits
};

// Level and voltage for one read of the capacity file: its byte count
// decides how many digits the charge has, its first byte the tens; nullptr
// keeps the template's level 3 at 3800 mV.
const BatteryLevel* battery_level_of(const char* text, ssize_t count) {
    static constexpr BatteryLevel levels[] = {
        {'0', "3600"}, {'1', "3640"}, {'2', "3700"}, {'3', "3800"},
        {'4', "3900"}, {'5', "4020"}, {'6', "4150"}, {'6', "4210"},
    };
    // Compared as a byte value, whatever the signedness of char.
    auto first = static_cast<unsigned char>(text[0]);
    if (count == 2)
        return first <= '4' ? &levels[0] : &levels[1];
    if (count == 4)
        return &levels[7];
    if (count != 3)
        return nullptr;
    switch (first) {
        case '1':
            return &levels[1];
        case '2':
            return &levels[2];
        case '3':
        case '4':
            return &levels[3];
        case '5':
        case '6':
            return &levels[4];
        case '7':
        case '8':
            return &levels[5];
        case '9':
            return &levels[6];
        default:
            return nullptr;
    }
}

}  // namespace

int dr_process_batgetlevel(char* buffer, int length) {
    char reply[BATTERY_REPLY_LEN];
    memcpy(reply, BATTERY_REPLY_TEMPLATE, BATTERY_REPLY_LEN);

    int fd = open(BATTERY_CAPACITY_PATH, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LOGE("Error opening file %s\n", BATTERY_CAPACITY_PATH);
        return at_reply_append(buffer, length, reply, BATTERY_REPLY_LEN);
    }
    LOGD("Opened file %s\n", BATTERY_CAPACITY_PATH);
    char text[101] = {};  // one read of at most 100 bytes, always ending in a zero
    ssize_t count = read(fd, text, 100);
    LOGD("Battery status [%s]\n", text);
    close(fd);

    if (const BatteryLevel* chosen = battery_level_of(text, count)) {
        reply[BATTERY_LEVEL_OFFSET] = chosen->level;
        memcpy(reply + BATTERY_VOLT_OFFSET, chosen->volt, 4);
    }
    return at_reply_append(buffer, length, reply, BATTERY_REPLY_LEN);
}
