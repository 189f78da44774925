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
    LogLines log;                        // the handler's lines
};

using Sends = std::vector<std::string>;

// Builds the battery reply body that follows the empty echo prefix: CR LF, the level digit, the
// voltage with "mV", then a lone CR. The OK comes in a second send. For example, battery('6',
// "4210") gives "\r\nBATGETLEVEL=6 VOLT=4210mV\r", which is 28 bytes.
std::string battery(char level, const char* volt) {
    return std::string("\r\nBATGETLEVEL=") + level + " VOLT=" + volt + "mV\r";
}

// A 32-digit CSD text whose digit at offset 28 (register bits 15 to 12) is d.
std::string csd(char d) {
    // 32 hex digits plus a line feed, 33 bytes in all. Only offset 28 changes from case to case.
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
            // Removes any file left by the previous case, so a case with no content really has no
            // file. The result is ignored because the file may already be absent.
            unlink(sandbox.host_path(path).c_str());
            if (c.content) {
                // A failed write stops the whole table, not just this case.
                ASSERT_TRUE(sandbox.write_file(path, *c.content));
            }
            // Clearing here means handler_log holds only this case's lines.
            clear_log();
            // Waits for exactly two sends, the echo with the body and then OK. An answer that is
            // split differently fails the size check.
            Sends sends = exchange(command, 2);
            ASSERT_EQ(sends.size(), 2U);
            EXPECT_EQ(visible(sends[0]), visible(command + prefix + c.body));
            EXPECT_EQ(visible(sends[1]), visible("\r\nOK\r\n"));
            EXPECT_EQ(handler_log(), c.log);
        }
    }
};

// Used both as the sandbox path and, verbatim, inside the expected "Opened file" log line.
constexpr char CAPACITY[] = "/sys/class/power_supply/battery/capacity";

// The battery handler's lines for a capacity file that opened.
LogLines capacity_read(const std::string& text) {
    // The file's content appears between the brackets exactly as read, including a trailing line
    // feed when there is one.
    return {debug(std::string("Opened file ") + CAPACITY + "\n"),
            debug("Battery status [" + text + "]\n")};
}

// The write-protection handler's lines: the CSD text, its digit (a zero
// byte ends the line there), the two bits and the reply.
LogLines csd_read(const std::string& text, char digit, int bits, const std::string& word) {
    // With digit zero the line stops after ": " and has no line feed. This is what "short_text"
    // and "missing" expect, since neither has a byte at offset 28.
    std::string digit_line = "dr_process_wProtect[0] : ";
    if (digit)
        digit_line += std::string(1, digit) + "\n";
    // The response line repeats the reply body that goes after the echo.
    return {debug("Csd : " + text + "\n"), debug(digit_line),
            debug("ch : " + std::to_string(bits) + "\n"),
            debug("response : \r\n+WPROTECT=1," + word + "\n")};
}

// Level follows the byte count, then the first byte. Four bytes give 6. Three bytes map '9' to 6,
// '8'/'7' to 5, '6'/'5' to 4, '4' to 3, '2' to 2, '1' to 1 and '0' to 3. Two bytes give 1 above
// '4' (including 0xc8) and 0 otherwise. Empty, five bytes or no file give 3. Voltage is not fixed
// by level alone: "100\n" gives 4210 but "95\n" and "90\n" give 4150.
TEST_F(DeviceStatusTest, BatteryLevelByByteCountAndFirstCharacter) {
    logging_on();
    start_connected();
    run(CAPACITY, "AT+BATGETLEVEL?\r", "",
        {
            {"full", "100\n", battery('6', "4210"), capacity_read("100\n")},
            {"ninety_five", "95\n", battery('6', "4150"), capacity_read("95\n")},
            {"ninety", "90\n", battery('6', "4150"), capacity_read("90\n")},
            {"eighty_five", "85\n", battery('5', "4020"), capacity_read("85\n")},
            {"seventy", "70\n", battery('5', "4020"), capacity_read("70\n")},
            {"sixty", "60\n", battery('4', "3900"), capacity_read("60\n")},
            {"fifty", "50\n", battery('4', "3900"), capacity_read("50\n")},
            {"forty_nine", "49\n", battery('3', "3800"), capacity_read("49\n")},
            {"twenty", "20\n", battery('2', "3700"), capacity_read("20\n")},
            {"ten", "10\n", battery('1', "3640"), capacity_read("10\n")},
            {"leading_zero_two_digits", "05\n", battery('3', "3800"), capacity_read("05\n")},
            {"seven", "7\n", battery('1', "3640"), capacity_read("7\n")},
            {"five", "5\n", battery('1', "3640"), capacity_read("5\n")},
            {"four", "4\n", battery('0', "3600"), capacity_read("4\n")},
            {"zero", "0\n", battery('0', "3600"), capacity_read("0\n")},
            {"byte_below_the_digits", " \n", battery('0', "3600"), capacity_read(" \n")},
            {"high_byte", "\xc8\n", battery('1', "3640"), capacity_read("\xc8\n")},
            {"two_digits_without_line_feed", "85", battery('1', "3640"), capacity_read("85")},
            {"full_without_line_feed", "100", battery('1', "3640"), capacity_read("100")},
            {"empty", "", battery('3', "3800"), capacity_read("")},
            {"five_bytes", "1000\n", battery('3', "3800"), capacity_read("1000\n")},
            {"missing",
             std::nullopt,
             battery('3', "3800"),
             {error(std::string("Error opening file ") + CAPACITY + "\n")}},
        });
}

// The two bits are the low two bits of the digit's hex value, so 'd' (13) gives 1, 'e' or 'E' (14)
// gives 2 and 'c' (12) gives 0. Bits 0 mean NONE, 1 means TEMP, and 2 or 3 mean PERM. A text too
// short to reach offset 28, or no file at all, ends up as NONE. With no file the Csd line is
// empty.
TEST_F(DeviceStatusTest, WriteProtectionFromTheCsdDigit) {
    logging_on();
    start_connected();
    run("/sys/block/mmcblk0/device/csd", "AT+WPROTECT\r", "",
        {
            {"none", csd('0'), "\r\n+WPROTECT=1,NONE", csd_read(csd('0'), '0', 0, "NONE")},
            {"temporary", csd('1'), "\r\n+WPROTECT=1,TEMP", csd_read(csd('1'), '1', 1, "TEMP")},
            {"permanent", csd('2'), "\r\n+WPROTECT=1,PERM", csd_read(csd('2'), '2', 2, "PERM")},
            {"both", csd('3'), "\r\n+WPROTECT=1,PERM", csd_read(csd('3'), '3', 3, "PERM")},
            {"hex_d", csd('d'), "\r\n+WPROTECT=1,TEMP", csd_read(csd('d'), 'd', 1, "TEMP")},
            {"hex_e", csd('e'), "\r\n+WPROTECT=1,PERM", csd_read(csd('e'), 'e', 2, "PERM")},
            {"hex_upper_E", csd('E'), "\r\n+WPROTECT=1,PERM", csd_read(csd('E'), 'E', 2, "PERM")},
            {"hex_c", csd('c'), "\r\n+WPROTECT=1,NONE", csd_read(csd('c'), 'c', 0, "NONE")},
            {"short_text", "0123456789abcdef\n", "\r\n+WPROTECT=1,NONE",
             csd_read("0123456789abcdef\n", 0, 0, "NONE")},
            {"missing", std::nullopt, "\r\n+WPROTECT=1,NONE", csd_read("", 0, 0, "NONE")},
        });
}

TEST_F(DeviceStatusTest, SerialNumberAsTheFileHoldsIt) {
    logging_on();
    start_connected();
    // The offset after the echo, the prefix and the value.
    auto length = [](int value) {
        // 26 is the 12-byte echo "AT+SERIALNO\r" plus the 14-byte prefix "\r\n+SERIALNO:1,". For
        // example, "R58M12\n" adds 7 and logs 33.
        return LogLines{debug("dr_process_serialno:len " + std::to_string(26 + value) + " \n")};
    };
    // The file's bytes are copied up to the first zero byte or 99 bytes, whichever comes first,
    // and a trailing line feed is kept. A missing file leaves the prefix alone.
    run("/efs/FactoryApp/serial_no", "AT+SERIALNO\r", "\r\n+SERIALNO:1,",
        {
            {"with_line_feed", "R58M12\n", "R58M12\n", length(7)},
            {"first_99_of_150_bytes", std::string(150, 'S'), std::string(99, 'S'), length(99)},
            {"up_to_a_zero_byte", std::string("AB\0CD", 5), "AB", length(2)},
            {"missing", std::nullopt, "", length(0)},
        });
}

TEST_F(DeviceStatusTest, ModelFromItsPropertyOrTheDefault) {
    struct Case {
        const char* command;
        // A null pointer here makes the loop unset the property rather than set it.
        const char* model;  // nothing: unset
        std::string body;
        LogLines log;
    };
    // The default already carries its own CR LF on both sides. It is also what the property read
    // logs, between the brackets.
    const std::string fallback = "\r\nXX-XXXXX\r\n";
    // The length is echo plus body. For example, 7 + 7 = 14 for "AT+GMM\r" with "ZQ-N100", and 8 +
    // 12 = 20 for "AT+CGMM\r" with the 12-byte default. Lower case reaches the same handler and is
    // echoed as sent.
    const Case cases[] = {
        {"AT+GMM\r",
         "ZQ-N100",
         "ZQ-N100",
         {debug("[ro.product.model]: [ZQ-N100]\n"), debug("dr_process_gmm:len 14 \n")}},
        {"AT+CGMM\r",
         "ZQ-N100",
         "ZQ-N100",
         {debug("[ro.product.model]: [ZQ-N100]\n"), debug("dr_process_cgmm:len 15 \n")}},
        {"at+gmm\r",
         "ZQ-N100",
         "ZQ-N100",
         {debug("[ro.product.model]: [ZQ-N100]\n"), debug("dr_process_gmm:len 14 \n")}},
        {"AT+GMM\r",
         nullptr,
         fallback,
         {debug("[ro.product.model]: [" + fallback + "]\n"), debug("dr_process_gmm:len 19 \n")}},
        {"AT+CGMM\r",
         nullptr,
         fallback,
         {debug("[ro.product.model]: [" + fallback + "]\n"), debug("dr_process_cgmm:len 20 \n")}},
    };
    logging_on();
    start_connected();
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.command));
        // Each case sets or clears the property itself, so no case depends on the one before it.
        if (c.model)
            sandbox.set_property("ro.product.model", c.model);
        else
            sandbox.unset_property("ro.product.model");
        clear_log();
        // The echo keeps the command's own bytes, so lower case comes back in lower case.
        EXPECT_EQ(exchange(c.command, 2), (Sends{std::string(c.command) + c.body, "\r\nOK\r\n"}));
        EXPECT_EQ(handler_log(), c.log);
    }
}

TEST_F(DeviceStatusTest, ReplyThatWouldNotFitIsAnError) {
    // The file is written before the daemon starts, so the handler's read succeeds.
    ASSERT_TRUE(sandbox.write_file(CAPACITY, "100\n"));
    logging_on();
    start_connected();
    // 4080 bytes of echo leave room for the error, not for the 28 reply bytes.
    std::string command = "AT+BATGETLEVEL?" + std::string(4065, 'x');
    // Only one send is expected: echo and ERROR together, with no OK after.
    Sends sends = exchange(command, 1);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(visible(sends[0]), visible(command + "\r\nERROR\r\n"));
    // The file is read and logged before the reply is refused, so both the read lines and the
    // error appear.
    EXPECT_EQ(handler_log(), capacity_read("100\n") + error("Unsupported Request\n"));
}

}  // namespace
