// Handlers that describe the device: "AT+SWVER", the identity store
// ("AT+CIMI", "AT+GSN", "AT+CGSN", "AT+IMEINUM") and "AT+DEVCONINFO", with
// the market probes behind them. The identity files are enciphered here
// with OpenSSL under a key and IV of the test's own; the daemon never sees
// a plaintext file.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "daemon_fixture.h"

namespace {

using Sends = std::vector<std::string>;

// The daemon reads its AES key and IV from these two paths. write_key_files() stores KEY and IV
// there, and encrypt() uses the same strings, so the daemon deciphers each identity file back to
// its value_block() text.
constexpr char KEY_PATH[] = "/data/misc/radio/mgzc";
constexpr char IV_PATH[] = "/data/misc/radio/dakl";
// KEY and IV are each exactly 16 characters, the key size of AES-128 and the CBC block size.
// encrypt() hands their data() pointers to OpenSSL, which reads 16 bytes from each.
const std::string KEY = "radio-key-16byte";
const std::string IV = "radio-iv-16bytes";
// These are the answer files the daemon polls after its broadcasts. The tests write "True",
// "False" or other bytes into them, or remove them to leave a question unanswered.
constexpr char LOCK_FILE[] = "/data/data/com.zyl.android.Lirn/lirn_lock_status.dat";
constexpr char LIMIT_FILE[] = "/data/data/com.zyl.android.Lirn/lirn_limit_status.dat";
// The activity-manager stub logs one line per broadcast, so am_log() is compared against these
// texts, each followed by a line feed.
constexpr char EAS_LINE[] = "broadcast -a com.intent.action.LIRN_GET_EAS_STATUS";
constexpr char LOCK_LINE[] = "broadcast -a com.intent.action.LIRN_GET_LOCK_STATUS";
// The echo of this 14-byte command is part of every DEVCONINFO buffer the handler logs. With
// "+DEVCONINFO:BUSY" (16 bytes) after it, that gives the "(len:30)" the busy lines expect.
constexpr char DEVCONINFO[] = "AT+DEVCONINFO\r";
// This is the exchange timeout for every full DEVCONINFO reply, and also how long the PC-sync
// thread waits for a broadcast event.
constexpr int DEVCONINFO_WAIT_MS = 20000;  // two intents and two rounds of polls at most

// AES-128-CBC without padding; the text is a whole number of blocks.
std::string encrypt(const std::string& plain, const std::string& key = KEY,
                    const std::string& iv = IV) {
    std::string out(plain.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int total = 0;
    // The CBC context is seeded from the first 16 bytes of key and iv. Callers passing other
    // strings must supply at least that many bytes.
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    // With padding off, the ciphertext is exactly as long as the plaintext: a 32-byte value_block
    // becomes a 32-byte file. The input must therefore be a whole number of blocks, which
    // value_block keeps for sizes 16, 32 and 48.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    // total records what Update wrote so that Final appends after it. Without padding and with
    // whole blocks, Final adds n = 0, so a 32-byte input gives total + n = 32.
    total = n;
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &n);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(total + n));
    return out;
}

// An identity value as the radio layer lays it out: the text, then zero
// bytes to the end of its block (two blocks by default).
std::string value_block(const std::string& text, size_t size = 32) {
    // Worked example: "45005" with size 16 becomes 5 characters and 11 zero bytes; a 15-digit IMEI
    // at the default 32 gets 17 zero bytes. A text longer than size would be cut to size.
    std::string plain = text;
    plain.resize(size, '\0');
    return plain;
}

// This fixture adds helpers that stage properties and files in the sandbox before a command is
// exchanged with the daemon, and that check its sends and log lines afterwards.
class DeviceInfoTest : public DaemonTest {
   protected:
    // The daemon needs both files to decipher identities under KEY and IV. Tests that leave them
    // out exercise its fallback instead.
    void write_key_files() {
        ASSERT_TRUE(sandbox.write_file(KEY_PATH, KEY));
        ASSERT_TRUE(sandbox.write_file(IV_PATH, IV));
    }
    // Every identity written this way is two blocks long: the text zero-filled to 32 bytes, then
    // enciphered.
    void write_identity(const std::string& path, const std::string& text) {
        ASSERT_TRUE(sandbox.write_file(path, encrypt(value_block(text))));
    }
    // unlink's result is ignored, so removing a file that is not there does nothing. This lets
    // write_or_remove call it every time.
    void remove(const std::string& device_path) { unlink(sandbox.host_path(device_path).c_str()); }
    // The body after the echo, and then OK.
    void expect_body(const std::string& command, const std::string& body, int timeout_ms = 3000) {
        // The exchange must produce exactly two sends: the echo of the command with the body
        // appended, then a separate OK. Both sides go through visible() before comparison.
        Sends sends = exchange(command, 2, timeout_ms);
        ASSERT_EQ(sends.size(), 2U) << command;
        EXPECT_EQ(visible(sends[0]), visible(command + body));
        EXPECT_EQ(visible(sends[1]), visible("\r\nOK\r\n"));
    }
    // The same, and the handler's log lines.
    void expect_body(const std::string& command, const std::string& body, const LogLines& log) {
        // The log is cleared first so that handler_log() holds only the lines of this one command.
        clear_log();
        expect_body(command, body);
        EXPECT_EQ(handler_log(), log) << visible(command);
    }
    // A null value means the property is absent, which lets case tables say "unset" without a
    // separate flag.
    void set_or_unset(const char* key, const char* value) {
        if (value)
            sandbox.set_property(key, value);
        else
            sandbox.unset_property(key);
    }
    // The old file is always removed first, so nullopt leaves no file at all and a value replaces
    // whatever an earlier case wrote.
    void write_or_remove(const char* path, const std::optional<std::string>& content) {
        remove(path);
        if (content) {
            ASSERT_TRUE(sandbox.write_file(path, *content));
        }
    }
    // The broadcast log is emptied before each request, so am_log() shows only the broadcasts of
    // the next request.
    void clear_am_log() { ASSERT_TRUE(sandbox.write_file(AM_LOG_DEVICE_PATH, "", 0666)); }
    // The content of /dev/binder_activity is what the activity service answers. nullopt removes
    // the file, and the user test treats that as no activity service.
    void set_user_service(const std::optional<std::string>& answers) {
        write_or_remove("/dev/binder_activity", answers);
    }
};

// ---- AT+SWVER -------------------------------------------------------------

struct VersionCase {
    // name is the SCOPED_TRACE label. pda, phone and csc are property values, with null meaning
    // unset. contents is the contents-file text, with nullopt meaning no file. text is the body
    // after "+SWVER: ".
    const char* name;
    const char* pda;
    const char* phone;
    const char* csc;
    std::optional<std::string> contents;
    std::string text;
    LogLines log;  // the handler's lines
};

// In the handler's "present" lines the second field is this value with an X inserted after its
// sixth character: ABCDEF, X, GHIJK gives "ABCDEFXGHIJK". A five-character PDA such as "ABCDE"
// gives an empty second field.
const std::string PDA = "ABCDEFGHIJK";

// The lines of reading the PDA and phone versions, and of the CSC version.
Logged pda_read(const std::string& value) {
    // The handler logs each property it reads in this bracketed form, with empty brackets when the
    // property is unset.
    return debug("[ro.build.PDA]: [" + value + "]\n");
}
Logged phone_read(const std::string& value) {
    return debug("[ril.sw_ver]: [" + value + "]\n");
}
// After the CSC property, the handler logs the value's last byte in hexadecimal without a leading
// zero, then the value. "CSC1" ends in '1', logged as 31; an empty value is logged as 0.
LogLines csc_read(const std::string& value, const char* last_byte) {
    return {debug("[ril.official_cscver]: [" + value + "]\n"),
            debug(std::string("read version from csc [") + last_byte + "]\n"),
            debug("read version from csc [" + value + "]\n")};
}
// The lines of a contents file that opened; the text after its line feed
// went, and its last byte in hexadecimal.
LogLines contents_read(const std::string& text, const char* last_byte) {
    // The last byte is logged after any line feed has gone. For example, "CONT1\r\n" loses its
    // '\n' and ends in '\r', logged as "d".
    return {debug("Opened file /system/CONTENTS_ZYL.txt\n"),
            debug(std::string("read version from contents [") + last_byte + "]\n"),
            debug("read version from contents [" + text + "]\n")};
}

TEST_F(DeviceInfoTest, SoftwareVersionFromEveryCompositionRow) {
    // Each of these is the prefix of one of the handler's summary lines. The prefix names which
    // sources it found, and the line ends with the final text and its length.
    const std::string both = "Both Phone and PDA value are present ";
    const std::string only_pda = "Only PDA is present ";
    const std::string only_phone = "Only Phone is present ";
    const std::string base_only = "CSC, Contents files are not present but final value is present ";
    const std::string contents_only = "Contents file is present but no PDA or Phone value ";
    const std::string everything = "Everything is present ";
    const std::string no_contents = "Contents file is not present but final value is present ";
    const std::string csc_contents =
        "Contents and CSC files are present but no PDA or Phone value ";
    const std::string final_value = "Final value to be sent is ";
    // When neither property is set, both are still read and logged with empty brackets.
    const LogLines none_read = LogLines{pda_read(""), phone_read("")};
    // With only the PDA, the logged line shows PDA, the PDA with its X, an empty phone field, then
    // the PDA again.
    const LogLines pda_alone = LogLines{pda_read(PDA), phone_read(""),
                                        debug(only_pda + PDA + "/ABCDEFXGHIJK//" + PDA + "\n")};
    const LogLines phone_alone =
        LogLines{pda_read(""), phone_read("MODEM1"), debug(only_phone + "//MODEM1/\n")};
    const LogLines pda_and_phone =
        LogLines{pda_read(PDA), phone_read("MODEM1"),
                 debug(both + PDA + "/ABCDEFXGHIJK/MODEM1/" + PDA + "\n")};
    // An unset CSC property gives empty brackets and a last byte of 0.
    const LogLines no_csc = csc_read("", "0");
    const LogLines csc1 = csc_read("CSC1", "31");
    const LogLines cont1 = contents_read("CONT1", "31");
    // The final text is "///" plus 252 characters, 255 in all. This is where the handler cuts a
    // long contents file.
    const std::string cut = std::string(252, 'C');
    // Each text has four slash-separated fields. The first is the PDA. The second is the CSC, or
    // without a CSC the PDA with its X. The third is the phone version. The fourth is the contents
    // text, or the PDA when there is no contents file. For example,
    // "ABCDEFGHIJK/ABCDEFXGHIJK//ABCDEFGHIJK" has length 11 + 1 + 12 + 2 + 11 = 37, the number
    // logged. With a contents file but no CSC, the second field gains a trailing X:
    // "ABCDEFGHIJK/ABCDEFXGHIJKX/MODEM1/CONT1" is 38.
    const VersionCase cases[] = {
        {"nothing", nullptr, nullptr, nullptr, std::nullopt, "///",
         none_read + no_csc + Logged{'E', "Everything is null /// 3 \n"}},
        {"pda_only", "ABCDEFGHIJK", nullptr, nullptr, std::nullopt,
         "ABCDEFGHIJK/ABCDEFXGHIJK//ABCDEFGHIJK",
         pda_alone + no_csc + debug(base_only + "ABCDEFGHIJK/ABCDEFXGHIJK//ABCDEFGHIJK 37")},
        {"phone_only", nullptr, "MODEM1", nullptr, std::nullopt, "//MODEM1/",
         phone_alone + no_csc + debug(base_only + "//MODEM1/ 9")},
        {"pda_and_phone", "ABCDEFGHIJK", "MODEM1", nullptr, std::nullopt,
         "ABCDEFGHIJK/ABCDEFXGHIJK/MODEM1/ABCDEFGHIJK",
         pda_and_phone + no_csc +
             debug(base_only + "ABCDEFGHIJK/ABCDEFXGHIJK/MODEM1/ABCDEFGHIJK 43")},
        {"short_pda_empty_mark", "ABCDE", nullptr, nullptr, std::nullopt, "ABCDE///ABCDE",
         LogLines{pda_read("ABCDE"), phone_read(""), debug(only_pda + "ABCDE///ABCDE\n")} + no_csc +
             debug(base_only + "ABCDE///ABCDE 13")},
        {"contents_only", nullptr, nullptr, nullptr, "CONT1", "///CONT1",
         none_read + no_csc + cont1 + debug(contents_only + "///CONT1 8") +
             debug(final_value + "///CONT1 8")},
        {"contents_pda_phone_extra_x", "ABCDEFGHIJK", "MODEM1", nullptr, "CONT1",
         "ABCDEFGHIJK/ABCDEFXGHIJKX/MODEM1/CONT1",
         pda_and_phone + no_csc + cont1 +
             debug(everything + "ABCDEFGHIJK/ABCDEFXGHIJKX/MODEM1/CONT1 38") +
             debug(final_value + "ABCDEFGHIJK/ABCDEFXGHIJKX/MODEM1/CONT1 38")},
        {"contents_pda_extra_x", "ABCDEFGHIJK", nullptr, nullptr, "CONT1",
         "ABCDEFGHIJK/ABCDEFXGHIJKX//CONT1",
         pda_alone + no_csc + cont1 + debug(everything + "ABCDEFGHIJK/ABCDEFXGHIJKX//CONT1 32") +
             debug(final_value + "ABCDEFGHIJK/ABCDEFXGHIJKX//CONT1 32")},
        {"contents_phone", nullptr, "MODEM1", nullptr, "CONT1", "//MODEM1/CONT1",
         phone_alone + no_csc + cont1 + debug(everything + "//MODEM1/CONT1 14") +
             debug(final_value + "//MODEM1/CONT1 14")},
        {"csc_only", nullptr, nullptr, "CSC1", std::nullopt, "/CSC1//",
         none_read + csc1 + debug("CSC value is present /CSC1// 7 \n")},
        {"csc_pda_phone", "ABCDEFGHIJK", "MODEM1", "CSC1", std::nullopt,
         "ABCDEFGHIJK/CSC1/MODEM1/ABCDEFGHIJK",
         pda_and_phone + csc1 + debug(no_contents + "ABCDEFGHIJK/CSC1/MODEM1/ABCDEFGHIJK 35")},
        {"csc_pda", "ABCDEFGHIJK", nullptr, "CSC1", std::nullopt, "ABCDEFGHIJK/CSC1//ABCDEFGHIJK",
         pda_alone + csc1 + debug(no_contents + "ABCDEFGHIJK/CSC1//ABCDEFGHIJK 29")},
        {"csc_phone", nullptr, "MODEM1", "CSC1", std::nullopt, "/CSC1/MODEM1/",
         phone_alone + csc1 + debug(no_contents + "/CSC1/MODEM1/ 13")},
        {"csc_contents", nullptr, nullptr, "CSC1", "CONT1", "/CSC1//CONT1",
         none_read + csc1 + cont1 + debug(csc_contents + "/CSC1//CONT1 12") +
             debug(final_value + "/CSC1//CONT1 12")},
        {"everything_line_feed_stripped", "ABCDEFGHIJK", "MODEM1", "CSC1", "CONT1\n",
         "ABCDEFGHIJK/CSC1/MODEM1/CONT1",
         pda_and_phone + csc1 + debug("Opened file /system/CONTENTS_ZYL.txt\n") +
             debug("Last character in the CONTENTS_ZYLValue is \\n : 5 \n") +
             debug("read version from contents [31]\n") +
             debug("read version from contents [CONT1]\n") +
             debug(everything + "ABCDEFGHIJK/CSC1/MODEM1/CONT1 29") +
             debug(final_value + "ABCDEFGHIJK/CSC1/MODEM1/CONT1 29")},
        {"csc_pda_contents", "ABCDEFGHIJK", nullptr, "CSC1", "CONT1", "ABCDEFGHIJK/CSC1//CONT1",
         pda_alone + csc1 + cont1 + debug(everything + "ABCDEFGHIJK/CSC1//CONT1 23") +
             debug(final_value + "ABCDEFGHIJK/CSC1//CONT1 23")},
        {"csc_phone_contents", nullptr, "MODEM1", "CSC1", "CONT1", "/CSC1/MODEM1/CONT1",
         phone_alone + csc1 + cont1 + debug(everything + "/CSC1/MODEM1/CONT1 18") +
             debug(final_value + "/CSC1/MODEM1/CONT1 18")},
        {"only_one_line_feed_goes", nullptr, nullptr, nullptr, "CONT1\r\n\n", "///CONT1\r\n",
         none_read + no_csc + debug("Opened file /system/CONTENTS_ZYL.txt\n") +
             debug("Last character in the CONTENTS_ZYLValue is \\n : 7 \n") +
             debug("read version from contents [a]\n") +
             debug("read version from contents [CONT1\r\n]\n") +
             debug(contents_only + "///CONT1\r\n 10") + debug(final_value + "///CONT1\r\n 10")},
        {"carriage_return_stays", nullptr, nullptr, nullptr, "CONT1\r\n", "///CONT1\r",
         none_read + no_csc + debug("Opened file /system/CONTENTS_ZYL.txt\n") +
             debug("Last character in the CONTENTS_ZYLValue is \\n : 6 \n") +
             debug("read version from contents [d]\n") +
             debug("read version from contents [CONT1\r]\n") +
             debug(contents_only + "///CONT1\r 9") + debug(final_value + "///CONT1\r 9")},
        {"empty_contents_file", nullptr, nullptr, nullptr, "", "///",
         none_read + no_csc + contents_read("", "0") + debug(contents_only + "/// 3") +
             debug(final_value + "/// 3")},
        // 300 bytes: 256 are read, and the final text is cut at 255 characters.
        {"long_contents_cut", nullptr, nullptr, nullptr, std::string(300, 'C'), "///" + cut,
         none_read + no_csc + contents_read(std::string(255, 'C'), "43") +
             debug(contents_only + "///" + cut + " 255") +
             debug(final_value + "///" + cut + " 255")},
    };
    // Logging is switched on before the daemon starts, so the handler writes the lines each case
    // compares.
    logging_on();
    start_connected();
    // All cases share one daemon connection. Each round resets all four sources and the log, so
    // nothing from the previous case carries over.
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every source is set or cleared on every round. This is why the table lists all four,
        // even for cases that need only one.
        set_or_unset("ro.build.PDA", c.pda);
        set_or_unset("ril.sw_ver", c.phone);
        set_or_unset("ril.official_cscver", c.csc);
        write_or_remove("/system/CONTENTS_ZYL.txt", c.contents);
        clear_log();
        // Unlike a DEVCONINFO reply, this body starts with "\r\n" after the echo, and a blank
        // follows the colon.
        expect_body("AT+SWVER\r", "\r\n+SWVER: " + c.text);
        EXPECT_EQ(handler_log(), c.log);
    }
}

// The approved-version properties are consulted only while the last customer region the daemon
// read is LA. The region is read during a DEVCONINFO request, not during SWVER.
TEST_F(DeviceInfoTest, ApprovedVersionsOnlyAfterAnLaRegionWasRead) {
    // The region is written before the daemon starts, yet the first SWVER still gives official
    // values. That shows reading the file is tied to DEVCONINFO.
    ASSERT_TRUE(sandbox.write_file("/system/csc/customer.xml",
                                   "<CustomerData>\n  <Region>LA</Region>\n</CustomerData>\n"));
    sandbox.set_property("ro.build.PDA", "PDA.OFFICIAL");
    sandbox.set_property("ril.sw_ver", "MODEM.OFFICIAL");
    sandbox.set_property("ril.official_cscver", "CSC.OFFICIAL");
    sandbox.set_property("ril.approved_codever", "PDA.APPROVED");
    // In this setup the approved modem value does not replace the official one: the reply keeps
    // MODEM.OFFICIAL, although "none-yet" is read and logged.
    sandbox.set_property("ril.approved_modemver", "none-yet");
    sandbox.set_property("ril.approved_cscver", "CSC.APPROVED");
    logging_on();
    start_connected();
    // Before any "AT+DEVCONINFO" the region is not known.
    expect_body("AT+SWVER\r", "\r\n+SWVER: PDA.OFFICIAL/CSC.OFFICIAL/MODEM.OFFICIAL/PDA.OFFICIAL");
    // A request that stops at once (boot not completed) still reads the region.
    expect_body(DEVCONINFO, "+DEVCONINFO:BUSY");
    // The log is cleared so the comparison below holds only the SWVER lines, not those of the
    // DEVCONINFO request before it.
    clear_log();
    // The PDA and CSC fields now carry the approved values. In the log, "PDA.APPROVED" has its X
    // after six characters, giving "PDA.APPXROVED". The final text is 12 + 1 + 12 + 1 + 14 + 1 +
    // 12 = 53 characters long.
    expect_body("AT+SWVER\r", "\r\n+SWVER: PDA.APPROVED/CSC.APPROVED/MODEM.OFFICIAL/PDA.APPROVED");
    // The approved values are logged as read, then each value kept.
    EXPECT_EQ(handler_log(),
              (LogLines{debug("[ril.approved_codever]: [PDA.APPROVED]\n"),
                        debug("[ro.build.PDA]: [PDA.APPROVED]\n"),
                        debug("[ril.approved_modemver]: [none-yet]\n"),
                        debug("[ril.sw_ver]: [MODEM.OFFICIAL]\n"),
                        debug("Both Phone and PDA value are present "
                              "PDA.APPROVED/PDA.APPXROVED/MODEM.OFFICIAL/PDA.APPROVED\n"),
                        debug("[ril.approved_cscver]: [CSC.APPROVED]\n"),
                        debug("[ril.official_cscver]: [CSC.APPROVED]\n"),
                        debug("read version from csc [44]\n"),
                        debug("read version from csc [CSC.APPROVED]\n"),
                        debug("Contents file is not present but final value is present "
                              "PDA.APPROVED/CSC.APPROVED/MODEM.OFFICIAL/PDA.APPROVED 53")}));
    // Another region on the next request: back to the official values.
    ASSERT_TRUE(sandbox.write_file("/system/csc/customer.xml", "<Region>EUR</Region>\n"));
    // Even a busy reply rereads the customer file. The EUR region makes the next SWVER fall back
    // to the official values.
    expect_body(DEVCONINFO, "+DEVCONINFO:BUSY");
    expect_body("AT+SWVER\r", "\r\n+SWVER: PDA.OFFICIAL/CSC.OFFICIAL/MODEM.OFFICIAL/PDA.OFFICIAL");
}

// ---- identity store -------------------------------------------------------

TEST_F(DeviceInfoTest, SubscriberIdentityUpToItsFirstZeroByte) {
    // The identity file is absent at first. The key files are written only after that first
    // request, so it shows the reply when kmem cannot be opened.
    logging_on();
    start_connected();
    // This is the one debug line of a successful read. The failure cases below add their error
    // lines after it.
    const Logged opened = debug("Opened file /data/misc/radio/kmem\n");
    // No file: the bare prefix.
    expect_body("AT+CIMI\r", "\r\n+CIMI:", {error("Error opening file /data/misc/radio/kmem\n")});
    write_key_files();
    write_identity("/data/misc/radio/kmem", "310150123456789");
    // The reply stops at the value's first zero byte: a 15-digit value padded to 32 bytes is sent
    // as its 15 digits.
    expect_body("AT+CIMI\r", "\r\n+CIMI:310150123456789", {opened});
    // A single block is deciphered as it stands.
    ASSERT_TRUE(sandbox.write_file("/data/misc/radio/kmem", encrypt(value_block("45005", 16))));
    expect_body("AT+CIMI\r", "\r\n+CIMI:45005", {opened});
    // Without the key file the value is deciphered under an all-zero key.
    remove(KEY_PATH);
    ASSERT_TRUE(sandbox.write_file("/data/misc/radio/kmem",
                                   encrypt(value_block("001010000000001"), std::string(16, '\0'))));
    expect_body("AT+CIMI\r", "\r\n+CIMI:001010000000001",
                {opened, error("Error opening file AESKEY_FILE\n")});
    // Nor without the IV file: an all-zero IV.
    remove(IV_PATH);
    ASSERT_TRUE(sandbox.write_file(
        "/data/misc/radio/kmem",
        encrypt(value_block("001010000000002"), std::string(16, '\0'), std::string(16, '\0'))));
    expect_body(
        "AT+CIMI\r", "\r\n+CIMI:001010000000002",
        {opened, error("Error opening file AESKEY_FILE\n"), error("Error opening file IV_FILE\n")});
}

TEST_F(DeviceInfoTest, DeviceIdentityWithItsZeroFillByPhoneType) {
    // The key files go in before the daemon starts. Only the identity files are missing for the
    // first two requests.
    write_key_files();
    logging_on();
    start_connected();
    // GSN and CGSN send the whole 32-byte deciphered block, zero fill included, with no prefix and
    // no line break. IMEINUM adds its prefix in front of the same bytes.
    const std::string imei = value_block("352099001761481");
    const std::string meid = value_block("A0000012345678");
    const LogLines ahrh = {debug("Opened file /data/misc/radio/ahrh\n")};
    // No file yet: the echo (and prefix) alone.
    const LogLines no_ahrh = {error("Error opening file /data/misc/radio/ahrh\n")};
    // Without ahrh, GSN's body is empty, so the echo is the whole first send. IMEINUM still sends
    // its prefix.
    expect_body("AT+GSN\r", "", no_ahrh);
    expect_body("AT+IMEINUM\r", "\r\n+IMEINUM: ", no_ahrh);
    write_identity("/data/misc/radio/ahrh", "352099001761481");
    write_identity("/data/misc/radio/dakl2", "A0000012345678");
    const LogLines dakl2 = {debug("Opened file /data/misc/radio/dakl2\n")};
    // log points into the named tables above so that several rows can share one set of expected
    // lines.
    struct Case {
        const char* phone_type;  // null: unset
        const char* command;
        std::string body;
        const LogLines* log;
    };
    // Only the phone type "2" selects dakl2. "20", "1" and an unset type all read ahrh.
    const Case cases[] = {
        {nullptr, "AT+GSN\r", imei, &ahrh},
        {nullptr, "AT+CGSN\r", imei, &ahrh},
        {nullptr, "AT+IMEINUM\r", "\r\n+IMEINUM: " + imei, &ahrh},
        {"2", "AT+GSN\r", meid, &dakl2},
        {"2", "AT+IMEINUM\r", "\r\n+IMEINUM: " + meid, &dakl2},
        {"20", "AT+GSN\r", imei, &ahrh},  // exactly "2" is CDMA
        {"1", "AT+CGSN\r", imei, &ahrh},
    };
    // Each row sets or clears the phone type before its command, so a type left from an earlier
    // row cannot select the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phone_type ? c.phone_type : "unset") + " " + c.command);
        set_or_unset("gsm.current.phone-type", c.phone_type);
        expect_body(c.command, c.body, *c.log);
    }
}

TEST_F(DeviceInfoTest, IdentityFileOfAnotherSize) {
    write_key_files();
    logging_on();
    start_connected();
    const std::string path = "/data/misc/radio/ahrh";
    // Three blocks: only the first two are read and sent.
    ASSERT_TRUE(sandbox.write_file(path, encrypt(value_block("35209900176148", 48))));
    expect_body("AT+GSN\r", value_block("35209900176148"));
    // One block: 16 bytes.
    ASSERT_TRUE(sandbox.write_file(path, encrypt(value_block("3520990017", 16))));
    expect_body("AT+GSN\r", value_block("3520990017", 16));
    // An empty file: nothing to decipher, the echo alone.
    ASSERT_TRUE(sandbox.write_file(path, ""));
    expect_body("AT+GSN\r", "", {debug("Opened file /data/misc/radio/ahrh\n")});
    // A file cut inside its second block: its 20 bytes go out, the first block
    // deciphered as written.
    std::string cut = encrypt(value_block("352099001761481")).substr(0, 20);
    ASSERT_TRUE(sandbox.write_file(path, cut));
    Sends sends = exchange("AT+GSN\r", 2);
    ASSERT_EQ(sends.size(), 2U);
    // The echo "AT+GSN\r" is 7 bytes, so the first send must be 27 bytes. substr(7, 16) picks out
    // the deciphered first block. The remaining four bytes are not checked.
    ASSERT_EQ(sends[0].size(), std::string("AT+GSN\r").size() + 20);
    EXPECT_EQ(sends[0].substr(7, 16), value_block("352099001761481", 16));
}

// ---- AT+DEVCONINFO --------------------------------------------------------

// A CID text whose maker number is maker: 18 characters, then the 12 that
// the storage number takes.
std::string cid(const char* maker) {
    // The maker plus the 16 characters after it make the 18. The last 12 characters, upper-cased,
    // form the tail of the UN field; "6789abcdef01" becomes "6789ABCDEF01".
    return std::string(maker) + "0100deadbeef4a4b" + "6789abcdef01" + "\n";
}

// The fields of a full reply, each as sent; the defaults are those of
// lay_out_device().
struct Reply {
    // The MN field shows the model after its maker word and dash: "KORVANE-ZQ-C123" becomes
    // "ZQ-C123".
    std::string mn = "MN(ZQ-C123);";
    std::string base = "BASE(ZQ-N100);";
    // The VER and HIDVER defaults carry the same four parts. In the cases below, what stands in
    // front of each part follows the model: with no usable model it is dropped, as in
    // "USEFGH/USEFGH/NOPQ/NOPQ".
    std::string ver = "VER(C123USEFGH/C123USEFGH/C123NOPQ/C123NOPQ);";
    std::string hidver = "HIDVER(C123USEFGH/C123USEFGH/C123NOPQ/C123NOPQ);";
    // gsm.operator.numeric "310260" is split into its first three digits for MCC, 310, and the
    // rest for MNC, 260. Note that MNC is sent first.
    std::string network = "MNC(260);MCC(310);";
    // This field is 14 characters. With the sales code "SPR" it is 11 X characters and the code;
    // in sales group 0 it is 14 X characters.
    std::string prd = "PRD(XXXXXXXXXXXSPR);";
    std::string sn = "SN(R58M12);IMEI(352099001761481);";
    // The UN field is "C", two characters of the card's name chosen by the maker number, then the
    // CID's last 12 characters. Maker "15" with name "ABCDEF" picks "AB".
    std::string un = "UN(CAB6789ABCDEF01);";
    std::string pn = "PN(5551234567);";
    // The third MTP appears only when an SD card is found mounted; without one the field is
    // "CON(AT,MTP);".
    std::string con = "CON(AT,MTP,MTP);";
    std::string lock = "LOCK(NONE);";
    std::string limit = "LIMIT(FALSE);";
    std::string user = "OWNER";

    // The body follows the echo directly, with no leading line break, and ends with its own "#OK#"
    // line before the separate final OK. The SDP and HVID parts are the same on every device the
    // tests build.
    std::string body() const {
        return "+DEVCONINFO: " + mn + base + ver + hidver + network + prd + sn + un + pn + con +
               lock + limit + "SDP(RUNTIME);HVID(Data:196609,Cache:262145,System:327681);USER(" +
               user + ")\r\n#OK#\r\n";
    }
};

// A field as the handler logs it once made.
Logged field_line(const std::string& text) {
    // The length counts the field text as made. For example, "MN(ZQ-C123);" is 12 characters, so
    // its line ends "(len:12)".
    return debug("[DEVCONINFO]" + text + "(len:" + std::to_string(text.size()) + ")\n");
}

// The lines of a full reply that differ between devices; the defaults are
// those of lay_out_device().
struct DevconinfoLines {
    // The customer file's three tags are logged in the order sales code, region, country. Then
    // comes the group summary, in which the default sales code "XAS" gives Salescode 3.
    LogLines market = {debug("get_customer tag_code = XAS"), debug("get_customer tag_code = EUR"),
                       debug("get_customer tag_code = USA"),
                       debug("init_Feature Salescode : 3 Regioncode : 0 Countrycode : 0 \n")};
    // Everything from the base-model field to the network field; empty: the
    // two short version fields.
    LogLines versions;
    LogLines network;  // before the network field
    // The numbers in these lines are as the handler logs them for the IMEI and phone-number files.
    // The phone-number line reads "for 72" when dlnk is read instead of dlnk2.
    LogLines imei = {debug("Opened file for 50 \n")};
    LogLines un = {debug("UN File Open Success\n")};
    LogLines pn = {debug("Opened file for 64 \n")};
    LogLines mounts = {debug("sd card mounted\n")};
    LogLines limit = {
        debug("[dr_process_get_itpoicy_lock_status] lirn_limit_status.dat False read "
              "OK\n")};
    // The first two user lines carry an empty third member, unlike the debug() lines. The user
    // test relies on this when it checks for lines without a tag.
    LogLines user = {{'D', "getCurrentUserInfo", ""},
                     {'D', "getCurrentUserInfo = 0\n", ""},
                     error("CurrentUser(0)\n")};
};

// The lines of a broadcast through the launcher.
LogLines intent_lines(const char* result_line) {
    // Each broadcast logs the launcher's child pid, the end of sending, then the result line that
    // names the intent.
    return {debug(std::string("child pid = ") + CHILD_PID + ".\n"),
            debug("sending intent finished.\n"), debug(result_line)};
}

// The handler's lines of a full reply, in order.
LogLines devconinfo_log(const Reply& r, const DevconinfoLines& l) {
    // The market lines and BOOT_COMPLETE open every full reply. The MN line is expected only when
    // the MN field is non-empty, because a missing model leaves the field out altogether.
    LogLines lines = l.market + debug("[ret DEVCONINFO]BOOT_COMPLETE\n");
    if (!r.mn.empty())
        lines = lines + field_line(r.mn);
    lines = lines + field_line(r.base);
    // A case that sets l.versions supplies every line from the version request to the HIDVER
    // field, replacing the two short field lines.
    lines = lines +
            (l.versions.empty() ? LogLines{field_line(r.ver), field_line(r.hidver)} : l.versions);
    // In the log, the limit field comes before the lock field, although the reply sends LOCK
    // before LIMIT. The EAS broadcast's lines fall between the CON field and the limit answer.
    lines = lines + l.network + field_line(r.network) + field_line(r.prd) + l.imei +
            field_line(r.sn) + l.un + field_line(r.un) + l.pn + field_line(r.pn) + l.mounts +
            field_line(r.con) + intent_lines("sending intent EAS result = 1.\n") + l.limit +
            field_line(r.limit) + field_line(r.lock) + field_line("SDP(RUNTIME)") + l.user +
            field_line(";USER(" + r.user + ")") + field_line("\r\n#OK#\r\n");
    // The last logged line holds the whole buffer, the echo included. Its length is therefore 14
    // plus the body's length.
    std::string buffer = DEVCONINFO + r.body();
    return lines +
           debug("[ret DEVCONINFO]" + buffer + "(len:" + std::to_string(buffer.size()) + ")\n");
}

// This fixture adds a complete device layout and reply checks that include the broadcast
// children's log lines.
class DevconinfoTest : public DeviceInfoTest {
   protected:
    // A device with every source set, no screen lock, and the PC-sync
    // application's IT-policy answer already there.
    void lay_out_device() {
        // The customer file yields the three tag codes logged in DevconinfoLines::market and the
        // EUR region, which keeps approved versions out of the reply.
        ASSERT_TRUE(sandbox.write_file("/system/csc/customer.xml",
                                       "<?xml version=\"1.0\"?>\n<CustomerData>\n"
                                       "  <SalesCode>XAS</SalesCode>\n  <Region>EUR</Region>\n"
                                       "  <Country>USA</Country>\n</CustomerData>\n"));
        // With sys.boot_completed set to "1", a request gets past the early BUSY check. Every
        // other property feeds one default field of Reply.
        for (auto [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"sys.boot_completed", "1"},
                 {"ro.product.model", "KORVANE-ZQ-C123"},
                 {"dev.lirn.sommode", "TRUE"},
                 {"ro.build.PDA", "ABCD.EFGHIJ"},
                 {"ril.sw_ver", "KLM.NOPQRS"},
                 {"ril.official_cscver", "CSC1"},
                 {"ril.servicestate", "0"},
                 {"gsm.operator.numeric", "310260"},
                 {"ro.csc.sales_code", "SPR"},
                 {"ril.serialnumber", "R58M12"},
             })
            sandbox.set_property(key, value);
        write_key_files();
        write_identity("/data/misc/radio/ahrh", "352099001761481");
        // dlnk2 is the number sent by default. dlnk holds a second number, which shows up in the
        // cases that read it instead.
        write_identity("/data/misc/radio/dlnk2", "5551234567");
        write_identity("/data/misc/radio/dlnk", "5550000000");
        // The CID is written with maker "15" and the name with "ABCDEF", which gives the default
        // "UN(CAB6789ABCDEF01);".
        ASSERT_TRUE(sandbox.write_file("/sys/block/mmcblk0/device/cid", cid("15")));
        ASSERT_TRUE(sandbox.write_file("/sys/block/mmcblk0/device/name", "ABCDEF\n"));
        // The second mount line puts a vfat card at /storage/extSdCard, which gives the third MTP
        // in the CON field.
        ASSERT_TRUE(sandbox.write_file(
            "/proc/mounts",
            "rootfs / rootfs ro 0 0\n/dev/block/vold/179:49 /storage/extSdCard vfat rw 0 0\n"));
        // The IT-policy answer is already in place, so the first poll after the EAS broadcast
        // finds "False" and the reply goes out without waiting.
        ASSERT_TRUE(sandbox.write_file(LIMIT_FILE, "False"));
        // user=0 makes the activity service report user 0, which is sent as OWNER.
        set_user_service("user=0\n");
    }
    void expect_reply(const Reply& reply) {
        // Full replies use the long timeout, because the handler may poll for the broadcast
        // answers before it replies.
        expect_body(DEVCONINFO, reply.body(), DEVCONINFO_WAIT_MS);
    }
    // The same, and the handler's log lines, with those of the children of
    // its broadcasts.
    void expect_reply(const Reply& reply, const DevconinfoLines& lines, size_t broadcasts = 1) {
        clear_log();
        expect_reply(reply);
        EXPECT_EQ(handler_log(), devconinfo_log(reply, lines));
        LogLines children;
        for (size_t i = 0; i < broadcasts; ++i)
            children = children + debug("child pid = 0.\n") + debug("execute sh.\n");
        EXPECT_EQ(children_log(), children);
    }
};

TEST_F(DevconinfoTest, FullReplyFromEverySource) {
    lay_out_device();
    logging_on();
    start_connected();
    // Every field takes its default from lay_out_device(), so both the reply and the log are the
    // unmodified Reply and DevconinfoLines.
    expect_reply(Reply{}, DevconinfoLines{});
    // The IT-policy question went out; no lock question on an unlocked device.
    EXPECT_EQ(am_log(), std::string(EAS_LINE) + "\n");
    // The user was asked of the activity manager with its token and code.
    EXPECT_EQ(sandbox.read_file("/dev/binder_transactions"),
              "activity android.app.IActivityManager 145\n");
}

// customer replaces the whole customer file, and nullopt keeps lay_out_device's file through
// value_or. A nullopt file content removes that file for the case.
struct FieldCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> properties;  // null value: unset
    std::optional<std::string> customer;                          // replaces the customer file
    std::vector<std::pair<const char*, std::optional<std::string>>> files;
    Reply reply;
    DevconinfoLines log = {};
};

// The defaults are built first and then the captureless lambda, converted to a function pointer,
// changes only the members a case needs.
DevconinfoLines lines_with(void (*change)(DevconinfoLines&)) {
    DevconinfoLines l;
    change(l);
    return l;
}

// This works like lines_with, for the expected reply.
Reply with(void (*change)(Reply&)) {
    Reply r;
    change(r);
    return r;
}

TEST_F(DevconinfoTest, FieldsByTheirSources) {
    // This file has only a sales code, "XXX", which puts the device in sales group 0: its market
    // lines show one tag code and "Salescode : 0".
    const std::string sales_code_0 = "<SalesCode>XXX</SalesCode>\n";
    // Serial numbers at the edge of the 100-byte SN+IMEI field, its zero
    // included: 12 bytes of "SN();IMEI();", the serial and the IMEI.
    const std::string serial_87(87, 'S');
    // The field holds 99 characters and its zero byte. With the 15-digit IMEI, 12 + serial + 15 ≤
    // 99 allows a serial of 72. Without an IMEI, 12 + serial ≤ 99 allows 87. Each limit is tested
    // with one more character, which is cut.
    const std::string serial_88(88, 'S');
    const std::string serial_72(72, 'S');
    const std::string serial_73(73, 'S');
    // Rows without a numbered body follow the same rules as the rest. With neither serial property
    // set, SN holds a single blank. A /proc/mounts line over 1023 bytes, or a card path straddling
    // the 1023rd character (1015 characters and a blank, then the path), still finds the card. A
    // name file shorter than the characters the maker needs empties the whole UN field.
    const FieldCase cases[] = {
        {"model_without_maker_word_group_0",
         {{"ro.product.model", "ZQ-C123"}},
         sales_code_0,
         {},
         with([](Reply& r) {
             // In sales group 0, a model without the maker word is used whole, both for MN and in
             // front of every version part.
             r.mn = "MN(ZQ-C123);";
             r.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             // Group 0 does not use the sales-code property: all 14 characters of PRD are X.
             r.prd = "PRD(XXXXXXXXXXXXXX);";
             r.pn = "PN(5550000000);";  // dlnk first outside groups 2 and 3
         }),
         lines_with([](DevconinfoLines& l) {
             l.market = {debug("get_customer tag_code = XXX"),
                         debug("init_Feature Salescode : 0 Regioncode : 0 Countrycode : 0 \n")};
             // The phone number now comes from dlnk, and the log line reads "for 72" instead of
             // "for 64".
             l.pn = {debug("Opened file for 72 \n")};
         })},
        {"no_model_no_mn_and_full_versions",
         {{"ro.product.model", nullptr}},
         std::nullopt,
         {},
         with([](Reply& r) {
             // Without the model property, the MN field is left out altogether rather than sent
             // empty, and the version parts have nothing in front of them.
             r.mn = "";
             r.ver = "VER(USEFGH/USEFGH/NOPQ/NOPQ);";
             r.hidver = "HIDVER(USEFGH/USEFGH/NOPQ/NOPQ);";
         })},
        {"maker_word_without_dash_is_no_model",
         {{"ro.product.model", "KORVANEPHONE"}},
         std::nullopt,
         {},
         with([](Reply& r) {
             // A model that holds the maker word but no dash counts as no model: the result is the
             // same as an unset model.
             r.mn = "";
             r.ver = "VER(USEFGH/USEFGH/NOPQ/NOPQ);";
             r.hidver = "HIDVER(USEFGH/USEFGH/NOPQ/NOPQ);";
         })},
        {"pda_without_dot_hidden_file",
         {{"ro.build.PDA", "ABCDEFGHIJK"}},
         std::nullopt,
         {{"/system/.configure.txt", "HIDDEN1\n"}},
         with([](Reply& r) {
             // A PDA without a dot makes the handler build VER through the full SWVER path and
             // read HIDVER from the hidden file. The hidden file's line feed is dropped from the
             // field.
             r.ver = "VER(ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK);";
             r.hidver = "HIDVER(HIDDEN1);";
         }),
         lines_with([](DevconinfoLines& l) {
             // These lines replace the two short version lines. They include the whole SWVER
             // trace, whose length 39 counts "ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK".
             l.versions = {debug("SW Version Request\n"),
                           debug("[ro.build.PDA]: [ABCDEFGHIJK]\n"),
                           debug("[ril.sw_ver]: [KLM.NOPQRS]\n"),
                           debug("Both Phone and PDA value are present "
                                 "ABCDEFGHIJK/ABCDEFXGHIJK/KLM.NOPQRS/ABCDEFGHIJK\n"),
                           debug("[ril.official_cscver]: [CSC1]\n"),
                           debug("read version from csc [31]\n"),
                           debug("read version from csc [CSC1]\n"),
                           debug("Contents file is not present but final value is present "
                                 "ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK 39"),
                           field_line("VER(ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK);"),
                           debug("Hidden Version Request\n"),
                           debug("Open Hiddenversion file /system/.configure.txt\n"),
                           debug("Last character in the HIDDENvalue is HIDDEN1\n\\n"),
                           field_line("HIDVER(HIDDEN1);")};
         })},
        {"base_model_off_no_service_sim_absent",
         {{"dev.lirn.sommode", nullptr}, {"ril.servicestate", "1"}},
         std::nullopt,
         {},
         with([](Reply& r) {
             // Without dev.lirn.sommode, the base-model field names a different base model.
             r.base = "BASE(ZQ-I2000);";
             // With no service and the SIM state unset, both network fields are empty. The next
             // case shows a READY SIM's operator number "45008" splitting into MCC 450 and MNC 08
             // instead.
             r.network = "MNC();MCC();";
         }),
         lines_with([](DevconinfoLines& l) { l.network = {debug("[DEVCONINFO]no service\n")}; })},
        {"no_service_sim_ready",
         {{"ril.servicestate", "1"},
          {"gsm.sim.state", "READY"},
          {"gsm.sim.operator.numeric", "45008"}},
         std::nullopt,
         {},
         with([](Reply& r) { r.network = "MNC(08);MCC(450);"; }),
         lines_with([](DevconinfoLines& l) { l.network = {debug("[DEVCONINFO]no service\n")}; })},
        {"emergency_only_without_operator",
         {{"ril.servicestate", "2"}, {"gsm.operator.numeric", nullptr}},
         std::nullopt,
         {},
         with([](Reply& r) { r.network = "MNC();MCC();"; })},
        {"long_operator_number_cut_to_its_field",
         {{"gsm.operator.numeric", "3102601234567"}},
         std::nullopt,
         {},
         with([](Reply& r) { r.network = "MNC(2601);MCC(310);"; })},
        {"group_4_not_active",
         {{"ril.product_code", "Not Active"}},
         "<SalesCode>CTC</SalesCode>\n",
         {},
         with([](Reply& r) {
             // The "Not Active" product code together with sales code CTC puts the device in group
             // 4. The model is then used whole, as in group 0, but PRD carries the CTC code.
             r.mn = "MN(ZQ-C123);";
             r.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.prd = "PRD(XXXXXXXXXXXCTC);";
             r.pn = "PN(5550000000);";
         }),
         lines_with([](DevconinfoLines& l) {
             // CTC is logged as Salescode 4. There are no region or country tags in this customer
             // file, so only one tag code is logged.
             l.market = {debug("get_customer tag_code = CTC"),
                         debug("init_Feature Salescode : 4 Regioncode : 0 Countrycode : 0 \n")};
             l.pn = {debug("Opened file for 72 \n")};
         })},
        {"korea_ktt",
         {{"ro.csc.sales_code", "KTT"}},
         "<SalesCode>KOR</SalesCode><Country>KOREA</Country>\n<Country>KOREA</Country>\n",
         {},
         with([](Reply& r) {
             // Sales code KOR with country KOREA gives Salescode 1 and Countrycode 1, and the KTT
             // sales code shows up in PRD as "KTF", with no X fill.
             r.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.prd = "PRD(KTF);";
             r.pn = "PN(5550000000);";
         }),
         lines_with([](DevconinfoLines& l) {
             // The two tag codes are logged in file order, sales code first, with no region line
             // because the file has no region.
             l.market = {debug("get_customer tag_code = KOR"),
                         debug("get_customer tag_code = KOREA"),
                         debug("init_Feature Salescode : 1 Regioncode : 0 Countrycode : 1 \n")};
             l.pn = {debug("Opened file for 72 \n")};
         })},
        {"long_sales_code_keeps_its_first_14",
         {{"ro.csc.sales_code", "ABCDEFGHIJKLMNOPQ"}},
         std::nullopt,
         {},
         with([](Reply& r) { r.prd = "PRD(ABCDEFGHIJKLMN);"; })},
        {"serial_from_ro_serialno_no_imei_no_number",
         {{"ril.serialnumber", nullptr}, {"ro.serialno", "0123ABC"}},
         std::nullopt,
         {{"/data/misc/radio/ahrh", std::nullopt}, {"/data/misc/radio/dlnk2", std::nullopt}},
         with([](Reply& r) {
             // ro.serialno takes the place of the unset serial-number property. Without ahrh, the
             // IMEI brackets stay empty.
             r.sn = "SN(0123ABC);IMEI();";
             // In this group a missing dlnk2 gives an empty PN; dlnk's number is not used as a
             // fallback.
             r.pn = "PN();";
         }),
         lines_with([](DevconinfoLines& l) {
             // Failed opens of the identity files are logged at ERROR, where the successful ones
             // were logged at DEBUG.
             l.imei = {error("Error opening file for 50 \n")};
             l.pn = {error("Error opening file for 64 \n")};
         })},
        {"serial_of_87_without_imei_fills_the_field",
         {{"ril.serialnumber", serial_87.c_str()}},
         std::nullopt,
         {{"/data/misc/radio/ahrh", std::nullopt}},
         with([](Reply& r) { r.sn = "SN(" + std::string(87, 'S') + ");IMEI();"; }),
         lines_with([](DevconinfoLines& l) { l.imei = {error("Error opening file for 50 \n")}; })},
        {"serial_of_88_without_imei_is_cut_to_87",
         {{"ril.serialnumber", serial_88.c_str()}},
         std::nullopt,
         {{"/data/misc/radio/ahrh", std::nullopt}},
         with([](Reply& r) { r.sn = "SN(" + std::string(87, 'S') + ");IMEI();"; }),
         lines_with([](DevconinfoLines& l) { l.imei = {error("Error opening file for 50 \n")}; })},
        {"serial_of_72_with_imei_fills_the_field",
         {{"ril.serialnumber", serial_72.c_str()}},
         std::nullopt,
         {},
         with([](Reply& r) { r.sn = "SN(" + std::string(72, 'S') + ");IMEI(352099001761481);"; })},
        {"serial_of_73_with_imei_is_cut_to_72",
         {{"ril.serialnumber", serial_73.c_str()}},
         std::nullopt,
         {},
         with([](Reply& r) { r.sn = "SN(" + std::string(72, 'S') + ");IMEI(352099001761481);"; })},
        {"serial_default_blank",
         {{"ril.serialnumber", nullptr}, {"ro.serialno", nullptr}},
         std::nullopt,
         {},
         with([](Reply& r) { r.sn = "SN( );IMEI(352099001761481);"; })},
        {"maker_45_name_characters_3_and_4",
         {},
         std::nullopt,
         {{"/sys/block/mmcblk0/device/cid", cid("45")}},
         with([](Reply& r) { r.un = "UN(CDE6789ABCDEF01);"; })},
        {"maker_11_name_characters_1_and_2",
         {},
         std::nullopt,
         {{"/sys/block/mmcblk0/device/cid", cid("11")}},
         with([](Reply& r) { r.un = "UN(CBC6789ABCDEF01);"; })},
        {"other_maker_no_name_characters",
         {},
         std::nullopt,
         {{"/sys/block/mmcblk0/device/cid", cid("99")}},
         with([](Reply& r) { r.un = "UN(C6789ABCDEF01);"; })},
        {"short_name_file",
         {},
         std::nullopt,
         {{"/sys/block/mmcblk0/device/name", "ABC"}},
         with([](Reply& r) { r.un = "UN();"; })},
        {"no_cid_file",
         {},
         std::nullopt,
         {{"/sys/block/mmcblk0/device/cid", std::nullopt}},
         with([](Reply& r) { r.un = "UN();"; }),
         lines_with([](DevconinfoLines& l) { l.un = {debug("UN File Open Fail\n")}; })},
        {"sd_card_after_a_line_longer_than_1023",
         {},
         std::nullopt,
         {{"/proc/mounts",
           "tmpfs /" + std::string(2000, 'a') +
               " tmpfs rw 0 0\n/dev/block/vold/179:49 /storage/extSdCard vfat rw 0 0\n"}},
         Reply{}},
        {"sd_card_name_across_the_1023rd_character",
         {},
         std::nullopt,
         {{"/proc/mounts", std::string(1015, 'c') + " /storage/extSdCard vfat\n"}},
         Reply{}},
        {"no_sd_card",
         {},
         std::nullopt,
         {{"/proc/mounts", "rootfs / rootfs ro 0 0\n/dev/block/dm-0 /storage/sdcard0 x\n"}},
         with([](Reply& r) { r.con = "CON(AT,MTP);"; }),
         lines_with([](DevconinfoLines& l) { l.mounts = {debug("sd card unmounted\n")}; })},
        {"it_policy_limit_true",
         {},
         std::nullopt,
         {{LIMIT_FILE, "True"}},
         with([](Reply& r) { r.limit = "LIMIT(TRUE);"; }),
         lines_with([](DevconinfoLines& l) {
             // The limit answer is logged as read, and the field becomes TRUE.
             l.limit = {
                 debug("[dr_process_get_itpoicy_lock_status] lirn_limit_status.dat True "
                       "read OK\n")};
         })},
    };
    // The full layout is made once before the loop, and its customer file is kept so that cases
    // with nullopt can restore it.
    lay_out_device();
    const std::string customer = sandbox.read_file("/system/csc/customer.xml");
    logging_on();
    // All cases share one daemon connection. Each request rereads its sources, so changing them
    // between requests is enough.
    start_connected();
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A case's properties are applied on top of the full layout. Its customer file and its
        // files are written after them, before the request.
        for (auto [key, value] : c.properties) set_or_unset(key, value);
        ASSERT_TRUE(sandbox.write_file("/system/csc/customer.xml", c.customer.value_or(customer)));
        for (const auto& [path, content] : c.files) write_or_remove(path, content);
        expect_reply(c.reply, c.log);
        // Back to the full device for the next case.
        for (auto [key, value] : c.properties) sandbox.unset_property(key);
        // Files are removed before lay_out_device runs again, so a file only a case adds, such as
        // the hidden version file, does not stay.
        for (const auto& [path, content] : c.files) remove(path);
        lay_out_device();
    }
}

TEST_F(DevconinfoTest, BusyInBothFormsAndNothingWithoutMounts) {
    lay_out_device();
    // Without sys.boot_completed, the handler answers BUSY right after the market lines, before
    // any field.
    sandbox.unset_property("sys.boot_completed");
    logging_on();
    start_connected();
    const LogLines market = DevconinfoLines{}.market;
    // Even the early BUSY reads the customer file, so the market lines come first. The logged
    // buffer is the 14-byte echo and 16 bytes of BUSY, 30 in all.
    const LogLines early =
        market + debug("boot not completed") +
        debug("[ret DEVCONINFO]" + std::string(DEVCONINFO) + "+DEVCONINFO:BUSY(len:30)\n");
    const LogLines fields = market + debug("[ret DEVCONINFO]BOOT_COMPLETE\n") +
                            field_line(Reply{}.mn) + field_line(Reply{}.base);
    // The late form has a blank after the colon and comes only after the MN and base fields are
    // made. With the echo, it is 31 bytes.
    const std::string late = "[ret DEVCONINFO]" + std::string(DEVCONINFO) + "+DEVCONINFO: BUSY";
    // Early form, over the prefix's blank; nothing is broadcast.
    expect_body(DEVCONINFO, "+DEVCONINFO:BUSY", early);
    // "0" is treated like an unset property: the early form again.
    sandbox.set_property("sys.boot_completed", "0");
    expect_body(DEVCONINFO, "+DEVCONINFO:BUSY", early);
    // Neither busy form sends a broadcast.
    EXPECT_EQ(am_log(), "");
    sandbox.set_property("sys.boot_completed", "1");
    // Late form, after the whole prefix; the line for a missing CSC version
    // has a blank before its line feed.
    sandbox.unset_property("ril.sw_ver");
    expect_body(DEVCONINFO, "+DEVCONINFO: BUSY", fields + debug(late + "(len:31)\n"));
    sandbox.set_property("ril.sw_ver", "KLM.NOPQRS");
    sandbox.unset_property("ril.official_cscver");
    // The length line for a missing CSC version differs from the phone case only by a blank before
    // its line feed.
    expect_body(DEVCONINFO, "+DEVCONINFO: BUSY", fields + debug(late + "(len:31) \n"));
    EXPECT_EQ(am_log(), "");
    sandbox.set_property("ril.official_cscver", "CSC1");
    // No /proc/mounts: no body at all, only the final OK.
    remove("/proc/mounts");
    clear_log();
    // exchange waits for a single send here; a body would arrive as a second send and fail the
    // comparison.
    EXPECT_EQ(exchange(DEVCONINFO, 1, DEVCONINFO_WAIT_MS), Sends{"\r\nOK\r\n"});
    const Reply r;
    const DevconinfoLines l;
    EXPECT_EQ(handler_log(), fields + field_line(r.ver) + field_line(r.hidver) +
                                 field_line(r.network) + field_line(r.prd) + l.imei +
                                 field_line(r.sn) + l.un + field_line(r.un) + l.pn +
                                 field_line(r.pn) +
                                 error("Error opening /proc/mounts (No such file or directory)"));
}

struct UserCase {
    const char* name;
    // answers is written to the activity service file. user is the text expected inside USER(...).
    // log_line is the second user line, or null when the handler logs only the first.
    std::optional<std::string> answers;  // the activity service; nothing: none
    const char* user;
    const char* log_line;  // after "getCurrentUserInfo"; nothing: none
};

// Any answer other than a clean user 0 is sent as GUEST: a non-zero user, an exception in the
// reply, a failed transaction, or no service at all.
TEST_F(DevconinfoTest, CurrentUserFromTheActivityManager) {
    const UserCase cases[] = {
        {"owner", "user=0\n", "OWNER", "getCurrentUserInfo = 0\n"},
        {"secondary_user", "user=10\n", "GUEST", "getCurrentUserInfo = 10\n"},
        {"exception_in_reply", "exception=-1\nuser=0\n", "GUEST",
         "getCurrentUserInfo caught exception -1\n"},
        {"transact_fails", "status=-32\nuser=0\n", "GUEST", nullptr},
        {"no_activity_service", std::nullopt, "GUEST", nullptr},
    };
    lay_out_device();
    // Logging stays off, so daemon_log() holds only the user lines, which the handler writes
    // regardless of the switch.
    start_connected();  // log switch off: the three user lines are written anyway
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites or removes the service file before its request, so every reply
        // reflects its own answers.
        set_user_service(c.answers);
        clear_log();
        Reply reply;
        reply.user = c.user;
        expect_reply(reply);
        // The only lines while the switch is off, at DEBUG without a tag.
        LogLines user_lines = {{'D', "getCurrentUserInfo", ""}};
        if (c.log_line)
            user_lines.push_back({'D', c.log_line, ""});
        EXPECT_EQ(daemon_log(), user_lines);
    }
    // The bare "D/(" form confirms the lines have an empty tag, where the handler's other lines
    // are tagged.
    EXPECT_TRUE(log_contains("D/(")) << "the user lines carry no tag";
    EXPECT_FALSE(log_contains("D/tramix("));
    // Four transactions reached the service, each with its token and code.
    std::string line = "activity android.app.IActivityManager 145\n";
    // Five cases ran, but the one without the service file never reached it. That leaves four
    // transaction lines.
    EXPECT_EQ(sandbox.read_file("/dev/binder_transactions"), line + line + line + line);
}

TEST_F(DevconinfoTest, LockAnswersAndTheOutstandingQuestion) {
    lay_out_device();
    // A non-empty gesture key makes the device count as locked. The handler then sends the lock
    // question after the IT-policy one, unless its flag is set.
    ASSERT_TRUE(sandbox.write_file("/data/system/gesture.key", "\x01\x02"));
    logging_on();
    start_connected();
    const std::string eas = std::string(EAS_LINE) + "\n";
    const std::string both = eas + LOCK_LINE + "\n";
    Reply locked;
    locked.lock = "LOCK(DEVICE);";
    // "True" and zero bytes up to size bytes in all.
    auto true_padded = [](size_t size) {
        std::string text = "True";
        text.resize(size, '\0');
        return text;
    };
    // The handler's lines after the IT-policy broadcast: the answers read,
    // the lock question, and the end of the reply or the early "BUSY".
    auto limit_read = [](const std::string& answer) {
        return debug("[dr_process_get_itpoicy_lock_status] lirn_limit_status.dat " + answer +
                     " read OK\n");
    };
    auto lock_read = [](const std::string& answer) {
        return debug("[dr_process_get_lock_status] lirn_lock_status.dat " + answer + " read OK\n");
    };
    // The flag records that a lock question is still outstanding. At 1 the handler reads the lock
    // file without sending the question again.
    auto checking = [](int flag) {
        return debug("[DEVCONINFO] phone_lock_status_checking(" + std::to_string(flag) + ")\n");
    };
    // Sending the lock question logs the same three launcher lines as the EAS question, with its
    // own result line.
    const LogLines asked = intent_lines("sending intent lock result = 1.\n");
    const Logged busy =
        debug("[ret DEVCONINFO]" + std::string(DEVCONINFO) + "+DEVCONINFO:BUSY(len:30)\n");
    const LogLines limit_false = {limit_read("False"), field_line("LIMIT(FALSE);")};
    // The full log is cut at the lock field line. The lock answer and everything before it differ
    // per step, while the rest matches a full reply with these fields.
    auto finish = [](const Reply& r) {
        LogLines all = devconinfo_log(r, DevconinfoLines{});
        auto lock = std::find(all.begin(), all.end(), field_line(r.lock));
        return LogLines(lock, all.end());
    };
    // The handler polls each answer file six times before giving up. A missing limit file is
    // logged at DEBUG and a missing lock file at ERROR.
    LogLines no_limit_file(6, debug("[dr_process_get_itpoicy_lock_status] lirn_limit_status.dat "
                                    "open failed for read\n"));
    LogLines no_lock_file(
        6, error("[dr_process_get_lock_status] lirn_lock_status.dat open failed for read\n"));
    struct Step {
        const char* name;
        std::optional<std::string> limit;
        std::optional<std::string> lock;
        std::string body;
        std::string am;  // the broadcasts of this request
        LogLines log;    // after the IT-policy broadcast
    };
    // Steps run in order on one daemon, and each depends on the flag the step before left. An
    // answer other than "True" or "False" (a line feed, zero bytes, 100 bytes of which 99 are
    // logged, or "Invalid") gives BUSY. BUSY with the lock question outstanding sets the flag.
    // "Invalid" clears it. A found "True" or "False" answer clears it too. A limit answer that is
    // not "True" or "False" stops the request before the lock step and leaves the flag as it was,
    // which is why "limit_true_flag_kept" still reads checking(1).
    const Step steps[] = {
        {"true", "False", "True", locked.body(), both,
         limit_false + checking(0) + asked + lock_read("True") + finish(locked)},
        {"false", "False", "False", Reply{}.body(), both,
         limit_false + checking(0) + asked + lock_read("False") + finish(Reply{})},
        {"true_with_line_feed_sets_the_flag", "False", "True\n", "+DEVCONINFO:BUSY", both,
         limit_false + checking(0) + asked + lock_read("True\n") + busy},
        {"flag_set_no_second_lock_question", "False", "True", locked.body(), eas,
         limit_false + checking(1) + lock_read("True") + finish(locked)},
        {"invalid_clears_the_flag", "False", "Invalid", "+DEVCONINFO:BUSY", both,
         limit_false + checking(0) + asked + lock_read("Invalid") + busy},
        {"asked_again", "False", "True", locked.body(), both,
         limit_false + checking(0) + asked + lock_read("True") + finish(locked)},
        {"hundred_bytes_match_nothing", "False", std::string(100, 'T'), "+DEVCONINFO:BUSY", both,
         limit_false + checking(0) + asked + lock_read(std::string(99, 'T')) + busy},
        {"after_it_no_question", "False", "False", Reply{}.body(), eas,
         limit_false + checking(1) + lock_read("False") + finish(Reply{})},
        // Zero bytes after the answer are part of the file: no answer at all.
        {"true_padded_with_zero_bytes_to_a_hundred", "False", true_padded(100), "+DEVCONINFO:BUSY",
         both, limit_false + checking(0) + asked + lock_read("True") + busy},
        {"true_and_one_zero_byte", "False", true_padded(5), "+DEVCONINFO:BUSY", eas,
         limit_false + checking(1) + lock_read("True") + busy},
        {"false_after_them", "False", "False", Reply{}.body(), eas,
         limit_false + checking(1) + lock_read("False") + finish(Reply{})},
        {"limit_invalid", "Invalid", "True", "+DEVCONINFO:BUSY", eas,
         LogLines{limit_read("Invalid"), busy}},
        {"limit_other_text_sets_the_flag", "True\n", "True", "+DEVCONINFO:BUSY", eas,
         LogLines{limit_read("True\n"), busy}},
        {"limit_true_padded_with_zero_bytes", true_padded(100), "True", "+DEVCONINFO:BUSY", eas,
         LogLines{limit_read("True"), busy}},
        {"limit_true_and_one_zero_byte", true_padded(5), "True", "+DEVCONINFO:BUSY", eas,
         LogLines{limit_read("True"), busy}},
        {"limit_true_flag_kept", "True", "True", with([](Reply& r) {
                                                     // This reply has both the lock and limit fields
                                                     // changed, because the limit answer "True" is read
                                                     // before the lock step.
                                                     r.lock = "LOCK(DEVICE);";
                                                     r.limit = "LIMIT(TRUE);";
                                                 }).body(),
         eas,
         LogLines{limit_read("True"), field_line("LIMIT(TRUE);"), checking(1), lock_read("True")} +
             finish(with([](Reply& r) {
                 r.lock = "LOCK(DEVICE);";
                 r.limit = "LIMIT(TRUE);";
             }))},
        // Neither answer comes: six polls each, FALSE for the limit, BUSY for
        // the lock and the flag set.
        {"no_answers", std::nullopt, std::nullopt, "+DEVCONINFO:BUSY", both,
         no_limit_file + debug("Can't open IT Policy file PATH") + field_line("LIMIT(FALSE);") +
             checking(0) + asked + no_lock_file + busy},
        {"late_answer_read_without_asking", "False", "True", locked.body(), eas,
         limit_false + checking(1) + lock_read("True") + finish(locked)},
    };
    // Only the lines after the EAS result are compared. If that line is missing, the slice is
    // empty and the step's comparison fails.
    auto after_eas = [this] {
        LogLines all = handler_log();
        auto eas_line =
            std::find(all.begin(), all.end(), debug("sending intent EAS result = 1.\n"));
        return LogLines(eas_line == all.end() ? all.end() : eas_line + 1, all.end());
    };
    // Each step empties the broadcast log and sets both answer files before its request, so
    // am_log() and the files belong to that step alone.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clear_am_log();
        write_or_remove(LIMIT_FILE, step.limit);
        write_or_remove(LOCK_FILE, step.lock);
        clear_log();
        expect_body(DEVCONINFO, step.body, DEVCONINFO_WAIT_MS);
        EXPECT_EQ(am_log(), step.am);
        EXPECT_EQ(after_eas(), step.log);
    }
    // Empty key files are no lock: no lock question, the flag cleared.
    ASSERT_TRUE(sandbox.write_file("/data/system/gesture.key", ""));
    ASSERT_TRUE(sandbox.write_file("/data/system/password.key", ""));
    write_or_remove(LOCK_FILE, "True\n");
    clear_am_log();
    expect_reply(Reply{}, DevconinfoLines{});
    EXPECT_EQ(am_log(), eas);
}

TEST_F(DevconinfoTest, LockAnswerWrittenWhileThePollsRun) {
    lay_out_device();
    // A non-empty password key also makes the device count as locked, so the handler sends the
    // lock question and polls for its answer.
    ASSERT_TRUE(sandbox.write_file("/data/system/password.key", "hash"));
    // Logging must be on, because the thread below watches the log for the first failed poll.
    logging_on();
    start_connected();
    // The PC-sync application answers the lock question once the daemon has
    // looked for the file in vain at least once.
    std::thread pc_sync([this] {
        for (;;) {
            std::optional<std::string> line = am_events.next(DEVCONINFO_WAIT_MS);
            // A timeout ends the wait as well, so the thread cannot block past DEVCONINFO_WAIT_MS
            // when no lock broadcast comes.
            if (!line || *line == LOCK_LINE)
                break;
        }
        // The thread checks the log every 5 ms, up to 2000 times, about 10 seconds. It writes the
        // answer as soon as one failed read of the lock file has been logged.
        for (int i = 0; i < 2000 && !log_contains("lirn_lock_status.dat open failed for read"); ++i)
            usleep(5000);
        sandbox.write_file(LOCK_FILE, "True");
    });
    Reply locked;
    locked.lock = "LOCK(DEVICE);";
    // The reply is expected only after the handler's later poll finds "True", within the polls it
    // makes before giving up.
    expect_reply(locked);
    // Joining after the reply keeps the thread from outliving the fixture and its sandbox.
    pc_sync.join();
}

}  // namespace
