// Handlers that describe the device: "AT+SWVER", the identity store
// ("AT+CIMI", "AT+GSN", "AT+CGSN", "AT+IMEINUM") and "AT+DEVCONINFO", with
// the market probes behind them. The identity files are enciphered here
// with OpenSSL under a key and IV of the test's own; the daemon never sees
// a plaintext file.
#include <openssl/evp.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "daemon_fixture.h"

namespace {

using Sends = std::vector<std::string>;

constexpr char KEY_PATH[] = "/data/misc/radio/mgzc";
constexpr char IV_PATH[] = "/data/misc/radio/dakl";
const std::string KEY = "radio-key-16byte";
const std::string IV = "radio-iv-16bytes";
constexpr char LOCK_FILE[] = "/data/data/com.zyl.android.Lirn/lirn_lock_status.dat";
constexpr char LIMIT_FILE[] = "/data/data/com.zyl.android.Lirn/lirn_limit_status.dat";
constexpr char EAS_LINE[] = "broadcast -a com.intent.action.LIRN_GET_EAS_STATUS";
constexpr char LOCK_LINE[] = "broadcast -a com.intent.action.LIRN_GET_LOCK_STATUS";
constexpr char DEVCONINFO[] = "AT+DEVCONINFO\r";
constexpr int DEVCONINFO_WAIT_MS = 20000;  // two intents and two rounds of polls at most

// AES-128-CBC without padding; the text is a whole number of blocks.
std::string encrypt(const std::string& plain, const std::string& key = KEY) {
    std::string out(plain.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int total = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(IV.data()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    total = n;
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &n);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(total + n));
    return out;
}

// An identity value as the radio layer lays it out: the text, then zero
// bytes to the end of its block (two blocks by default).
std::string value_block(const std::string& text, size_t size = 32) {
    std::string plain = text;
    plain.resize(size, '\0');
    return plain;
}

class DeviceInfoTest : public DaemonTest {
   protected:
    void write_key_files() {
        ASSERT_TRUE(sandbox.write_file(KEY_PATH, KEY));
        ASSERT_TRUE(sandbox.write_file(IV_PATH, IV));
    }
    void write_identity(const std::string& path, const std::string& text) {
        ASSERT_TRUE(sandbox.write_file(path, encrypt(value_block(text))));
    }
    void remove(const std::string& device_path) { unlink(sandbox.host_path(device_path).c_str()); }
    // The body after the echo, and then OK.
    void expect_body(const std::string& command, const std::string& body, int timeout_ms = 3000) {
        Sends sends = exchange(command, 2, timeout_ms);
        ASSERT_EQ(sends.size(), 2U) << command;
        EXPECT_EQ(visible(sends[0]), visible(command + body));
        EXPECT_EQ(visible(sends[1]), visible("\r\nOK\r\n"));
    }
    void set_or_unset(const char* key, const char* value) {
        if (value)
            sandbox.set_property(key, value);
        else
            sandbox.unset_property(key);
    }
    void write_or_remove(const char* path, const std::optional<std::string>& content) {
        remove(path);
        if (content) {
            ASSERT_TRUE(sandbox.write_file(path, *content));
        }
    }
    void clear_am_log() { ASSERT_TRUE(sandbox.write_file(AM_LOG_DEVICE_PATH, "", 0666)); }
    void set_user_service(const std::optional<std::string>& answers) {
        write_or_remove("/dev/binder_activity", answers);
    }
};

// ---- AT+SWVER -------------------------------------------------------------

struct VersionCase {
    const char* name;
    const char* pda;
    const char* phone;
    const char* csc;
    std::optional<std::string> contents;
    std::string text;
};

const std::string PDA = "ABCDEFGHIJK";

TEST_F(DeviceInfoTest, SoftwareVersionFromEveryCompositionRow) {
    const VersionCase cases[] = {
        {"nothing", nullptr, nullptr, nullptr, std::nullopt, "///"},
        {"pda_only", "ABCDEFGHIJK", nullptr, nullptr, std::nullopt,
         "ABCDEFGHIJK/ABCDEFXGHIJK//ABCDEFGHIJK"},
        {"phone_only", nullptr, "MODEM1", nullptr, std::nullopt, "//MODEM1/"},
        {"pda_and_phone", "ABCDEFGHIJK", "MODEM1", nullptr, std::nullopt,
         "ABCDEFGHIJK/ABCDEFXGHIJK/MODEM1/ABCDEFGHIJK"},
        {"short_pda_empty_mark", "ABCDE", nullptr, nullptr, std::nullopt, "ABCDE///ABCDE"},
        {"contents_only", nullptr, nullptr, nullptr, "CONT1", "///CONT1"},
        {"contents_pda_phone_extra_x", "ABCDEFGHIJK", "MODEM1", nullptr, "CONT1",
         "ABCDEFGHIJK/ABCDEFXGHIJKX/MODEM1/CONT1"},
        {"contents_pda_extra_x", "ABCDEFGHIJK", nullptr, nullptr, "CONT1",
         "ABCDEFGHIJK/ABCDEFXGHIJKX//CONT1"},
        {"contents_phone", nullptr, "MODEM1", nullptr, "CONT1", "//MODEM1/CONT1"},
        {"csc_only", nullptr, nullptr, "CSC1", std::nullopt, "/CSC1//"},
        {"csc_pda_phone", "ABCDEFGHIJK", "MODEM1", "CSC1", std::nullopt,
         "ABCDEFGHIJK/CSC1/MODEM1/ABCDEFGHIJK"},
        {"csc_pda", "ABCDEFGHIJK", nullptr, "CSC1", std::nullopt, "ABCDEFGHIJK/CSC1//ABCDEFGHIJK"},
        {"csc_phone", nullptr, "MODEM1", "CSC1", std::nullopt, "/CSC1/MODEM1/"},
        {"csc_contents", nullptr, nullptr, "CSC1", "CONT1", "/CSC1//CONT1"},
        {"everything_line_feed_stripped", "ABCDEFGHIJK", "MODEM1", "CSC1", "CONT1\n",
         "ABCDEFGHIJK/CSC1/MODEM1/CONT1"},
        {"csc_pda_contents", "ABCDEFGHIJK", nullptr, "CSC1", "CONT1", "ABCDEFGHIJK/CSC1//CONT1"},
        {"csc_phone_contents", nullptr, "MODEM1", "CSC1", "CONT1", "/CSC1/MODEM1/CONT1"},
        {"only_one_line_feed_goes", nullptr, nullptr, nullptr, "CONT1\r\n\n", "///CONT1\r\n"},
        {"carriage_return_stays", nullptr, nullptr, nullptr, "CONT1\r\n", "///CONT1\r"},
        {"empty_contents_file", nullptr, nullptr, nullptr, "", "///"},
        // 300 bytes: 256 are read, and the final text is cut at 255 characters.
        {"long_contents_cut", nullptr, nullptr, nullptr, std::string(300, 'C'),
         "///" + std::string(252, 'C')},
    };
    start_connected();
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_or_unset("ro.build.PDA", c.pda);
        set_or_unset("ril.sw_ver", c.phone);
        set_or_unset("ril.official_cscver", c.csc);
        write_or_remove("/system/CONTENTS_ZYL.txt", c.contents);
        expect_body("AT+SWVER\r", "\r\n+SWVER: " + c.text);
    }
}

TEST_F(DeviceInfoTest, ApprovedVersionsOnlyAfterAnLaRegionWasRead) {
    ASSERT_TRUE(sandbox.write_file("/system/csc/customer.xml",
                                   "<CustomerData>\n  <Region>LA</Region>\n</CustomerData>\n"));
    sandbox.set_property("ro.build.PDA", "PDA.OFFICIAL");
    sandbox.set_property("ril.sw_ver", "MODEM.OFFICIAL");
    sandbox.set_property("ril.official_cscver", "CSC.OFFICIAL");
    sandbox.set_property("ril.approved_codever", "PDA.APPROVED");
    sandbox.set_property("ril.approved_modemver", "none-yet");
    sandbox.set_property("ril.approved_cscver", "CSC.APPROVED");
    start_connected();
    // Before any "AT+DEVCONINFO" the region is not known.
    expect_body("AT+SWVER\r", "\r\n+SWVER: PDA.OFFICIAL/CSC.OFFICIAL/MODEM.OFFICIAL/PDA.OFFICIAL");
    // A request that stops at once (boot not completed) still reads the region.
    expect_body(DEVCONINFO, "+DEVCONINFO:BUSY");
    expect_body("AT+SWVER\r", "\r\n+SWVER: PDA.APPROVED/CSC.APPROVED/MODEM.OFFICIAL/PDA.APPROVED");
    // Another region on the next request: back to the official values.
    ASSERT_TRUE(sandbox.write_file("/system/csc/customer.xml", "<Region>EUR</Region>\n"));
    expect_body(DEVCONINFO, "+DEVCONINFO:BUSY");
    expect_body("AT+SWVER\r", "\r\n+SWVER: PDA.OFFICIAL/CSC.OFFICIAL/MODEM.OFFICIAL/PDA.OFFICIAL");
}

// ---- identity store -------------------------------------------------------

TEST_F(DeviceInfoTest, SubscriberIdentityUpToItsFirstZeroByte) {
    start_connected();
    expect_body("AT+CIMI\r", "\r\n+CIMI:");  // no file: the bare prefix
    write_key_files();
    write_identity("/data/misc/radio/kmem", "310150123456789");
    expect_body("AT+CIMI\r", "\r\n+CIMI:310150123456789");
    // A single block is deciphered as it stands.
    ASSERT_TRUE(sandbox.write_file("/data/misc/radio/kmem", encrypt(value_block("45005", 16))));
    expect_body("AT+CIMI\r", "\r\n+CIMI:45005");
    // Without the key file the value is deciphered under an all-zero key.
    remove(KEY_PATH);
    ASSERT_TRUE(sandbox.write_file("/data/misc/radio/kmem",
                                   encrypt(value_block("001010000000001"), std::string(16, '\0'))));
    expect_body("AT+CIMI\r", "\r\n+CIMI:001010000000001");
}

TEST_F(DeviceInfoTest, DeviceIdentityWithItsZeroFillByPhoneType) {
    write_key_files();
    start_connected();
    const std::string imei = value_block("352099001761481");
    const std::string meid = value_block("A0000012345678");
    // No file yet: the echo (and prefix) alone.
    expect_body("AT+GSN\r", "");
    expect_body("AT+IMEINUM\r", "\r\n+IMEINUM: ");
    write_identity("/data/misc/radio/ahrh", "352099001761481");
    write_identity("/data/misc/radio/dakl2", "A0000012345678");
    struct Case {
        const char* phone_type;  // null: unset
        const char* command;
        std::string body;
    };
    const Case cases[] = {
        {nullptr, "AT+GSN\r", imei},
        {nullptr, "AT+CGSN\r", imei},
        {nullptr, "AT+IMEINUM\r", "\r\n+IMEINUM: " + imei},
        {"2", "AT+GSN\r", meid},
        {"2", "AT+IMEINUM\r", "\r\n+IMEINUM: " + meid},
        {"20", "AT+GSN\r", imei},  // exactly "2" is CDMA
        {"1", "AT+CGSN\r", imei},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phone_type ? c.phone_type : "unset") + " " + c.command);
        set_or_unset("gsm.current.phone-type", c.phone_type);
        expect_body(c.command, c.body);
    }
}

TEST_F(DeviceInfoTest, IdentityFileOfAnotherSize) {
    write_key_files();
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
    expect_body("AT+GSN\r", "");
    // A file cut inside its second block: its 20 bytes go out, the first block
    // deciphered as written.
    std::string cut = encrypt(value_block("352099001761481")).substr(0, 20);
    ASSERT_TRUE(sandbox.write_file(path, cut));
    Sends sends = exchange("AT+GSN\r", 2);
    ASSERT_EQ(sends.size(), 2U);
    ASSERT_EQ(sends[0].size(), std::string("AT+GSN\r").size() + 20);
    EXPECT_EQ(sends[0].substr(7, 16), value_block("352099001761481", 16));
}

// ---- AT+DEVCONINFO --------------------------------------------------------

// A CID text whose maker number is maker: 18 characters, then the 12 that
// the storage number takes.
std::string cid(const char* maker) {
    return std::string(maker) + "0100deadbeef4a4b" + "6789abcdef01" + "\n";
}

// The fields of a full reply, each as sent; the defaults are those of
// lay_out_device().
struct Reply {
    std::string mn = "MN(ZQ-C123);";
    std::string base = "BASE(ZQ-N100);";
    std::string ver = "VER(C123USEFGH/C123USEFGH/C123NOPQ/C123NOPQ);";
    std::string hidver = "HIDVER(C123USEFGH/C123USEFGH/C123NOPQ/C123NOPQ);";
    std::string network = "MNC(260);MCC(310);";
    std::string prd = "PRD(XXXXXXXXXXXSPR);";
    std::string sn = "SN(R58M12);IMEI(352099001761481);";
    std::string un = "UN(CAB6789ABCDEF01);";
    std::string pn = "PN(5551234567);";
    std::string con = "CON(AT,MTP,MTP);";
    std::string lock = "LOCK(NONE);";
    std::string limit = "LIMIT(FALSE);";
    std::string user = "OWNER";

    std::string body() const {
        return "+DEVCONINFO: " + mn + base + ver + hidver + network + prd + sn + un + pn + con +
               lock + limit + "SDP(RUNTIME);HVID(Data:196609,Cache:262145,System:327681);USER(" +
               user + ")\r\n#OK#\r\n";
    }
};

class DevconinfoTest : public DeviceInfoTest {
   protected:
    // A device with every source set, no screen lock, and the PC-sync
    // application's IT-policy answer already there.
    void lay_out_device() {
        ASSERT_TRUE(sandbox.write_file("/system/csc/customer.xml",
                                       "<?xml version=\"1.0\"?>\n<CustomerData>\n"
                                       "  <SalesCode>XAS</SalesCode>\n  <Region>EUR</Region>\n"
                                       "  <Country>USA</Country>\n</CustomerData>\n"));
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
        write_identity("/data/misc/radio/dlnk2", "5551234567");
        write_identity("/data/misc/radio/dlnk", "5550000000");
        ASSERT_TRUE(sandbox.write_file("/sys/block/mmcblk0/device/cid", cid("15")));
        ASSERT_TRUE(sandbox.write_file("/sys/block/mmcblk0/device/name", "ABCDEF\n"));
        ASSERT_TRUE(sandbox.write_file(
            "/proc/mounts",
            "rootfs / rootfs ro 0 0\n/dev/block/vold/179:49 /storage/extSdCard vfat rw 0 0\n"));
        ASSERT_TRUE(sandbox.write_file(LIMIT_FILE, "False"));
        set_user_service("user=0\n");
    }
    void expect_reply(const Reply& reply) {
        expect_body(DEVCONINFO, reply.body(), DEVCONINFO_WAIT_MS);
    }
};

TEST_F(DevconinfoTest, FullReplyFromEverySource) {
    lay_out_device();
    start_connected();
    expect_reply(Reply{});
    // The IT-policy question went out; no lock question on an unlocked device.
    EXPECT_EQ(am_log(), std::string(EAS_LINE) + "\n");
    // The user was asked of the activity manager with its token and code.
    EXPECT_EQ(sandbox.read_file("/dev/binder_transactions"),
              "activity android.app.IActivityManager 145\n");
}

struct FieldCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> properties;  // null value: unset
    std::optional<std::string> customer;                          // replaces the customer file
    std::vector<std::pair<const char*, std::optional<std::string>>> files;
    Reply reply;
};

Reply with(void (*change)(Reply&)) {
    Reply r;
    change(r);
    return r;
}

TEST_F(DevconinfoTest, FieldsByTheirSources) {
    const std::string sales_code_0 = "<SalesCode>XXX</SalesCode>\n";
    // Serial numbers at the edge of the 100-byte SN+IMEI field, its zero
    // included: 12 bytes of "SN();IMEI();", the serial and the IMEI.
    const std::string serial_87(87, 'S');
    const std::string serial_88(88, 'S');
    const std::string serial_72(72, 'S');
    const std::string serial_73(73, 'S');
    const FieldCase cases[] = {
        {"model_without_maker_word_group_0",
         {{"ro.product.model", "ZQ-C123"}},
         sales_code_0,
         {},
         with([](Reply& r) {
             r.mn = "MN(ZQ-C123);";
             r.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.prd = "PRD(XXXXXXXXXXXXXX);";
             r.pn = "PN(5550000000);";  // dlnk first outside groups 2 and 3
         })},
        {"no_model_no_mn_and_full_versions",
         {{"ro.product.model", nullptr}},
         std::nullopt,
         {},
         with([](Reply& r) {
             r.mn = "";
             r.ver = "VER(USEFGH/USEFGH/NOPQ/NOPQ);";
             r.hidver = "HIDVER(USEFGH/USEFGH/NOPQ/NOPQ);";
         })},
        {"maker_word_without_dash_is_no_model",
         {{"ro.product.model", "KORVANEPHONE"}},
         std::nullopt,
         {},
         with([](Reply& r) {
             r.mn = "";
             r.ver = "VER(USEFGH/USEFGH/NOPQ/NOPQ);";
             r.hidver = "HIDVER(USEFGH/USEFGH/NOPQ/NOPQ);";
         })},
        {"pda_without_dot_hidden_file",
         {{"ro.build.PDA", "ABCDEFGHIJK"}},
         std::nullopt,
         {{"/system/.configure.txt", "HIDDEN1\n"}},
         with([](Reply& r) {
             r.ver = "VER(ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK);";
             r.hidver = "HIDVER(HIDDEN1);";
         })},
        {"base_model_off_no_service_sim_absent",
         {{"dev.lirn.sommode", nullptr}, {"ril.servicestate", "1"}},
         std::nullopt,
         {},
         with([](Reply& r) {
             r.base = "BASE(ZQ-I2000);";
             r.network = "MNC();MCC();";
         })},
        {"no_service_sim_ready",
         {{"ril.servicestate", "1"},
          {"gsm.sim.state", "READY"},
          {"gsm.sim.operator.numeric", "45008"}},
         std::nullopt,
         {},
         with([](Reply& r) { r.network = "MNC(08);MCC(450);"; })},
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
             r.mn = "MN(ZQ-C123);";
             r.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.prd = "PRD(XXXXXXXXXXXCTC);";
             r.pn = "PN(5550000000);";
         })},
        {"korea_ktt",
         {{"ro.csc.sales_code", "KTT"}},
         "<SalesCode>KOR</SalesCode><Country>KOREA</Country>\n<Country>KOREA</Country>\n",
         {},
         with([](Reply& r) {
             r.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             r.prd = "PRD(KTF);";
             r.pn = "PN(5550000000);";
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
             r.sn = "SN(0123ABC);IMEI();";
             r.pn = "PN();";
         })},
        {"serial_of_87_without_imei_fills_the_field",
         {{"ril.serialnumber", serial_87.c_str()}},
         std::nullopt,
         {{"/data/misc/radio/ahrh", std::nullopt}},
         with([](Reply& r) { r.sn = "SN(" + std::string(87, 'S') + ");IMEI();"; })},
        {"serial_of_88_without_imei_is_cut_to_87",
         {{"ril.serialnumber", serial_88.c_str()}},
         std::nullopt,
         {{"/data/misc/radio/ahrh", std::nullopt}},
         with([](Reply& r) { r.sn = "SN(" + std::string(87, 'S') + ");IMEI();"; })},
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
         with([](Reply& r) { r.un = "UN();"; })},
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
         with([](Reply& r) { r.con = "CON(AT,MTP);"; })},
        {"it_policy_limit_true", {}, std::nullopt, {{LIMIT_FILE, "True"}}, with([](Reply& r) {
             r.limit = "LIMIT(TRUE);";
         })},
    };
    lay_out_device();
    const std::string customer = sandbox.read_file("/system/csc/customer.xml");
    start_connected();
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [key, value] : c.properties) set_or_unset(key, value);
        ASSERT_TRUE(sandbox.write_file("/system/csc/customer.xml", c.customer.value_or(customer)));
        for (const auto& [path, content] : c.files) write_or_remove(path, content);
        expect_reply(c.reply);
        // Back to the full device for the next case.
        for (auto [key, value] : c.properties) sandbox.unset_property(key);
        for (const auto& [path, content] : c.files) remove(path);
        lay_out_device();
    }
}

TEST_F(DevconinfoTest, BusyInBothFormsAndNothingWithoutMounts) {
    lay_out_device();
    sandbox.unset_property("sys.boot_completed");
    start_connected();
    // Early form, over the prefix's blank; nothing is broadcast.
    expect_body(DEVCONINFO, "+DEVCONINFO:BUSY");
    sandbox.set_property("sys.boot_completed", "0");
    expect_body(DEVCONINFO, "+DEVCONINFO:BUSY");
    EXPECT_EQ(am_log(), "");
    sandbox.set_property("sys.boot_completed", "1");
    // Late form, after the whole prefix.
    sandbox.unset_property("ril.sw_ver");
    expect_body(DEVCONINFO, "+DEVCONINFO: BUSY");
    sandbox.set_property("ril.sw_ver", "KLM.NOPQRS");
    sandbox.unset_property("ril.official_cscver");
    expect_body(DEVCONINFO, "+DEVCONINFO: BUSY");
    EXPECT_EQ(am_log(), "");
    sandbox.set_property("ril.official_cscver", "CSC1");
    // No /proc/mounts: no body at all, only the final OK.
    remove("/proc/mounts");
    EXPECT_EQ(exchange(DEVCONINFO, 1, DEVCONINFO_WAIT_MS), Sends{"\r\nOK\r\n"});
}

struct UserCase {
    const char* name;
    std::optional<std::string> answers;  // the activity service; nothing: none
    const char* user;
    const char* log_line;
};

TEST_F(DevconinfoTest, CurrentUserFromTheActivityManager) {
    const UserCase cases[] = {
        {"owner", "user=0\n", "OWNER", "getCurrentUserInfo = 0"},
        {"secondary_user", "user=10\n", "GUEST", "getCurrentUserInfo = 10"},
        {"exception_in_reply", "exception=-1\nuser=0\n", "GUEST",
         "getCurrentUserInfo caught exception -1"},
        {"transact_fails", "status=-32\nuser=0\n", "GUEST", nullptr},
        {"no_activity_service", std::nullopt, "GUEST", nullptr},
    };
    lay_out_device();
    start_connected();  // log switch off: the three user lines are written anyway
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_user_service(c.answers);
        Reply reply;
        reply.user = c.user;
        expect_reply(reply);
        if (c.log_line) {
            EXPECT_TRUE(log_contains(std::string("): ") + c.log_line + "\n"));
        }
    }
    EXPECT_TRUE(log_contains("D/(")) << "the user lines carry no tag";
    EXPECT_FALSE(log_contains("D/tramix("));
    // Four transactions reached the service, each with its token and code.
    std::string line = "activity android.app.IActivityManager 145\n";
    EXPECT_EQ(sandbox.read_file("/dev/binder_transactions"), line + line + line + line);
}

TEST_F(DevconinfoTest, LockAnswersAndTheOutstandingQuestion) {
    lay_out_device();
    ASSERT_TRUE(sandbox.write_file("/data/system/gesture.key", "\x01\x02"));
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
    struct Step {
        const char* name;
        std::optional<std::string> limit;
        std::optional<std::string> lock;
        std::string body;
        std::string am;  // the broadcasts of this request
    };
    const Step steps[] = {
        {"true", "False", "True", locked.body(), both},
        {"false", "False", "False", Reply{}.body(), both},
        {"true_with_line_feed_sets_the_flag", "False", "True\n", "+DEVCONINFO:BUSY", both},
        {"flag_set_no_second_lock_question", "False", "True", locked.body(), eas},
        {"invalid_clears_the_flag", "False", "Invalid", "+DEVCONINFO:BUSY", both},
        {"asked_again", "False", "True", locked.body(), both},
        {"hundred_bytes_match_nothing", "False", std::string(100, 'T'), "+DEVCONINFO:BUSY", both},
        {"after_it_no_question", "False", "False", Reply{}.body(), eas},
        // Zero bytes after the answer are part of the file: no answer at all.
        {"true_padded_with_zero_bytes_to_a_hundred", "False", true_padded(100), "+DEVCONINFO:BUSY",
         both},
        {"true_and_one_zero_byte", "False", true_padded(5), "+DEVCONINFO:BUSY", eas},
        {"false_after_them", "False", "False", Reply{}.body(), eas},
        {"limit_invalid", "Invalid", "True", "+DEVCONINFO:BUSY", eas},
        {"limit_other_text_sets_the_flag", "True\n", "True", "+DEVCONINFO:BUSY", eas},
        {"limit_true_padded_with_zero_bytes", true_padded(100), "True", "+DEVCONINFO:BUSY", eas},
        {"limit_true_and_one_zero_byte", true_padded(5), "True", "+DEVCONINFO:BUSY", eas},
        {"limit_true_flag_kept", "True", "True", with([](Reply& r) {
                                                     r.lock = "LOCK(DEVICE);";
                                                     r.limit = "LIMIT(TRUE);";
                                                 }).body(),
         eas},
        // Neither answer comes: six polls each, FALSE for the limit, BUSY for
        // the lock and the flag set.
        {"no_answers", std::nullopt, std::nullopt, "+DEVCONINFO:BUSY", both},
        {"late_answer_read_without_asking", "False", "True", locked.body(), eas},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clear_am_log();
        write_or_remove(LIMIT_FILE, step.limit);
        write_or_remove(LOCK_FILE, step.lock);
        expect_body(DEVCONINFO, step.body, DEVCONINFO_WAIT_MS);
        EXPECT_EQ(am_log(), step.am);
    }
    // Empty key files are no lock: no lock question, the flag cleared.
    ASSERT_TRUE(sandbox.write_file("/data/system/gesture.key", ""));
    ASSERT_TRUE(sandbox.write_file("/data/system/password.key", ""));
    write_or_remove(LOCK_FILE, "True\n");
    clear_am_log();
    expect_reply(Reply{});
    EXPECT_EQ(am_log(), eas);
}

TEST_F(DevconinfoTest, LockAnswerWrittenWhileThePollsRun) {
    lay_out_device();
    ASSERT_TRUE(sandbox.write_file("/data/system/password.key", "hash"));
    logging_on();
    start_connected();
    // The PC-sync application answers the lock question once the daemon has
    // looked for the file in vain at least once.
    std::thread pc_sync([this] {
        for (;;) {
            std::optional<std::string> line = am_events.next(DEVCONINFO_WAIT_MS);
            if (!line || *line == LOCK_LINE)
                break;
        }
        for (int i = 0; i < 2000 && !log_contains("lirn_lock_status.dat open failed for read"); ++i)
            usleep(5000);
        sandbox.write_file(LOCK_FILE, "True");
    });
    Reply locked;
    locked.lock = "LOCK(DEVICE);";
    expect_reply(locked);
    pc_sync.join();
}

}  // namespace
