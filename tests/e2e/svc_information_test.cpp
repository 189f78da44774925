// "AT+SVCIFPGM=1,1": fourteen values in one line. One daemon serves a table
// of cases; each case lays out its properties, customer file, factory files
// and enciphered radio identities, and everything else is missing.
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <map>
#include <optional>

#include "daemon_fixture.h"

namespace {

using Sends = std::vector<std::string>;

// The slots in the order their values appear in the reply line. SLOT_COUNT is both the number of
// slots (14) and the size of the separator table.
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

// The expected line: "NONE" in every slot but those given.
std::string svc_line(const std::map<Slot, std::string>& given) {
    // The text written before each slot's value. Tracing an empty map gives
    // "1,1,NONE,NONE,NONE/NONE/NONE/NONE/NONE/NONE/NONE,NONE,NONE/NONE/NONE,NONE,OK\r\n". That is
    // 22 fixed characters (4 for "1,1,", 13 one-character separators, 5 for ",OK\r\n") plus 52 for
    // the NONEs, so 74 in total.
    static constexpr std::array<const char*, SLOT_COUNT> leads = {
        "1,1,", ",", ",", "/", "/", "/", "/", "/", "/", ",", ",", "/", "/", ",",
    };
    std::string line;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        auto it = given.find(static_cast<Slot>(i));
        line += leads[i] + (it != given.end() ? it->second : "NONE");
    }
    return line + ",OK\r\n";
}

// SetUp writes this key into the radio directory's "mgzc" file, so the daemon can decipher the
// identity files that radio_file produces.
const unsigned char KEY[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                               0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
// SetUp writes this IV into the radio directory's "dakl" file, next to the key.
const unsigned char IV[16] = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87,
                              0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};

// A value file as the radio layer writes it: the text, zero bytes to the end
// of its block, AES-128-CBC under KEY and IV.
std::string radio_file(const std::string& text) {
    std::string plain = text;
    // The text is always extended by at least one zero byte, up to the next multiple of 16. A
    // 15-character text becomes 16 bytes, and a 16-character text becomes 32.
    plain.resize((text.size() / 16 + 1) * 16, '\0');
    std::string cipher(plain.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, KEY, IV);
    // Padding is disabled, so the ciphertext is exactly as long as plain. That matches the size of
    // the cipher buffer and keeps the zero-filled layout as the only padding.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    // No final call is made. The input is a whole number of blocks and padding is off, so the
    // update alone writes all of cipher.
    EVP_CIPHER_CTX_free(ctx);
    return cipher;
}

constexpr char CUSTOMER_PATH[] = "/system/csc/customer.xml";
constexpr char HW_VERSION_PATH[] = "/efs/FactoryApp/hw_ver";
// The daemon runs in the root directory.
constexpr char SDCARD_VERSION_PATH[] = "/sdcard/.version";
// The path ends in a slash, so radio file names are appended to it directly.
constexpr char RADIO_DIR[] = "/data/misc/radio/";

// Every property any case sets. lay_out unsets them all first, so values from one case never carry
// over to the next case on the same daemon.
const char* const PROPERTIES[] = {
    "ro.product.model",       "ril.hw_ver",       "ro.build.PDA",        "ril.sw_ver",
    "ril.official_cscver",    "ril.actdate",      "ril.manufacturedate", "ril.barcode",
    "gsm.current.phone-type", "ril.serialnumber", "ro.serialno",
};
// The identity files removed between cases. The key and IV files ("mgzc", "dakl") are not listed,
// so they survive from SetUp.
const char* const IDENTITIES[] = {"ahrh", "kmem", "dlnk", "dakl2", "kmem2", "dlnk2"};

// A minimal customer file holding only the sales code and the country. The Korea, KDI and CTC
// variants below pick the market-specific paths.
std::string customer(const char* sales_code, const char* country) {
    return std::string("<?xml version=\"1.0\"?>\n<CustomerData>\n  <SalesCode>") + sales_code +
           "</SalesCode>\n  <Country>" + country + "</Country>\n</CustomerData>\n";
}
const std::string KOREA = customer("KOO", "KOREA");
const std::string KDI = customer("KDI", "JAPAN");
const std::string CTC = customer("CTC", "CHINA");

struct SvcCase {
    const char* name;
    std::map<std::string, std::string> properties;
    std::map<std::string, std::string> files;       // device path to content
    std::map<std::string, std::string> identities;  // radio file name to its text
    // A slot missing from this map is expected as "NONE". An empty string here expects an empty
    // slot.
    std::map<Slot, std::string> line;               // the slots that are not "NONE"
};

class SvcInformationTest : public DaemonTest {
   protected:
    // The key and IV are written once per test. Every later case relies on them, because lay_out
    // never removes them.
    void SetUp() override {
        DaemonTest::SetUp();
        ASSERT_TRUE(sandbox.write_file(std::string(RADIO_DIR) + "mgzc",
                                       std::string(reinterpret_cast<const char*>(KEY), 16)));
        ASSERT_TRUE(sandbox.write_file(std::string(RADIO_DIR) + "dakl",
                                       std::string(reinterpret_cast<const char*>(IV), 16)));
    }

    // Clears every source first, then writes only what the case declares. unlink on a file that
    // does not exist simply fails, which is harmless here.
    void lay_out(const SvcCase& c) {
        for (const char* key : PROPERTIES) sandbox.unset_property(key);
        for (const char* path : {CUSTOMER_PATH, HW_VERSION_PATH, SDCARD_VERSION_PATH})
            unlink(sandbox.host_path(path).c_str());
        for (const char* name : IDENTITIES)
            unlink(sandbox.host_path(std::string(RADIO_DIR) + name).c_str());
        for (const auto& [key, value] : c.properties) sandbox.set_property(key, value);
        for (const auto& [path, content] : c.files) ASSERT_TRUE(sandbox.write_file(path, content));
        for (const auto& [name, text] : c.identities)
            ASSERT_TRUE(sandbox.write_file(std::string(RADIO_DIR) + name, radio_file(text)));
    }

    // All cases share one connected daemon, so the order of cases matters only through what
    // lay_out leaves behind. SCOPED_TRACE adds the case name to each failure message.
    void run(const std::vector<SvcCase>& cases) {
        start_connected();
        for (const SvcCase& c : cases) {
            SCOPED_TRACE(c.name);
            lay_out(c);
            Sends sends = exchange("AT+SVCIFPGM=1,1\r", 2);
            ASSERT_EQ(sends.size(), 2U);
            // The first send is the echoed command immediately followed by the reply line, which
            // itself ends in ",OK\r\n". A separate "\r\nOK\r\n" follows as the second send.
            EXPECT_EQ(visible(sends[0]), visible("AT+SVCIFPGM=1,1\r+SVCIFPGM:" + svc_line(c.line)));
            EXPECT_EQ(sends[1], "\r\nOK\r\n");
        }
    }
};

TEST_F(SvcInformationTest, ValuesInTheirSlots) {
    // The expectations below show several rules. ro.serialno and dlnk are ignored when
    // ril.serialnumber is set, outside KDI. The storage-card version keeps four characters
    // ("2.1.07" becomes "2.1."). A leading maker word and its dash are removed, and the word alone
    // leaves an empty slot. PDA and modem versions under 6 characters, and CSC versions under 7,
    // become NONE. The hardware version file is used only when the property is absent, and its
    // line feed is kept. The CTC customer keeps only the activation date.
    run({
        {"nothing_available", {}, {}, {}, {}},
        {"every_source",
         {{"ro.product.model", "SM-T100"},
          {"ril.hw_ver", "REV0.3"},
          {"ro.build.PDA", "T100XXU1AQA1"},
          {"ril.sw_ver", "T100XXU1AQA2"},
          {"ril.official_cscver", "T100OXA1AQA1"},
          {"ril.actdate", "2016-01-02"},
          {"ril.manufacturedate", "2015-12-24"},
          {"ril.barcode", "BC123"},
          {"ril.serialnumber", "R58M12"},
          {"ro.serialno", "ignored"}},
         {{SDCARD_VERSION_PATH, "2.1.07"}},
         {{"dlnk2", "5551234567"}, {"ahrh", "356789012345678"}, {"dlnk", "ignored"}},
         {{MODEL, "SM-T100"},
          {MDN, "5551234567"},
          {HW_VERSION, "REV0.3"},
          {PDA_VERSION, "T100XXU1AQA1"},
          {PDA_VERSION_AGAIN, "T100XXU1AQA1"},
          {MODEM_VERSION, "T100XXU1AQA2"},
          {SDCARD_VERSION, "2.1."},
          {CSC_VERSION, "T100OXA1AQA1"},
          {ACTIVATION_DATE, "2016-01-02"},
          {MANUFACTURE_DATE, "2015-12-24"},
          {BARCODE, "BC123"},
          {SERIAL_NUMBER, "R58M12"},
          {DEVICE_IDENTITY, "356789012345678"}}},
        {"maker_prefixed_model",
         {{"ro.product.model", "KORVANE-AB-C123"}},
         {},
         {},
         {{MODEL, "AB-C123"}}},
        {"maker_word_alone", {{"ro.product.model", "KORVANE"}}, {}, {}, {{MODEL, ""}}},
        {"short_versions",
         {{"ro.build.PDA", "ABCDE"}, {"ril.sw_ver", "ABCDE"}, {"ril.official_cscver", "ABCDEF"}},
         {},
         {},
         {}},
        {"versions_just_long_enough",
         {{"ro.build.PDA", "ABCDEF"}, {"ril.sw_ver", "ABCDEF"}, {"ril.official_cscver", "ABCDEFG"}},
         {},
         {},
         {{PDA_VERSION, "ABCDEF"},
          {PDA_VERSION_AGAIN, "ABCDEF"},
          {MODEM_VERSION, "ABCDEF"},
          {CSC_VERSION, "ABCDEFG"}}},
        {"hw_version_file", {}, {{HW_VERSION_PATH, "R1"}}, {}, {{HW_VERSION, "R1"}}},
        {"hw_version_file_keeps_its_line_feed",
         {},
         {{HW_VERSION_PATH, "R1\n"}},
         {},
         {{HW_VERSION, "R1\n"}}},
        {"hw_version_file_empty", {}, {{HW_VERSION_PATH, ""}}, {}, {}},
        {"hw_version_property_first",
         {{"ril.hw_ver", "R2"}},
         {{HW_VERSION_PATH, "R1"}},
         {},
         {{HW_VERSION, "R2"}}},
        {"sales_code_4_hides_dates_and_barcode",
         {{"ril.actdate", "2016-01-02"},
          {"ril.manufacturedate", "2015-12-24"},
          {"ril.barcode", "BC123"}},
         {{CUSTOMER_PATH, CTC}},
         {},
         {{ACTIVATION_DATE, "2016-01-02"}}},
        {"serial_number_from_ro_serialno",
         {{"ro.serialno", "R58M99"}},
         {},
         {},
         {{SERIAL_NUMBER, "R58M99"}}},
        {"cdma_phone",
         {{"gsm.current.phone-type", "2"}, {"ril.serialnumber", "R58M12"}},
         {},
         {{"dakl2", "A0000012345678"}, {"ahrh", "356789012345678"}},
         {{DEVICE_IDENTITY, "A0000012345678"}}},
        {"imei_from_the_third_file_of_its_mask",
         {},
         {},
         {{"kmem2", "351111111111111"}},
         {{DEVICE_IDENTITY, "351111111111111"}}},
        {"kdi_mdn_from_dlnk_and_serial_from_ro_serialno",
         {{"ril.serialnumber", "R58M12"}, {"ro.serialno", "KDI0001"}},
         {{CUSTOMER_PATH, KDI}},
         {{"dlnk2", "5551234567"}, {"dlnk", "09012345678"}},
         {{MDN, "09012345678"}, {SERIAL_NUMBER, "KDI0001"}}},
        {"kdi_without_dlnk", {}, {{CUSTOMER_PATH, KDI}}, {{"dlnk2", "5551234567"}}, {}},
    });
}

// The handler's lines on each path: what it read, and where a source is
// missing or takes another rule.
TEST_F(SvcInformationTest, LogLinesOfEachPath) {
    auto prop = [](const std::string& key, const std::string& value) {
        // Builds the daemon's "[key]: [value]" line, for example "[ril.actdate]: [NONE]\n".
        return debug("[" + key + "]: [" + value + "]\n");
    };
    const Logged entered = debug("[dr_process_svc_information_read] Entered\n");
    const Logged no_customer = error("/system/csc/customer.xml ==> cannot open file\n");
    // With no customer file, the daemon fails to open it three times, then logs every market code
    // as 0.
    const LogLines market_unknown = {no_customer, no_customer, no_customer,
                                     debug("init_Feature Salescode : 0 Regioncode : 0 "
                                           "Countrycode : 0 \n")};
    // With no MDN file, the daemon logs an empty ril.mdn of length 0, then NONE as the MDN outside
    // Korea.
    const LogLines no_mdn = {error("Error opening file for 64 \n"), prop("ril.mdn", ""),
                             prop("ril.mdnlen", "0"), prop("MDNvalue for not KOR models", "NONE")};
    // A failed open of the storage-card file is logged as descriptor ffffffff. That line is left
    // as it is by the rewrite below.
    const LogLines no_sdcard = {debug("fd = ffffffff\n"), error("Rova File open Error NONE\n")};
    // From the PDA version to the activation date, all missing.
    const LogLines versions_missing = {prop("ro.build.PDA", "NONE"), prop("ro.build.PDA", "NONE"),
                                       prop("ril.sw_ver", "NONE")};
    const LogLines dates_missing = {prop("ril.actdate", "NONE"),
                                    prop("ril.manufacturedate", "NONE"),
                                    prop("ril.barcode", "NONE")};
    // The logged length counts the whole line from svc_line, ",OK\r\n" included. With no values it
    // is 74.
    auto final_line = [](const std::map<Slot, std::string>& slots) {
        std::string line = svc_line(slots);
        return debug("Final Value is " + line + ", Final Value length is " +
                     std::to_string(line.size()));
    };
    struct Case {
        SvcCase svc;
        LogLines log;
    };
    // Korea differs from other markets. It reads a second file ("for 8"), takes the MDN from dlnk,
    // skips the IMEI file ("for 50"), and does not log the non-Korean MDN line. With sales code 4,
    // only ril.actdate is logged among the dates.
    const Case cases[] = {
        {{"nothing_available", {}, {}, {}, {}},
         LogLines{entered} + market_unknown +
             LogLines{prop("ro.product.model", "NONE"), prop("ro.product.model", "NONE")} + no_mdn +
             prop("ril.hw_ver", "NONE") + versions_missing + no_sdcard + prop("HIDDENver", "NONE") +
             prop("ril.official_cscver", "NONE") + dates_missing +
             prop("ril.serialnumber", "NONE") + error("Error opening file for 50 \n") +
             final_line({})},
        {{"every_source",
          {{"ro.product.model", "KORVANE-AB-C123"},
           {"ro.build.PDA", "T100XXU1AQA1"},
           {"ril.sw_ver", "ABCDE"},
           {"ril.official_cscver", "T100OXA1AQA1"},
           {"ril.actdate", "2016-01-02"},
           {"ril.manufacturedate", "2015-12-24"},
           {"ril.barcode", "BC123"},
           {"ril.serialnumber", "R58M12"}},
          {{HW_VERSION_PATH, "R1\n"}, {SDCARD_VERSION_PATH, "2.1.07"}},
          {{"dlnk2", "5551234567"}, {"ahrh", "356789012345678"}},
          {{MODEL, "AB-C123"},
           {MDN, "5551234567"},
           {HW_VERSION, "R1\n"},
           {PDA_VERSION, "T100XXU1AQA1"},
           {PDA_VERSION_AGAIN, "T100XXU1AQA1"},
           {SDCARD_VERSION, "2.1."},
           {CSC_VERSION, "T100OXA1AQA1"},
           {ACTIVATION_DATE, "2016-01-02"},
           {MANUFACTURE_DATE, "2015-12-24"},
           {BARCODE, "BC123"},
           {SERIAL_NUMBER, "R58M12"},
           {DEVICE_IDENTITY, "356789012345678"}}},
         LogLines{entered} + market_unknown +
             LogLines{prop("ro.product.model", "KORVANE-AB-C123"),
                      debug("[ro.product.model]KORVANE-AB-C123 has 'KORVANE'string"),
                      prop("ro.product.model", "AB-C123"), debug("Opened file for 64 \n"),
                      prop("ril.mdn", "5551234567"), prop("ril.mdnlen", "10"),
                      prop("MDNvalue for not KOR models", "5551234567"),
                      // Read as NONE, then from the file, its line feed kept.
                      prop("ril.hw_ver", "NONE"), prop("ril.hw_ver", "R1\n"),
                      prop("ro.build.PDA", "T100XXU1AQA1"), prop("ro.build.PDA", "T100XXU1AQA1"),
                      // Logged as read, then NONE for being short.
                      prop("ril.sw_ver", "ABCDE"), debug("fd = <fd>\n"), prop("HIDDENver", "NONE"),
                      prop("ril.official_cscver", "T100OXA1AQA1"),
                      prop("ril.actdate", "2016-01-02"), prop("ril.manufacturedate", "2015-12-24"),
                      prop("ril.barcode", "BC123"), prop("ril.serialnumber", "R58M12"),
                      debug("Opened file for 50 \n")} +
             final_line({{MODEL, "AB-C123"},
                         {MDN, "5551234567"},
                         {HW_VERSION, "R1\n"},
                         {PDA_VERSION, "T100XXU1AQA1"},
                         {PDA_VERSION_AGAIN, "T100XXU1AQA1"},
                         {SDCARD_VERSION, "2.1."},
                         {CSC_VERSION, "T100OXA1AQA1"},
                         {ACTIVATION_DATE, "2016-01-02"},
                         {MANUFACTURE_DATE, "2015-12-24"},
                         {BARCODE, "BC123"},
                         {SERIAL_NUMBER, "R58M12"},
                         {DEVICE_IDENTITY, "356789012345678"}})},
        // Korea: the MDN read again from dlnk, in national groups, no IMEI;
        // sales code 4: no dates read.
        {{"korea",
          {},
          {{CUSTOMER_PATH, KOREA}},
          {{"dlnk2", "5551234567"}, {"dlnk", "0111234567"}},
          {{MDN, "011-123-4567"}}},
         LogLines{
             entered, debug("get_customer tag_code = KOO"), debug("get_customer tag_code = KOREA"),
             debug("init_Feature Salescode : 0 Regioncode : 0 Countrycode : 1 \n"),
             prop("ro.product.model", "NONE"), prop("ro.product.model", "NONE"),
             debug("Opened file for 64 \n"), debug("Opened file for 8 \n"),
             prop("ril.mdn", "0111234567"), prop("ril.mdnlen", "10"), prop("ril.hw_ver", "NONE")} +
             versions_missing + no_sdcard + prop("HIDDENver", "NONE") +
             prop("ril.official_cscver", "NONE") + dates_missing +
             prop("ril.serialnumber", "NONE") + final_line({{MDN, "011-123-4567"}})},
        {{"sales_code_4", {}, {{CUSTOMER_PATH, CTC}}, {}, {}},
         LogLines{entered, debug("get_customer tag_code = CTC"),
                  debug("get_customer tag_code = CHINA"),
                  debug("init_Feature Salescode : 4 Regioncode : 0 Countrycode : 0 \n"),
                  prop("ro.product.model", "NONE"), prop("ro.product.model", "NONE")} +
             no_mdn + prop("ril.hw_ver", "NONE") + versions_missing + no_sdcard +
             prop("HIDDENver", "NONE") + prop("ril.official_cscver", "NONE") +
             prop("ril.actdate", "NONE") + prop("ril.serialnumber", "NONE") +
             error("Error opening file for 50 \n") + final_line({})},
    };
    // Logging must be switched on before the daemon starts, so that the handler's lines are
    // written.
    logging_on();
    start_connected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svc.name);
        lay_out(c.svc);
        // The log is cleared after lay_out, so that only this exchange's lines are compared.
        clear_log();
        EXPECT_EQ(exchange("AT+SVCIFPGM=1,1\r", 2),
                  (Sends{"AT+SVCIFPGM=1,1\r+SVCIFPGM:" + svc_line(c.svc.line), "\r\nOK\r\n"}));
        // The storage card file's descriptor number is the system's.
        LogLines log = handler_log();
        // Descriptor numbers vary between runs, so any "fd = " line whose remaining characters up
        // to the final line feed are all lowercase hex becomes "fd = <fd>\n". For example, "fd =
        // 1a\n" qualifies because its first non-hex character from index 5 is at index 7, which is
        // size - 1.
        for (Logged& line : log)
            if (line.text.rfind("fd = ", 0) == 0 && line.text != "fd = ffffffff\n" &&
                line.text.find_first_not_of("0123456789abcdef", 5) == line.text.size() - 1)
                line.text = "fd = <fd>\n";
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(SvcInformationTest, KoreanMdnInNationalGroups) {
    // Each case has a Korea customer, an ahrh IMEI file and a dlnk2 number. The expected MDN comes
    // only from dlnk, and the IMEI slot stays NONE.
    auto korean = [](const char* name, std::string dlnk, std::string mdn) {
        SvcCase c{name, {}, {{CUSTOMER_PATH, KOREA}}, {{"ahrh", "356789012345678"}}, {}};
        c.identities["dlnk2"] = "5551234567";
        if (!dlnk.empty())
            c.identities["dlnk"] = dlnk;
        if (!mdn.empty())
            c.line[MDN] = mdn;
        return c;  // the IMEI slot stays "NONE" in Korea
    };
    // Eleven digits are grouped 3-4-4 and ten digits 3-3-4. A leading +82 becomes 0 before
    // grouping. Twelve digits, or no dlnk at all, give NONE.
    run({
        korean("eleven_digits", "01012345678", "010-1234-5678"),
        korean("ten_digits", "0111234567", "011-123-4567"),
        korean("international_form", "+821012345678", "010-1234-5678"),
        korean("twelve_digits", "010123456789", ""),
        korean("no_dlnk", "", ""),
    });
}

TEST_F(SvcInformationTest, LongValuesAreShortenedToFitTheLine) {
    // 22 characters of the line are fixed; 13 slots of "NONE" leave 181
    // for the hardware version.
    SvcCase one_long{"one_long_value", {}, {{HW_VERSION_PATH, std::string(255, 'h')}}, {}, {}};
    // 255 - 22 fixed characters - 13 × 4 for the NONEs leaves 181 characters.
    one_long.line[HW_VERSION] = std::string(181, 'h');

    // Ten values of 91 characters and four "NONE": 217 characters for the
    // ten, 21 each.
    SvcCase all_long{"every_value_long", {}, {}, {}, {}};
    // Nine properties fill ten slots, because ro.build.PDA fills two. The four remaining NONEs
    // (MDN, storage card, hidden version, identity) take 16 characters. 255 - 22 - 16 = 217, and
    // 217 / 10 rounds down to 21 per value.
    const std::map<std::string, std::vector<Slot>> long_sources = {
        {"ro.product.model", {MODEL}},
        {"ril.hw_ver", {HW_VERSION}},
        {"ro.build.PDA", {PDA_VERSION, PDA_VERSION_AGAIN}},
        {"ril.sw_ver", {MODEM_VERSION}},
        {"ril.official_cscver", {CSC_VERSION}},
        {"ril.actdate", {ACTIVATION_DATE}},
        {"ril.manufacturedate", {MANUFACTURE_DATE}},
        {"ril.barcode", {BARCODE}},
        {"ril.serialnumber", {SERIAL_NUMBER}},
    };
    char letter = 'a';
    // Letters are handed out in the map's sorted key order, not the listed order. Each property
    // still gets its own letter in its own slots.
    for (const auto& [key, slots] : long_sources) {
        all_long.properties[key] = std::string(91, letter);
        for (Slot s : slots) all_long.line[s] = std::string(21, letter);
        ++letter;
    }

    // Short values stay whole; only the long one gives way.
    SvcCase mixed{"short_values_stay_whole",
                  {{"ro.product.model", "SM-T100"}, {"ril.actdate", "2016-01-02"}},
                  {{HW_VERSION_PATH, std::string(255, 'h')}},
                  {},
                  {{MODEL, "SM-T100"}, {ACTIVATION_DATE, "2016-01-02"}}};
    // "SM-T100" is 3 characters longer than "NONE", and the date is 6 longer, so the hardware
    // version loses those 9 characters and keeps 172.
    mixed.line[HW_VERSION] = std::string(181 - 3 - 6, 'h');

    run({one_long, all_long, mixed});
    // The 255-character limit applies to the whole line, ",OK\r\n" included.
    EXPECT_EQ(svc_line(one_long.line).size(), 255U);
}

}  // namespace
