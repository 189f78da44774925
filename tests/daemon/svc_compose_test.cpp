// "AT+SVCIFPGM=1,1" composed from its sources alone: each slot's rule, the
// composed log lines, and the shortening of long values, over tables of
// source records. Each case starts from a device where every source is
// present and changes what it is about.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "svc_information.h"

namespace {

// Zero-fills the whole value first, then copies at most size − 1 bytes, so a text that is too long
// is cut and the last byte always stays NUL.
void put(SvcValue& to, std::string_view text) {
    to.fill(0);
    memcpy(to.data(), text.data(), std::min(text.size(), to.size() - 1));
}

// The expected line: "NONE" in every slot but those given.
std::string svc_line(const std::map<SvcSlot, std::string>& given) {
    // The separator written before each slot, with the "1,1," prefix in front of the first. That
    // makes 4 + 13 one-character leads + 5 for ",OK\r\n" = 22 fixed characters in every line.
    static constexpr std::array<const char*, SVC_SLOT_COUNT> leads = {
        "1,1,", ",", ",", "/", "/", "/", "/", "/", "/", ",", ",", "/", "/", ",",
    };
    std::string line;
    for (int i = 0; i < SVC_SLOT_COUNT; ++i) {
        auto it = given.find(static_cast<SvcSlot>(i));
        // A slot missing from the map is written as "NONE".
        line += leads[static_cast<size_t>(i)] + (it != given.end() ? it->second : "NONE");
    }
    return line + ",OK\r\n";
}

// Every source present, sales-code group 0, outside Korea.
SvcSources every_source() {
    // Value-initialisation leaves sales_code, country_code, cdma, hw_file_opened, hw_file_count
    // and serial_no at zero or empty: sales-code group 0, outside Korea, no factory file.
    SvcSources s = {};
    put(s.model, "SM-T100");
    put(s.mdn, "5551234567");
    // The lengths are set by hand next to the text and must match it: 10 digits here, 15 for the
    // identity.
    s.mdn_length = 10;
    put(s.hw_version, "REV0.3");
    put(s.pda_version, "T100XXU1AQA1");
    put(s.pda_version_again, "T100XXU1AQA1");
    put(s.modem_version, "T100XXU1AQA2");
    s.sdcard_opened = 1;
    put(s.sdcard_version, "2.1.");
    put(s.csc_version, "T100OXA1AQA1");
    put(s.activation_date, "2016-01-02");
    put(s.manufacture_date, "2015-12-24");
    put(s.barcode, "BC123");
    put(s.serial_number, "R58M12");
    put(s.device_identity, "356789012345678");
    s.device_identity_length = 15;
    return s;
}

// Nothing there: every property read as its default, no file, no identity.
void nothing(SvcSources& s) {
    // Zeroes everything, then gives "NONE" to the property-backed values only. MDN, identity,
    // storage-card version and factory file stay empty, with zero lengths and flags.
    s = {};
    for (SvcValue* v :
         {&s.model, &s.hw_version, &s.pda_version, &s.pda_version_again, &s.modem_version,
          &s.csc_version, &s.activation_date, &s.manufacture_date, &s.barcode, &s.serial_no})
        put(*v, "NONE");
}

// The slots that every_source produces. The hidden version is "NONE" even here, because no source
// the tests set feeds that slot.
const std::map<SvcSlot, std::string> EVERY_SLOT = {
    {SVC_MODEL, "SM-T100"},
    {SVC_MDN, "5551234567"},
    {SVC_HW_VERSION, "REV0.3"},
    {SVC_PDA_VERSION, "T100XXU1AQA1"},
    {SVC_PDA_VERSION_AGAIN, "T100XXU1AQA1"},
    {SVC_MODEM_VERSION, "T100XXU1AQA2"},
    {SVC_SDCARD_VERSION, "2.1."},
    {SVC_HIDDEN_VERSION, "NONE"},
    {SVC_CSC_VERSION, "T100OXA1AQA1"},
    {SVC_ACTIVATION_DATE, "2016-01-02"},
    {SVC_MANUFACTURE_DATE, "2015-12-24"},
    {SVC_BARCODE, "BC123"},
    {SVC_SERIAL_NUMBER, "R58M12"},
    {SVC_DEVICE_IDENTITY, "356789012345678"},
};

using Lines = std::vector<std::string>;

// The composed lines: the model's, the MDN's outside Korea, the hardware
// version's after the factory file, the hidden version's, the serial
// number's and the final line's.
struct LogValues {
    // The defaults match every_source, so a case overrides only the log values it changes.
    std::string model = "SM-T100";
    const char* maker_model = nullptr;  // a model read with the maker word
    const char* mdn = "5551234567";     // null: Korea, no line
    const char* hw_file = nullptr;      // the value from the factory file
    std::string serial = "R58M12";
};

// Builds the expected log lines in order: the maker line, model, MDN, factory-file hardware
// version, hidden version, serial number and final line. Only the final line has no line feed; its
// length counts the whole line, ",OK\r\n" included.
Lines composed_lines(const LogValues& v, const std::string& line) {
    Lines lines;
    if (v.maker_model)
        lines.push_back(std::string("[ro.product.model]") + v.maker_model + " has 'KORVANE'string");
    lines.push_back("[ro.product.model]: [" + v.model + "]\n");
    if (v.mdn)
        lines.push_back(std::string("[MDNvalue for not KOR models]: [") + v.mdn + "]\n");
    if (v.hw_file)
        lines.push_back(std::string("[ril.hw_ver]: [") + v.hw_file + "]\n");
    lines.push_back("[HIDDENver]: [NONE]\n");
    lines.push_back("[ril.serialnumber]: [" + v.serial + "]\n");
    lines.push_back("Final Value is " + line + ", Final Value length is " +
                    std::to_string(line.size()));
    return lines;
}

struct SvcCase {
    const char* name;
    void (*change)(SvcSources&);
    // Overlaid on EVERY_SLOT in check, so a row lists only what its change affects.
    std::map<SvcSlot, std::string> changed;  // the slots that differ from EVERY_SLOT ("NONE" too)
    LogValues log;
};

// Starts from every_source, applies the row's change, and compares both the reply line, bounded by
// r.length, and every logged line with what the row expects.
void check(const SvcCase& c) {
    SCOPED_TRACE(c.name);
    SvcSources s = every_source();
    c.change(s);
    std::map<SvcSlot, std::string> slots = EVERY_SLOT;
    for (const auto& [slot, value] : c.changed) slots[slot] = value;
    const std::string line = svc_line(slots);
    SvcReply r;
    svc_compose(s, &r);
    EXPECT_EQ(std::string(r.line.data(), static_cast<size_t>(r.length)), line);
    Lines lines;
    // Each logged line is read up to its NUL, so the stored text must be terminated.
    for (int i = 0; i < r.line_count; ++i)
        lines.emplace_back(r.lines[static_cast<size_t>(i)].data());
    EXPECT_EQ(lines, composed_lines(c.log, line));
}

TEST(SvcCompose, EverySourceAndNothing) {
    check({"every_source", [](SvcSources&) {}, {}, {}});
    std::map<SvcSlot, std::string> none;
    for (const auto& [slot, value] : EVERY_SLOT) none[slot] = "NONE";
    // With nothing available, the MDN is still logged as "NONE", because the country code stays 0
    // (outside Korea). No factory-file line appears, because no file was opened.
    check({"nothing_available", nothing, none, {"NONE", nullptr, "NONE", nullptr, "NONE"}});
}

TEST(SvcCompose, ModelAndVersions) {
    // The "KORVANE-" prefix is dropped from the slot ("KORVANE-AB-C123" becomes "AB-C123"), and
    // the word alone leaves an empty slot, not "NONE". The maker line is logged before the model
    // line. PDA and modem versions need at least 6 characters and CSC at least 7. A closed storage
    // card gives "NONE" even though sdcard_version still holds text.
    const SvcCase cases[] = {
        {"maker_prefixed_model",
         [](SvcSources& s) { put(s.model, "KORVANE-AB-C123"); },
         {{SVC_MODEL, "AB-C123"}},
         {"AB-C123", "KORVANE-AB-C123"}},
        {"maker_word_alone",
         [](SvcSources& s) { put(s.model, "KORVANE"); },
         {{SVC_MODEL, ""}},
         {"", "KORVANE"}},
        {"short_versions",
         [](SvcSources& s) {
             put(s.pda_version, "ABCDE");
             put(s.pda_version_again, "ABCDE");
             put(s.modem_version, "ABCDE");
             put(s.csc_version, "ABCDEF");
         },
         {{SVC_PDA_VERSION, "NONE"},
          {SVC_PDA_VERSION_AGAIN, "NONE"},
          {SVC_MODEM_VERSION, "NONE"},
          {SVC_CSC_VERSION, "NONE"}},
         {}},
        {"versions_just_long_enough",
         [](SvcSources& s) {
             put(s.pda_version, "ABCDEF");
             put(s.pda_version_again, "ABCDEF");
             put(s.modem_version, "ABCDEF");
             put(s.csc_version, "ABCDEFG");
         },
         {{SVC_PDA_VERSION, "ABCDEF"},
          {SVC_PDA_VERSION_AGAIN, "ABCDEF"},
          {SVC_MODEM_VERSION, "ABCDEF"},
          {SVC_CSC_VERSION, "ABCDEFG"}},
         {}},
        {"no_storage_card_file",
         [](SvcSources& s) { s.sdcard_opened = 0; },
         {{SVC_SDCARD_VERSION, "NONE"}},
         {}},
    };
    for (const SvcCase& c : cases) check(c);
}

// The factory file, read where the property is missing.
TEST(SvcCompose, HardwareVersion) {
    // Each row sets hw_version to "NONE" so the factory file is consulted. The file is used only
    // when hw_file_opened is set, and its text goes into the slot as stored, including a trailing
    // line feed.
    const SvcCase cases[] = {
        {"hw_version_file",
         [](SvcSources& s) {
             put(s.hw_version, "NONE");
             s.hw_file_opened = 1;
             put(s.hw_file, "R1");
             s.hw_file_count = 2;
         },
         {{SVC_HW_VERSION, "R1"}},
         {.hw_file = "R1"}},
        {"hw_version_file_keeps_its_line_feed",
         [](SvcSources& s) {
             put(s.hw_version, "NONE");
             s.hw_file_opened = 1;
             put(s.hw_file, "R1\n");
             s.hw_file_count = 3;
         },
         {{SVC_HW_VERSION, "R1\n"}},
         {.hw_file = "R1\n"}},
        {"hw_version_file_empty",
         [](SvcSources& s) {
             put(s.hw_version, "NONE");
             // Opened with zero bytes and a zero count: the slot is "NONE", and the file's line is
             // logged as "NONE".
             s.hw_file_opened = 1;
         },
         {{SVC_HW_VERSION, "NONE"}},
         {.hw_file = "NONE"}},
        {"hw_version_file_of_zero_bytes",
         [](SvcSources& s) {
             put(s.hw_version, "NONE");
             s.hw_file_opened = 1;
             // A count of 4 over an empty text still gives "NONE": the result follows the text,
             // not the count.
             s.hw_file_count = 4;
         },
         {{SVC_HW_VERSION, "NONE"}},
         {.hw_file = "NONE"}},
        {"no_hw_version_file",
         [](SvcSources& s) { put(s.hw_version, "NONE"); },
         {{SVC_HW_VERSION, "NONE"}},
         {}},
    };
    for (const SvcCase& c : cases) check(c);
}

TEST(SvcCompose, MarketsSerialNumberAndIdentity) {
    // Sales code 4 blanks the manufacture date and the barcode; the activation date stays.
    const SvcCase cases[] = {
        {"sales_code_4_hides_dates_and_barcode",
         [](SvcSources& s) { s.sales_code = 4; },
         {{SVC_MANUFACTURE_DATE, "NONE"}, {SVC_BARCODE, "NONE"}},
         {}},
        {"serial_number_from_ro_serialno",
         [](SvcSources& s) {
             // An empty serial_number falls back to serial_no.
             put(s.serial_number, "");
             put(s.serial_no, "R58M99");
         },
         {{SVC_SERIAL_NUMBER, "R58M99"}},
         {.serial = "R58M99"}},
        {"kdi_serial_from_ro_serialno",
         [](SvcSources& s) {
             // With sales code 6, serial_no wins even though serial_number still holds "R58M12".
             s.sales_code = 6;
             put(s.serial_no, "KDI0001");
         },
         {{SVC_SERIAL_NUMBER, "KDI0001"}},
         {.serial = "KDI0001"}},
        {"cdma_phone_no_serial_number",
         [](SvcSources& s) {
             // serial_no is also empty here, since every_source never sets it, so no fallback
             // value exists.
             s.cdma = 1;
             put(s.serial_number, "");
         },
         {{SVC_SERIAL_NUMBER, "NONE"}},
         {.serial = "NONE"}},
        {"no_identity",
         [](SvcSources& s) {
             s.device_identity = {};
             s.device_identity_length = 0;
         },
         {{SVC_DEVICE_IDENTITY, "NONE"}},
         {}},
        {"no_mdn",
         [](SvcSources& s) {
             // An empty MDN gives "NONE" in the slot and in its log line.
             s.mdn = {};
             s.mdn_length = 0;
         },
         {{SVC_MDN, "NONE"}},
         {.mdn = "NONE"}},
    };
    for (const SvcCase& c : cases) check(c);
}

// Korea: the MDN in national groups (no line for it) and no identity.
TEST(SvcCompose, KoreanMdnInNationalGroups) {
    struct Case {
        const char* name;
        const char* mdn;
        const char* slot;
    };
    // With country code 1, eleven digits are grouped 3-4-4 and ten digits 3-3-4, and "+82" is
    // replaced by a leading 0. Twelve digits or none give "NONE". The identity slot becomes "NONE"
    // even though every_source supplies one.
    const Case cases[] = {
        {"eleven_digits", "01012345678", "010-1234-5678"},
        {"ten_digits", "0111234567", "011-123-4567"},
        {"international_form", "+821012345678", "010-1234-5678"},
        {"twelve_digits", "010123456789", "NONE"},
        {"no_dlnk", "", "NONE"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SvcSources s = every_source();
        s.country_code = 1;
        put(s.mdn, k.mdn);
        s.mdn_length = static_cast<int>(strlen(k.mdn));
        std::map<SvcSlot, std::string> slots = EVERY_SLOT;
        slots[SVC_MDN] = k.slot;
        slots[SVC_DEVICE_IDENTITY] = "NONE";
        const std::string line = svc_line(slots);
        SvcReply r;
        svc_compose(s, &r);
        EXPECT_EQ(std::string(r.line.data(), static_cast<size_t>(r.length)), line);
        // Four lines: model, hidden version, serial number and final line. There is no MDN line in
        // Korea and no maker or factory-file line, so the hidden version sits at index 1.
        ASSERT_EQ(r.line_count, 4);
        EXPECT_STREQ(r.lines[1].data(), "[HIDDENver]: [NONE]\n");
    }
}

TEST(SvcCompose, LongValuesAreShortenedToFitTheLine) {
    // 22 characters of the line are fixed; 13 slots of "NONE" leave 181
    // for the hardware version.
    SvcSources one_long;
    // Every slot but the hardware version stays "NONE": 255 − 22 − 13 × 4 = 181 characters are
    // left for the 255 'h' bytes.
    nothing(one_long);
    put(one_long.hw_version, "NONE");
    one_long.hw_file_opened = 1;
    put(one_long.hw_file, std::string(255, 'h'));
    one_long.hw_file_count = 255;
    SvcReply r;
    svc_compose(one_long, &r);
    const std::string one_long_line = svc_line({{SVC_HW_VERSION, std::string(181, 'h')}});
    EXPECT_EQ(one_long_line.size(), 255U);
    EXPECT_EQ(std::string(r.line.data(), static_cast<size_t>(r.length)), one_long_line);
    // The hardware version is logged whole, before it is shortened.
    EXPECT_EQ(std::string(r.lines[2].data()), "[ril.hw_ver]: [" + std::string(255, 'h') + "]\n");

    // Ten values of 91 characters and four "NONE": 217 characters for the
    // ten, 21 each.
    SvcSources all_long;
    // 255 − 22 − 4 × 4 = 217, and 217 / 10 = 21 per value. The remaining 7 characters go unused,
    // so this line is 248 long.
    nothing(all_long);
    std::map<SvcSlot, std::string> slots;
    char letter = 'a';
    for (auto [value, slot] : std::initializer_list<std::pair<SvcValue*, SvcSlot>>{
             {&all_long.model, SVC_MODEL},
             {&all_long.hw_version, SVC_HW_VERSION},
             {&all_long.pda_version, SVC_PDA_VERSION},
             {&all_long.pda_version_again, SVC_PDA_VERSION_AGAIN},
             {&all_long.modem_version, SVC_MODEM_VERSION},
             {&all_long.csc_version, SVC_CSC_VERSION},
             {&all_long.activation_date, SVC_ACTIVATION_DATE},
             {&all_long.manufacture_date, SVC_MANUFACTURE_DATE},
             {&all_long.barcode, SVC_BARCODE},
             {&all_long.serial_number, SVC_SERIAL_NUMBER},
         }) {
        put(*value, std::string(91, letter));
        slots[slot] = std::string(21, letter);
        ++letter;
    }
    svc_compose(all_long, &r);
    EXPECT_EQ(std::string(r.line.data(), static_cast<size_t>(r.length)), svc_line(slots));

    // Short values stay whole; only the long one gives way.
    SvcSources mixed = one_long;
    put(mixed.model, "SM-T100");
    put(mixed.activation_date, "2016-01-02");
    svc_compose(mixed, &r);
    EXPECT_EQ(std::string(r.line.data(), static_cast<size_t>(r.length)),
              svc_line({{SVC_MODEL, "SM-T100"},
                        {SVC_ACTIVATION_DATE, "2016-01-02"},
                        {SVC_HW_VERSION, std::string(181 - 3 - 6, 'h')}}));
}

}  // namespace
