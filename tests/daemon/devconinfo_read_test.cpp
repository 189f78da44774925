// "AT+DEVCONINFO"'s read steps (all but the two broadcasts and their polls)
// against properties, files, enciphered identities and the activity service
// laid out in a device root: what each step reads into the source record
// and the lines it logs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "daemon_log.h"
#include "device_root.h"
#include "devconinfo.h"
#include "log_records.h"

namespace {

// One parsed log record; the defaulted == compares level, tag and text together.
struct Line {
    char level;
    std::string tag;
    std::string text;
    bool operator==(const Line&) const = default;
};
// Prints line feeds as <LF> so that a missing or extra one shows in a failure message.
void PrintTo(const Line& line, std::ostream* os) {
    *os << line.level << "/" << line.tag << " \"";
    for (char c : line.text) *os << (c == '\n' ? std::string("<LF>") : std::string(1, c));
    *os << "\"";
}
// The daemon's own lines carry this tag, at level D for debug() and E for error().
Line debug(const std::string& text) {
    return {'D', "tramix", text};
}
Line error(const std::string& text) {
    return {'E', "tramix", text};
}

// AES-128 takes a 16-byte key and a 16-byte IV, and each string is exactly 16 characters long.
const std::string KEY = "radio-key-16byte";
const std::string IV = "radio-iv-16bytes";

// A value file as the radio layer writes it: the text and zero bytes to two
// blocks, AES-128-CBC under KEY and IV.
std::string radio_file(const std::string& text) {
    // The text is padded with zero bytes, or cut, to 32 bytes, which is two AES blocks.
    std::string plain = text;
    plain.resize(32, '\0');
    std::string cipher(plain.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(KEY.data()),
                       reinterpret_cast<const unsigned char*>(IV.data()));
    // With padding off, the 32 bytes encrypt to exactly 32 bytes; with padding on, PKCS padding
    // would add a whole third block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    return cipher;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// One read run: steps run in the order given, over a record preset with the sales and country
// codes.
struct ReadCase {
    const char* name;
    std::vector<int> steps;
    // Set before the steps because some steps pick their source by these codes.
    int sales_code;
    int country_code;
    std::string properties;  // "key=value" lines
    Files files;             // device path, content
    Files identities;        // radio file name, its text
    std::string read;        // the record's values that the steps set, as dump() writes them
    std::vector<Line> log;
};

// An array whose first byte is zero is skipped, so a field left unset and a field set to empty
// look the same.
template <size_t N>
void dump_text(std::string& out, const char* name, const std::array<char, N>& value) {
    if (value[0])
        out += std::string(name) + "=" + value.data() + "\n";
}
// Zero is skipped, so a value read as 0 (user 0, for one) never appears in the dump.
void dump_number(std::string& out, const char* name, int value) {
    if (value)
        out += std::string(name) + "=" + std::to_string(value) + "\n";
}

// Every value that is not zero, one "name=value" line each, in record order.
std::string dump(const DevconinfoSources& s) {
    std::string out;
    dump_text(out, "boot_completed", s.boot_completed);
    dump_text(out, "model", s.model);
    dump_text(out, "base_model", s.base_model);
    dump_text(out, "pda_version", s.pda_version);
    dump_text(out, "modem_version", s.modem_version);
    dump_text(out, "csc_version", s.csc_version);
    dump_text(out, "software_version", s.software_version);
    dump_number(out, "software_version_length", s.software_version_length);
    dump_text(out, "hidden_version", s.hidden_version);
    dump_number(out, "hidden_version_length", s.hidden_version_length);
    dump_text(out, "service_state", s.service_state);
    dump_text(out, "operator_numeric", s.operator_numeric);
    dump_text(out, "sim_state", s.sim_state);
    dump_text(out, "sim_operator_numeric", s.sim_operator_numeric);
    dump_text(out, "product_code", s.product_code);
    dump_text(out, "imei", s.imei);
    dump_text(out, "serial_number", s.serial_number);
    dump_text(out, "serial_no", s.serial_no);
    dump_number(out, "storage_files_opened", s.storage_files_opened);
    dump_text(out, "cid", s.cid);
    dump_number(out, "cid_count", s.cid_count);
    dump_text(out, "storage_name", s.storage_name);
    dump_number(out, "storage_name_count", s.storage_name_count);
    dump_text(out, "phone_number", s.phone_number);
    dump_number(out, "sd_card", s.sd_card);
    dump_number(out, "screen_locked", s.screen_locked);
    dump_number(out, "user", s.user);
    return out;
}

// Lays out a root for the case, runs its steps there; what they read, the
// log lines and the activity service's record of transactions.
void run_steps(const ReadCase& c, std::string& read, std::vector<Line>& log,
               std::string& transactions, unsigned char log_switch = 1) {
    DeviceRoot root;
    root.write("/props", c.properties);
    root.write("/data/misc/radio/mgzc", KEY);
    root.write("/data/misc/radio/dakl", IV);
    // Each identity is written in enciphered form under the same key and IV as the files above.
    for (const auto& [path, content] : c.files) root.write(path, content);
    for (const auto& [name, text] : c.identities)
        root.write("/data/misc/radio/" + name, radio_file(text));
    // The callback writes the dump to fd, and read takes what root.run returns. The environment
    // names the same paths the root was written at.
    read = root.run([&c, log_switch](int fd) {
        setenv("ANDROID_PROPERTY_FILE", "/props", 1);
        setenv("ANDROID_LOG_FILE", "/log", 1);
        setenv("ANDROID_BINDER_ACTIVITY", "/binder_activity", 1);
        setenv("ANDROID_BINDER_RECORD", "/binder_record", 1);
        // Set before any step, so whether debug lines are logged follows the case's switch.
        debug_level = log_switch;
        // Zeroed so the dump shows only what the steps themselves set.
        DevconinfoSources s = {};
        s.sales_code = c.sales_code;
        s.country_code = c.country_code;
        for (int step : c.steps) devconinfo_read_step(step, &s);
        std::string out = dump(s);
        if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            _exit(98);
    });
    // A missing file reads as an empty string, since a failed ifstream yields an empty range.
    auto slurp = [&root](const char* name) {
        std::ifstream in(root.root() + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    log.clear();
    for (const LogRecord& r : parse_log_records(slurp("/log")))
        log.push_back({r.level, r.tag, r.text});
    transactions = slurp("/binder_record");
}

// Compares only what was read and the log; the transaction record is checked in the user test
// alone.
void check(const ReadCase& c) {
    SCOPED_TRACE(c.name);
    std::string read;
    std::vector<Line> log;
    std::string transactions;
    run_steps(c, read, log, transactions);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(log, c.log);
}

// A CID text whose maker number is maker: 18 characters, then the 12 that
// the storage number takes, and a line feed.
std::string cid(const char* maker) {
    // 31 bytes with the line feed, yet the read is expected to give cid_count 30 and a CID text
    // without it.
    return std::string(maker) + "0100deadbeef4a4b" + "6789abcdef01" + "\n";
}

// The same values full_device() uses in the compose tests.
const std::string DEVICE_PROPERTIES =
    "sys.boot_completed=1\nro.product.model=KORVANE-ZQ-C123\ndev.lirn.sommode=TRUE\n"
    "ro.build.PDA=ABCD.EFGHIJ\nril.sw_ver=KLM.NOPQRS\nril.official_cscver=CSC1\n"
    "ril.servicestate=0\ngsm.operator.numeric=310260\nro.csc.sales_code=SPR\n"
    "ril.serialnumber=R58M12\n";
const Files DEVICE_FILES = {
    {"/sys/block/mmcblk0/device/cid", cid("15")},
    {"/sys/block/mmcblk0/device/name", "ABCDEF\n"},
    {"/proc/mounts",
     "rootfs / rootfs ro 0 0\n/dev/block/vold/179:49 /storage/extSdCard vfat rw 0 0\n"},
};
// In group 3 the phone number comes from dlnk2, so the full run reads "5551234567".
const Files DEVICE_IDENTITIES = {
    {"ahrh", "352099001761481"}, {"dlnk2", "5551234567"}, {"dlnk", "5550000000"}};

TEST(DevconinfoRead, EveryLocalSourceInItsOrder) {
    // Builds the step list by counting from DEVCONINFO_STEP_BOOT to DEVCONINFO_STEP_CONNECTION, so
    // those constants must be consecutive.
    std::vector<int> steps;
    for (int step = DEVCONINFO_STEP_BOOT; step <= DEVCONINFO_STEP_CONNECTION; ++step)
        steps.push_back(step);
    check({"sales_code_group_3",
           steps,
           3,
           0,
           DEVICE_PROPERTIES,
           DEVICE_FILES,
           DEVICE_IDENTITIES,
           "boot_completed=1\nmodel=KORVANE-ZQ-C123\nbase_model=TRUE\npda_version=ABCD.EFGHIJ\n"
           "modem_version=KLM.NOPQRS\ncsc_version=CSC1\nservice_state=0\n"
           "operator_numeric=310260\nproduct_code=SPR\nimei=352099001761481\n"
           "serial_number=R58M12\nstorage_files_opened=1\n"
           "cid=150100deadbeef4a4b6789abcdef01\ncid_count=30\nstorage_name=ABCDEF\n"
           "storage_name_count=6\nphone_number=5551234567\nsd_card=1\n",
           {debug("Opened file for 50 \n"), debug("UN File Open Success\n"),
            debug("Opened file for 64 \n"), debug("sd card mounted\n")}});
}

// The full version texts are read only where a short version cannot be made.
TEST(DevconinfoRead, FullVersionsWhereThePdaVersionHasNoDot) {
    const std::vector<int> steps = {DEVCONINFO_STEP_MODEL, DEVCONINFO_STEP_PDA,
                                    DEVCONINFO_STEP_MODEM, DEVCONINFO_STEP_VER,
                                    DEVCONINFO_STEP_HIDVER};
    // The PDA version has no dot, so VER reads the full text from four values, 11 + 1 + 4 + 1 + 10
    // + 1 + 11 = 39 characters. HIDVER takes "HIDDEN1" from the hidden file with its line feed
    // dropped, 7 characters. The CSC version used in VER is not stored in the record.
    check({"pda_without_dot_hidden_file",
           steps,
           3,
           0,
           "ro.product.model=KORVANE-ZQ-C123\nro.build.PDA=ABCDEFGHIJK\nril.sw_ver=KLM.NOPQRS\n"
           "ril.official_cscver=CSC1\n",
           {{"/system/.configure.txt", "HIDDEN1\n"}},
           {},
           "model=KORVANE-ZQ-C123\npda_version=ABCDEFGHIJK\nmodem_version=KLM.NOPQRS\n"
           "software_version=ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK\n"
           "software_version_length=39\nhidden_version=HIDDEN1\nhidden_version_length=7\n",
           {debug("SW Version Request\n"), debug("[ro.build.PDA]: [ABCDEFGHIJK]\n"),
            debug("[ril.sw_ver]: [KLM.NOPQRS]\n"),
            debug("Both Phone and PDA value are present "
                  "ABCDEFGHIJK/ABCDEFXGHIJK/KLM.NOPQRS/ABCDEFGHIJK\n"),
            debug("[ril.official_cscver]: [CSC1]\n"), debug("read version from csc [31]\n"),
            debug("read version from csc [CSC1]\n"),
            debug("Contents file is not present but final value is present "
                  "ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK 39"),
            debug("Hidden Version Request\n"),
            debug("Open Hiddenversion file /system/.configure.txt\n"),
            debug("Last character in the HIDDENvalue is HIDDEN1\n\\n")}});
    // With a dotted PDA version the VER and HIDVER steps read and log nothing, even with the
    // hidden file present.
    check({"short_versions_read_nothing_more",
           steps,
           3,
           0,
           "ro.product.model=KORVANE-ZQ-C123\nro.build.PDA=ABCD.EFGHIJ\nril.sw_ver=KLM.NOPQRS\n",
           {{"/system/.configure.txt", "HIDDEN1\n"}},
           {},
           "model=KORVANE-ZQ-C123\npda_version=ABCD.EFGHIJ\nmodem_version=KLM.NOPQRS\n",
           {}});
}

TEST(DevconinfoRead, NetworkSourcesByServiceAndSimState) {
    const std::vector<int> steps = {DEVCONINFO_STEP_NETWORK};
    const std::string operators = "gsm.operator.numeric=310260\ngsm.sim.operator.numeric=45008\n";
    // A missing service state reads as "0" and a missing SIM state as "ABSENT". With no service
    // the network operator is not stored, and the SIM's operator is read only when the SIM is
    // ready.
    const ReadCase cases[] = {
        {"in_service_by_default",
         steps,
         0,
         0,
         operators + "gsm.sim.state=READY\n",
         {},
         {},
         "service_state=0\noperator_numeric=310260\n",
         {}},
        {"emergency_only",
         steps,
         0,
         0,
         operators + "ril.servicestate=2\n",
         {},
         {},
         "service_state=2\noperator_numeric=310260\n",
         {}},
        {"no_service_sim_absent_by_default",
         steps,
         0,
         0,
         operators + "ril.servicestate=1\n",
         {},
         {},
         "service_state=1\nsim_state=ABSENT\n",
         {}},
        {"no_service_sim_ready",
         steps,
         0,
         0,
         operators + "ril.servicestate=1\ngsm.sim.state=READY\n",
         {},
         {},
         "service_state=1\nsim_state=READY\nsim_operator_numeric=45008\n",
         {}},
    };
    for (const ReadCase& c : cases) check(c);
}

TEST(DevconinfoRead, ProductCodeFromTheMarketsSource) {
    const std::vector<int> steps = {DEVCONINFO_STEP_PRODUCT};
    const std::string both = "ro.csc.sales_code=SPR\nril.product_code=PC1\n";
    // Groups 2, 3, 6, above 99, and group 1 with country 1 read ro.csc.sales_code; groups 0 and 4
    // read ril.product_code. With neither present, the defaults are 14 X's, or 11 X's and "CTC" in
    // group 4.
    const ReadCase cases[] = {
        {"group_3_sales_code", steps, 3, 0, both, {}, {}, "product_code=SPR\n", {}},
        {"group_2_sales_code", steps, 2, 0, both, {}, {}, "product_code=SPR\n", {}},
        {"group_6_sales_code", steps, 6, 0, both, {}, {}, "product_code=SPR\n", {}},
        {"group_above_99_sales_code", steps, 101, 0, both, {}, {}, "product_code=SPR\n", {}},
        {"korea_sales_code", steps, 1, 1, both, {}, {}, "product_code=SPR\n", {}},
        {"group_0_product_code", steps, 0, 0, both, {}, {}, "product_code=PC1\n", {}},
        {"group_4_product_code", steps, 4, 0, both, {}, {}, "product_code=PC1\n", {}},
        {"group_3_default", steps, 3, 0, "", {}, {}, "product_code=XXXXXXXXXXXXXX\n", {}},
        {"group_0_default", steps, 0, 0, "", {}, {}, "product_code=XXXXXXXXXXXXXX\n", {}},
        {"group_4_default", steps, 4, 0, "", {}, {}, "product_code=XXXXXXXXXXXCTC\n", {}},
    };
    for (const ReadCase& c : cases) check(c);
}

TEST(DevconinfoRead, SerialNumberIdentitiesAndStorage) {
    const std::vector<int> serial = {DEVCONINFO_STEP_SERIAL};
    const std::vector<int> phone = {DEVCONINFO_STEP_PHONE};
    const std::vector<int> storage = {DEVCONINFO_STEP_STORAGE};
    // ril.serialnumber wins over ro.serialno, which is stored only when the former is missing, and
    // a single blank is the default when neither is set. A missing IMEI file logs an error and
    // leaves the IMEI empty. In group 3 a missing dlnk2 is not replaced by dlnk. The storage step
    // keeps nothing unless both files open.
    const ReadCase cases[] = {
        {"serial_number_first",
         serial,
         3,
         0,
         "ril.serialnumber=R58M12\nro.serialno=0123ABC\n",
         {},
         DEVICE_IDENTITIES,
         "imei=352099001761481\nserial_number=R58M12\n",
         {debug("Opened file for 50 \n")}},
        {"serial_from_ro_serialno_no_imei",
         serial,
         3,
         0,
         "ro.serialno=0123ABC\n",
         {},
         {},
         "serial_no=0123ABC\n",
         {error("Error opening file for 50 \n")}},
        {"serial_default_blank",
         serial,
         3,
         0,
         "",
         {},
         DEVICE_IDENTITIES,
         "imei=352099001761481\nserial_no= \n",
         {debug("Opened file for 50 \n")}},
        // dlnk first outside groups 2 and 3.
        {"phone_number_group_0",
         phone,
         0,
         0,
         "",
         {},
         DEVICE_IDENTITIES,
         "phone_number=5550000000\n",
         {debug("Opened file for 72 \n")}},
        {"phone_number_group_2",
         phone,
         2,
         0,
         "",
         {},
         DEVICE_IDENTITIES,
         "phone_number=5551234567\n",
         {debug("Opened file for 64 \n")}},
        {"no_phone_number",
         phone,
         3,
         0,
         "",
         {},
         {{"dlnk", "5550000000"}},
         "",
         {error("Error opening file for 64 \n")}},
        {"short_name_file",
         storage,
         3,
         0,
         "",
         {{"/sys/block/mmcblk0/device/cid", cid("15")}, {"/sys/block/mmcblk0/device/name", "ABC"}},
         {},
         "storage_files_opened=1\ncid=150100deadbeef4a4b6789abcdef01\ncid_count=30\n"
         "storage_name=ABC\nstorage_name_count=3\n",
         {debug("UN File Open Success\n")}},
        {"no_cid_file",
         storage,
         3,
         0,
         "",
         {{"/sys/block/mmcblk0/device/name", "ABCDEF\n"}},
         {},
         "",
         {debug("UN File Open Fail\n")}},
        {"no_name_file",
         storage,
         3,
         0,
         "",
         {{"/sys/block/mmcblk0/device/cid", cid("15")}},
         {},
         "",
         {debug("UN File Open Fail\n")}},
    };
    for (const ReadCase& c : cases) check(c);
}

// Whole lines of /proc/mounts, however long.
TEST(DevconinfoRead, SdCardFromTheMounts) {
    // The extSdCard mount must be found even after a line longer than 1023 characters. It must
    // also be found when 1015 characters and a blank put its path across the 1023rd character. An
    // SD card path of another name does not count, and a missing file gives -1 with the error
    // text.
    const std::vector<int> steps = {DEVCONINFO_STEP_CONNECTION};
    const ReadCase cases[] = {
        {"sd_card_after_a_line_longer_than_1023",
         steps,
         3,
         0,
         "",
         {{"/proc/mounts", "tmpfs /" + std::string(2000, 'a') +
                               " tmpfs rw 0 0\n/dev/block/vold/179:49 /storage/extSdCard vfat "
                               "rw 0 0\n"}},
         {},
         "sd_card=1\n",
         {debug("sd card mounted\n")}},
        {"sd_card_name_across_the_1023rd_character",
         steps,
         3,
         0,
         "",
         {{"/proc/mounts", std::string(1015, 'c') + " /storage/extSdCard vfat\n"}},
         {},
         "sd_card=1\n",
         {debug("sd card mounted\n")}},
        {"no_sd_card",
         steps,
         3,
         0,
         "",
         {{"/proc/mounts", "rootfs / rootfs ro 0 0\n/dev/block/dm-0 /storage/sdcard0 x\n"}},
         {},
         "",
         {debug("sd card unmounted\n")}},
        {"no_proc_mounts",
         steps,
         3,
         0,
         "",
         {},
         {},
         "sd_card=-1\n",
         {error("Error opening /proc/mounts (No such file or directory)")}},
    };
    for (const ReadCase& c : cases) check(c);
}

// An unlocked screen asks nothing: no broadcast, no poll.
TEST(DevconinfoRead, UnlockedScreenAsksNothing) {
    const std::vector<int> steps = {DEVCONINFO_STEP_LOCK};
    // Without key files, or with empty ones, the step leaves screen_locked at 0, so nothing shows
    // in the dump.
    const ReadCase cases[] = {
        {"no_key_files", steps, 3, 0, "", {}, {}, "", {}},
        {"empty_key_files",
         steps,
         3,
         0,
         "",
         {{"/data/system/gesture.key", ""}, {"/data/system/password.key", ""}},
         {},
         "",
         {}},
    };
    for (const ReadCase& c : cases) check(c);
}

// The current user from the activity manager: its lines go to the log
// without a tag, whatever the log switch says; the daemon's own line after
// them only while the switch is on.
TEST(DevconinfoRead, CurrentUserFromTheActivityManager) {
    // The activity service's scripted answers, the user expected in the record, and the activity
    // manager's own line after "getCurrentUserInfo".
    struct UserCase {
        const char* name;
        const char* answers;  // the activity service; null: none
        int user;
        const char* log_line;  // after "getCurrentUserInfo"; null: none
    };
    const UserCase cases[] = {
        {"owner", "user=0\n", 0, "getCurrentUserInfo = 0\n"},
        {"secondary_user", "user=10\n", 10, "getCurrentUserInfo = 10\n"},
        {"exception_in_reply", "exception=-1\nuser=0\n", -1,
         "getCurrentUserInfo caught exception -1\n"},
        {"transact_fails", "status=-32\nuser=0\n", -1, nullptr},
        {"no_activity_service", nullptr, -1, nullptr},
    };
    for (const UserCase& u : cases) {
        // Each case runs twice so that the lines logged regardless of the switch can be told from
        // the daemon's own line.
        for (unsigned char log_switch : {0, 1}) {
            SCOPED_TRACE(std::string(u.name) + (log_switch ? " switch on" : " switch off"));
            ReadCase c{u.name, {DEVCONINFO_STEP_USER}, 3, 0, "", {}, {}, "", {}};
            if (u.answers)
                c.files.emplace_back("/binder_activity", u.answers);
            // User 0 is not dumped, so the owner case expects an empty read.
            if (u.user)
                c.read = "user=" + std::to_string(u.user) + "\n";
            // The activity manager's lines carry no tag and are expected at both switch settings.
            c.log.push_back({'D', "", "getCurrentUserInfo"});
            if (u.log_line)
                c.log.push_back({'D', "", u.log_line});
            // Only with the switch on does the daemon log the user it stored at level E; for
            // example, "transact_fails" gives "CurrentUser(-1)\n".
            if (log_switch)
                c.log.push_back(error("CurrentUser(" + std::to_string(u.user) + ")\n"));
            std::string read;
            std::vector<Line> log;
            std::string transactions;
            run_steps(c, read, log, transactions, log_switch);
            EXPECT_EQ(read, c.read);
            EXPECT_EQ(log, c.log);
            // The query carries the activity manager's token and code.
            EXPECT_EQ(transactions, u.answers ? "activity android.app.IActivityManager 145\n" : "");
        }
    }
}

}  // namespace
