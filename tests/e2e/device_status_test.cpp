// Handlers that answer from one kernel file, property or factory file: the
// battery level, eMMC write protection, the model and the serial number.
// One daemon serves a whole table; each case lays out its file first, since
// the handlers read afresh on every command.
#include <unistd.h>

#include <optional>

#include "daemon_fixture.h"

namespace {

struct FileCase {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    std::string body;                    // what follows the echo and prefix
};

using Sends = std::vector<std::string>;

std::string battery(char level, const char* volt) {
    return std::string("\r\nBATGETLEVEL=") + level + " VOLT=" + volt + "mV\r";
}

// A 32-digit CSD text whose digit at offset 28 (register bits 15 to 12) is d.
std::string csd(char d) {
    std::string text = "d00e00320f5903ffffffffe792400000\n";
    text[28] = d;
    return text;
}

class DeviceStatusTest : public DaemonTest {
   protected:
    // Sends command once per case, with path holding the case's content,
    // and expects the echo, prefix and body in one send, then OK.
    void run(const std::string& path, const std::string& command, const std::string& prefix,
             const std::vector<FileCase>& cases) {
        for (const FileCase& c : cases) {
            SCOPED_TRACE(c.name);
            unlink(sandbox.host_path(path).c_str());
            if (c.content) {
                ASSERT_TRUE(sandbox.write_file(path, *c.content));
            }
            Sends sends = exchange(command, 2);
            ASSERT_EQ(sends.size(), 2U);
            EXPECT_EQ(visible(sends[0]), visible(command + prefix + c.body));
            EXPECT_EQ(visible(sends[1]), visible("\r\nOK\r\n"));
        }
    }
};

TEST_F(DeviceStatusTest, BatteryLevelByByteCountAndFirstCharacter) {
    start_connected();
    run("/sys/class/power_supply/battery/capacity", "AT+BATGETLEVEL?\r", "",
        {
            {"full", "100\n", battery('6', "4210")},
            {"ninety_five", "95\n", battery('6', "4150")},
            {"ninety", "90\n", battery('6', "4150")},
            {"eighty_five", "85\n", battery('5', "4020")},
            {"seventy", "70\n", battery('5', "4020")},
            {"sixty", "60\n", battery('4', "3900")},
            {"fifty", "50\n", battery('4', "3900")},
            {"forty_nine", "49\n", battery('3', "3800")},
            {"twenty", "20\n", battery('2', "3700")},
            {"ten", "10\n", battery('1', "3640")},
            {"leading_zero_two_digits", "05\n", battery('3', "3800")},
            {"seven", "7\n", battery('1', "3640")},
            {"five", "5\n", battery('1', "3640")},
            {"four", "4\n", battery('0', "3600")},
            {"zero", "0\n", battery('0', "3600")},
            {"byte_below_the_digits", " \n", battery('0', "3600")},
            {"high_byte", "\xc8\n", battery('1', "3640")},
            {"two_digits_without_line_feed", "85", battery('1', "3640")},
            {"full_without_line_feed", "100", battery('1', "3640")},
            {"empty", "", battery('3', "3800")},
            {"five_bytes", "1000\n", battery('3', "3800")},
            {"missing", std::nullopt, battery('3', "3800")},
        });
}

TEST_F(DeviceStatusTest, WriteProtectionFromTheCsdDigit) {
    start_connected();
    run("/sys/block/mmcblk0/device/csd", "AT+WPROTECT\r", "",
        {
            {"none", csd('0'), "\r\n+WPROTECT=1,NONE"},
            {"temporary", csd('1'), "\r\n+WPROTECT=1,TEMP"},
            {"permanent", csd('2'), "\r\n+WPROTECT=1,PERM"},
            {"both", csd('3'), "\r\n+WPROTECT=1,PERM"},
            {"hex_d", csd('d'), "\r\n+WPROTECT=1,TEMP"},
            {"hex_e", csd('e'), "\r\n+WPROTECT=1,PERM"},
            {"hex_upper_E", csd('E'), "\r\n+WPROTECT=1,PERM"},
            {"hex_c", csd('c'), "\r\n+WPROTECT=1,NONE"},
            {"short_text", "0123456789abcdef\n", "\r\n+WPROTECT=1,NONE"},
            {"missing", std::nullopt, "\r\n+WPROTECT=1,NONE"},
        });
}

TEST_F(DeviceStatusTest, SerialNumberAsTheFileHoldsIt) {
    start_connected();
    run("/efs/FactoryApp/serial_no", "AT+SERIALNO\r", "\r\n+SERIALNO:1,",
        {
            {"with_line_feed", "R58M12\n", "R58M12\n"},
            {"first_99_of_150_bytes", std::string(150, 'S'), std::string(99, 'S')},
            {"up_to_a_zero_byte", std::string("AB\0CD", 5), "AB"},
            {"missing", std::nullopt, ""},
        });
}

TEST_F(DeviceStatusTest, ModelFromItsPropertyOrTheDefault) {
    sandbox.set_property("ro.product.model", "ZQ-N100");
    start_connected();
    for (const char* command : {"AT+GMM\r", "AT+CGMM\r", "at+gmm\r"}) {
        EXPECT_EQ(exchange(command, 2), (Sends{std::string(command) + "ZQ-N100", "\r\nOK\r\n"}));
    }
    sandbox.unset_property("ro.product.model");
    for (const char* command : {"AT+GMM\r", "AT+CGMM\r"}) {
        EXPECT_EQ(exchange(command, 2),
                  (Sends{std::string(command) + "\r\nXX-XXXXX\r\n", "\r\nOK\r\n"}));
    }
}

TEST_F(DeviceStatusTest, ReplyThatWouldNotFitIsAnError) {
    ASSERT_TRUE(sandbox.write_file("/sys/class/power_supply/battery/capacity", "100\n"));
    start_connected();
    // 4080 bytes of echo leave room for the error, not for the 28 reply bytes.
    std::string command = "AT+BATGETLEVEL?" + std::string(4065, 'x');
    Sends sends = exchange(command, 1);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(visible(sends[0]), visible(command + "\r\nERROR\r\n"));
}

}  // namespace
