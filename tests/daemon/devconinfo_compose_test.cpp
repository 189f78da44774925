// "AT+DEVCONINFO" composed from its sources alone: every field rule, the
// ends of a request and the lock question's state, over tables of source
// records. Each case starts from the full device (every source present, no
// screen lock, the IT-policy answer "False") and changes what it is about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devconinfo.h"

namespace {

// Copies text into a fixed array as a zero-ended string. The array is cleared first so no earlier
// text remains, and at most N-1 bytes are copied so the last byte stays zero; for example, N of 4
// and "ABCDEF" leave "ABC".
template <size_t N>
void put(std::array<char, N>& to, std::string_view text) {
    to.fill(0);
    memcpy(to.data(), text.data(), std::min(text.size(), N - 1));
}

// A PC-sync answer file that opened and held text, count bytes read.
DevconinfoAnswer answer(std::string_view text, int count = -1) {
    // The count is set apart from the copied text, so a case can claim more bytes read than the
    // text holds, as answer("True", 5) does. A negative count stands for the text's own length.
    DevconinfoAnswer a = {};
    a.opened = 1;
    memcpy(a.text.data(), text.data(), std::min(text.size(), a.text.size() - 1));
    a.count = count < 0 ? static_cast<int>(text.size()) : count;
    return a;
}

// A CID text whose maker number is maker, as far as it is read: 18
// characters, then the 12 that the storage number takes.
std::string cid(const char* maker) {
    // Two maker characters plus 16 make the 18, and 12 more make 30 in all, which is the cid_count
    // that full_device gives.
    return std::string(maker) + "0100deadbeef4a4b" + "6789abcdef01";
}

// The device of the end-to-end full reply: sales-code group 3 (XAS).
DevconinfoSources full_device() {
    // Only the fields set here are present; lock_question, screen_locked, user and the lock answer
    // stay zero.
    DevconinfoSources s = {};
    s.sales_code = 3;
    put(s.boot_completed, "1");
    put(s.model, "KORVANE-ZQ-C123");
    put(s.base_model, "TRUE");
    put(s.pda_version, "ABCD.EFGHIJ");
    put(s.modem_version, "KLM.NOPQRS");
    put(s.csc_version, "CSC1");
    put(s.service_state, "0");
    put(s.operator_numeric, "310260");
    put(s.product_code, "SPR");
    put(s.imei, "352099001761481");
    put(s.serial_number, "R58M12");
    s.storage_files_opened = 1;
    put(s.cid, cid("15"));
    // This must equal the length of cid("15"), 2 + 16 + 12; the "short_cid_file" case drops it to
    // 29 to make the text too short.
    s.cid_count = 30;
    put(s.storage_name, "ABCDEF");
    // Matches the six characters of "ABCDEF".
    s.storage_name_count = 6;
    put(s.phone_number, "5551234567");
    s.sd_card = 1;
    // The IT-policy answer "False" is what gives LIMIT(FALSE) in the default Fields.
    s.limit = answer("False");
    return s;
}

// The fields of a full reply, each as sent; the defaults are those of
// full_device().
struct Fields {
    // The defaults follow from full_device. MN keeps the model after the maker word and its dash,
    // "ZQ-C123". In VER, the group-3 short name "C123" is the second dash piece of that remainder.
    std::string mn = "MN(ZQ-C123);";
    std::string base = "BASE(ZQ-N100);";
    std::string ver = "VER(C123USEFGH/C123USEFGH/C123NOPQ/C123NOPQ);";
    std::string hidver = "HIDVER(C123USEFGH/C123USEFGH/C123NOPQ/C123NOPQ);";
    // The operator number "310260" is split into its first three digits, 310 for MCC, and the
    // rest, 260 for MNC.
    std::string network = "MNC(260);MCC(310);";
    // The field holds 14 characters: eleven X's run up to the three-letter code "SPR".
    std::string prd = "PRD(XXXXXXXXXXXSPR);";
    std::string sn = "SN(R58M12);IMEI(352099001761481);";
    // UN is "C", then two characters of the storage name chosen by the CID's maker number ("AB"
    // for maker 15), then the CID's last 12 characters upper-cased.
    std::string un = "UN(CAB6789ABCDEF01);";
    std::string pn = "PN(5551234567);";
    std::string con = "CON(AT,MTP,MTP);";
    std::string lock = "LOCK(NONE);";
    std::string limit = "LIMIT(FALSE);";
    std::string user = "OWNER";
    bool no_service = false;     // the network field after "no service"
    bool no_limit_file = false;  // the limit field after no answer came

    // Builds the body in reply order. LOCK comes before LIMIT here, while the logged lines give
    // LIMIT first. The HVID part is sent but never logged as a field.
    std::string body() const {
        return mn + base + ver + hidver + network + prd + sn + un + pn + con + lock + limit +
               "SDP(RUNTIME);HVID(Data:196609,Cache:262145,System:327681);USER(" + user +
               ")\r\n#OK#\r\n";
    }
};

using Lines = std::vector<std::string>;

// A field as the handler logs it once made.
std::string field_line(const std::string& text) {
    // For example, "MN(ZQ-C123);" is 12 characters, so it logs as
    // "[DEVCONINFO]MN(ZQ-C123);(len:12)\n".
    return "[DEVCONINFO]" + text + "(len:" + std::to_string(text.size()) + ")\n";
}

// The composed lines of a full reply, in order.
Lines reply_lines(const Fields& f) {
    // The boot line carries no length suffix, unlike the field lines.
    Lines lines = {"[ret DEVCONINFO]BOOT_COMPLETE\n"};
    // An empty MN (no usable model) drops its line entirely rather than logging an empty field.
    if (!f.mn.empty())
        lines.push_back(field_line(f.mn));
    for (const std::string* field : {&f.base, &f.ver, &f.hidver})
        lines.push_back(field_line(*field));
    // The "no service" line falls between HIDVER and the network codes, where that step runs.
    if (f.no_service)
        lines.push_back("[DEVCONINFO]no service\n");
    for (const std::string* field : {&f.network, &f.prd, &f.sn, &f.un, &f.pn, &f.con})
        lines.push_back(field_line(*field));
    // This message has no line feed and comes just before the LIMIT line it explains.
    if (f.no_limit_file)
        lines.push_back("Can't open IT Policy file PATH");
    lines.push_back(field_line(f.limit));
    lines.push_back(field_line(f.lock));
    // The logged SDP and USER fields differ from their body text: SDP has no semicolon, and the
    // semicolon leads the USER line instead.
    lines.push_back(field_line("SDP(RUNTIME)"));
    lines.push_back(field_line(";USER(" + f.user + ")"));
    lines.push_back(field_line("\r\n#OK#\r\n"));
    return lines;
}

// Reads the first line_count entries, each up to its zero byte.
Lines lines_of(const DevconinfoReply& r) {
    Lines lines;
    for (int i = 0; i < r.line_count; ++i)
        lines.emplace_back(r.lines[static_cast<size_t>(i)].data());
    return lines;
}

// change edits the full device; expect edits the default Fields to the reply that change should
// give.
struct ReplyCase {
    const char* name;
    void (*change)(DevconinfoSources&);
    void (*expect)(Fields&);
};

// ASSERT_EQ stops a case whose end code is wrong before its body is compared. The body is compared
// over exactly body_length bytes, so bytes past it do not count.
void check_reply(const ReplyCase& c) {
    SCOPED_TRACE(c.name);
    DevconinfoSources s = full_device();
    c.change(s);
    Fields f;
    c.expect(f);
    DevconinfoReply r;
    ASSERT_EQ(devconinfo_compose(s, &r), DEVCONINFO_REPLY);
    EXPECT_EQ(r.end, DEVCONINFO_REPLY);
    EXPECT_EQ(std::string(r.body.data(), static_cast<size_t>(r.body_length)), f.body());
    EXPECT_EQ(lines_of(r), reply_lines(f));
}

// The unchanged device must give exactly the default Fields, both in the body and in the logged
// lines.
TEST(DevconinfoCompose, FullDevice) {
    check_reply({"full_device", [](DevconinfoSources&) {}, [](Fields&) {}});
}

TEST(DevconinfoCompose, ModelAndVersions) {
    const ReplyCase cases[] = {
        {"model_without_maker_word_group_0",
         [](DevconinfoSources& s) {
             // Outside group 3, and with no maker word, the versions take the whole model
             // "ZQ-C123" as their prefix instead of a short name.
             s.sales_code = 0;
             put(s.model, "ZQ-C123");
             put(s.product_code, "XXXXXXXXXXXXXX");  // ril.product_code's default
             put(s.phone_number, "5550000000");
         },
         [](Fields& f) {
             f.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.prd = "PRD(XXXXXXXXXXXXXX);";
             f.pn = "PN(5550000000);";
         }},
        {"no_model_no_mn_and_full_versions", [](DevconinfoSources& s) { put(s.model, ""); },
         [](Fields& f) {
             // An empty model gives no MN line and versions with no prefix at all.
             f.mn = "";
             f.ver = "VER(USEFGH/USEFGH/NOPQ/NOPQ);";
             f.hidver = "HIDVER(USEFGH/USEFGH/NOPQ/NOPQ);";
         }},
        {"maker_word_without_dash_is_no_model",
         [](DevconinfoSources& s) { put(s.model, "KORVANEPHONE"); },
         [](Fields& f) {
             // A model that starts with the maker word but has no dash after it is treated like no
             // model.
             f.mn = "";
             f.ver = "VER(USEFGH/USEFGH/NOPQ/NOPQ);";
             f.hidver = "HIDVER(USEFGH/USEFGH/NOPQ/NOPQ);";
         }},
        {"group_3_short_name_is_the_second_piece_cut_to_9",
         [](DevconinfoSources& s) { put(s.model, "KORVANE--AB--CDEFGHIJKL-M"); },
         [](Fields& f) {
             // The remainder "-AB--CDEFGHIJKL-M" is sent whole as MN. Its dash pieces are "AB",
             // "CDEFGHIJKL" and "M", and the second piece cut to 9 characters gives the prefix
             // "CDEFGHIJK".
             f.mn = "MN(-AB--CDEFGHIJKL-M);";
             f.ver = "VER(CDEFGHIJKUSEFGH/CDEFGHIJKUSEFGH/CDEFGHIJKNOPQ/CDEFGHIJKNOPQ);";
             f.hidver = "HIDVER(CDEFGHIJKUSEFGH/CDEFGHIJKUSEFGH/CDEFGHIJKNOPQ/CDEFGHIJKNOPQ);";
         }},
        {"group_3_model_of_one_piece_no_short_name",
         [](DevconinfoSources& s) { put(s.model, "KORVANE-C123"); },
         [](Fields& f) {
             // With only one piece, "C123", there is no second piece, so the versions carry no
             // prefix while MN still holds "C123".
             f.mn = "MN(C123);";
             f.ver = "VER(USEFGH/USEFGH/NOPQ/NOPQ);";
             f.hidver = "HIDVER(USEFGH/USEFGH/NOPQ/NOPQ);";
         }},
        {"pda_without_dot_full_and_hidden_versions",
         [](DevconinfoSources& s) {
             // With no dot in the PDA version, VER and HIDVER send the full version texts as read.
             // Each length set here must equal its text: 39 and 7.
             put(s.pda_version, "ABCDEFGHIJK");
             put(s.software_version, "ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK");
             s.software_version_length = 39;
             put(s.hidden_version, "HIDDEN1");
             s.hidden_version_length = 7;
         },
         [](Fields& f) {
             f.ver = "VER(ABCDEFGHIJK/CSC1/KLM.NOPQRS/ABCDEFGHIJK);";
             f.hidver = "HIDVER(HIDDEN1);";
         }},
        {"modem_without_dot_full_versions_cut_to_their_fields",
         [](DevconinfoSources& s) {
             // Both 255-character texts are cut so their fields are 89 characters each: "VER("
             // plus 83 plus ");", and "HIDVER(" plus 80 plus ");".
             put(s.modem_version, "KLMNOPQRS");
             put(s.software_version, std::string(255, 'v'));
             s.software_version_length = 255;
             put(s.hidden_version, std::string(255, 'h'));
             s.hidden_version_length = 255;
         },
         [](Fields& f) {
             f.ver = "VER(" + std::string(83, 'v') + ");";
             f.hidver = "HIDVER(" + std::string(80, 'h') + ");";
         }},
        {"base_model_off", [](DevconinfoSources& s) { put(s.base_model, "FALSE"); },
         [](Fields& f) { f.base = "BASE(ZQ-I2000);"; }},
    };
    for (const ReplyCase& c : cases) check_reply(c);
}

TEST(DevconinfoCompose, NetworkCodes) {
    const ReplyCase cases[] = {
        {"no_service_sim_absent",
         [](DevconinfoSources& s) {
             // Service state "1" with the SIM absent gives empty codes and adds the "no service"
             // line.
             put(s.service_state, "1");
             put(s.operator_numeric, "");
             put(s.sim_state, "ABSENT");
         },
         [](Fields& f) {
             f.network = "MNC();MCC();";
             f.no_service = true;
         }},
        {"no_service_sim_ready",
         [](DevconinfoSources& s) {
             // With the SIM ready, the codes come from the SIM's operator number instead: "45008"
             // becomes MCC 450 and MNC 08.
             put(s.service_state, "1");
             put(s.operator_numeric, "");
             put(s.sim_state, "READY");
             put(s.sim_operator_numeric, "45008");
         },
         [](Fields& f) {
             f.network = "MNC(08);MCC(450);";
             f.no_service = true;
         }},
        {"no_service_sim_ready_without_operator",
         [](DevconinfoSources& s) {
             // The network's "310260" from full_device is still set, yet the result is empty: with
             // no service, only the SIM's number is used.
             put(s.service_state, "1");
             put(s.sim_state, "READY");
         },
         [](Fields& f) {
             f.network = "MNC();MCC();";
             f.no_service = true;
         }},
        {"emergency_only_without_operator",
         [](DevconinfoSources& s) {
             // Service state "2" adds no "no service" line; only the empty operator number empties
             // the codes.
             put(s.service_state, "2");
             put(s.operator_numeric, "");
         },
         [](Fields& f) { f.network = "MNC();MCC();"; }},
        {"long_operator_number_cut_to_its_field",
         [](DevconinfoSources& s) { put(s.operator_numeric, "3102601234567"); },
         [](Fields& f) { f.network = "MNC(2601);MCC(310);"; }},
        {"operator_number_of_two", [](DevconinfoSources& s) { put(s.operator_numeric, "31"); },
         [](Fields& f) { f.network = "MNC();MCC(31);"; }},
    };
    for (const ReplyCase& c : cases) check_reply(c);
}

TEST(DevconinfoCompose, ProductCode) {
    const ReplyCase cases[] = {
        {"group_4_not_active",
         [](DevconinfoSources& s) {
             // In groups 4 and 5 a "Not Active" code is replaced by a run of X's and a
             // group-specific three-letter code. As in every group but 3, the versions take
             // "ZQ-C123" as their prefix.
             s.sales_code = 4;
             put(s.product_code, "Not Active");
             put(s.phone_number, "5550000000");
         },
         [](Fields& f) {
             f.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.prd = "PRD(XXXXXXXXXXXCTC);";
             f.pn = "PN(5550000000);";
         }},
        {"group_5_not_active",
         [](DevconinfoSources& s) {
             s.sales_code = 5;
             put(s.product_code, "Not Active");
         },
         [](Fields& f) {
             f.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.prd = "PRD(XXXXXXXXXXXDCM);";
         }},
        {"group_3_not_active", [](DevconinfoSources& s) { put(s.product_code, "Not Active"); },
         [](Fields& f) { f.prd = "PRD(XXXXXXXXXXXXXX);"; }},
        {"korea_ktt",
         [](DevconinfoSources& s) {
             // Country code 1 in group 1 drops the X run: "KTT" is sent as "KTF", and other codes
             // keep their first three characters.
             s.sales_code = 1;
             s.country_code = 1;
             put(s.product_code, "KTT");
             put(s.phone_number, "5550000000");
         },
         [](Fields& f) {
             f.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.prd = "PRD(KTF);";
             f.pn = "PN(5550000000);";
         }},
        {"korea_other_code_its_first_3",
         [](DevconinfoSources& s) {
             s.sales_code = 1;
             s.country_code = 1;
             put(s.product_code, "SKCX");
         },
         [](Fields& f) {
             f.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.prd = "PRD(SKC);";
         }},
        {"long_sales_code_keeps_its_first_14",
         [](DevconinfoSources& s) { put(s.product_code, "ABCDEFGHIJKLMNOPQ"); },
         [](Fields& f) { f.prd = "PRD(ABCDEFGHIJKLMN);"; }},
        {"group_above_99_ends_the_x_run",
         [](DevconinfoSources& s) {
             // A group above 99 still pads to 14 characters with X's, the same as group 3.
             s.sales_code = 101;
             put(s.product_code, "USC");
         },
         [](Fields& f) {
             f.ver = "VER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.hidver = "HIDVER(ZQ-C123EFGH/ZQ-C123EFGH/ZQ-C123NOPQ/ZQ-C123NOPQ);";
             f.prd = "PRD(XXXXXXXXXXXUSC);";
         }},
    };
    for (const ReplyCase& c : cases) check_reply(c);
}

// The SN+IMEI field holds 99 characters: 12 of "SN();IMEI();", the serial
// number and the IMEI.
TEST(DevconinfoCompose, SerialNumberAndIdentities) {
    const ReplyCase cases[] = {
        {"serial_from_ro_serialno_no_imei_no_number",
         [](DevconinfoSources& s) {
             // An empty serial number falls back to serial_no. An empty IMEI or phone number still
             // sends its field, with nothing inside the brackets.
             put(s.serial_number, "");
             put(s.serial_no, "0123ABC");
             put(s.imei, "");
             put(s.phone_number, "");
         },
         [](Fields& f) {
             f.sn = "SN(0123ABC);IMEI();";
             f.pn = "PN();";
         }},
        {"serial_of_87_without_imei_fills_the_field",
         [](DevconinfoSources& s) {
             // 12 + 87 = 99 characters, which fills the field exactly.
             put(s.serial_number, std::string(87, 'S'));
             put(s.imei, "");
         },
         [](Fields& f) { f.sn = "SN(" + std::string(87, 'S') + ");IMEI();"; }},
        {"serial_of_88_without_imei_is_cut_to_87",
         [](DevconinfoSources& s) {
             put(s.serial_number, std::string(88, 'S'));
             put(s.imei, "");
         },
         [](Fields& f) { f.sn = "SN(" + std::string(87, 'S') + ");IMEI();"; }},
        {"serial_of_72_with_imei_fills_the_field",
         [](DevconinfoSources& s) { put(s.serial_number, std::string(72, 'S')); },
         [](Fields& f) { f.sn = "SN(" + std::string(72, 'S') + ");IMEI(352099001761481);"; }},
        {"serial_of_73_with_imei_is_cut_to_72",
         [](DevconinfoSources& s) { put(s.serial_number, std::string(73, 'S')); },
         [](Fields& f) { f.sn = "SN(" + std::string(72, 'S') + ");IMEI(352099001761481);"; }},
        {"serial_default_blank",
         [](DevconinfoSources& s) {
             // A serial_no of one blank is sent as that blank, not treated as empty.
             put(s.serial_number, "");
             put(s.serial_no, " ");
         },
         [](Fields& f) { f.sn = "SN( );IMEI(352099001761481);"; }},
    };
    for (const ReplyCase& c : cases) check_reply(c);
}

TEST(DevconinfoCompose, StorageNumber) {
    const ReplyCase cases[] = {
        {"maker_45_name_characters_3_and_4", [](DevconinfoSources& s) { put(s.cid, cid("45")); },
         [](Fields& f) { f.un = "UN(CDE6789ABCDEF01);"; }},
        {"maker_02_name_characters_3_and_4", [](DevconinfoSources& s) { put(s.cid, cid("02")); },
         [](Fields& f) { f.un = "UN(CDE6789ABCDEF01);"; }},
        {"maker_11_name_characters_1_and_2", [](DevconinfoSources& s) { put(s.cid, cid("11")); },
         [](Fields& f) { f.un = "UN(CBC6789ABCDEF01);"; }},
        {"other_maker_no_name_characters", [](DevconinfoSources& s) { put(s.cid, cid("99")); },
         [](Fields& f) { f.un = "UN(C6789ABCDEF01);"; }},
        {"lower_case_name_upper_cased", [](DevconinfoSources& s) { put(s.storage_name, "abcdef"); },
         [](Fields& f) { f.un = "UN(CAB6789ABCDEF01);"; }},
        {"short_name_file",
         [](DevconinfoSources& s) {
             // Fewer name characters than UN needs empty the whole field rather than sending part
             // of it.
             put(s.storage_name, "ABC");
             s.storage_name_count = 3;
         },
         [](Fields& f) { f.un = "UN();"; }},
        {"short_cid_file", [](DevconinfoSources& s) { s.cid_count = 29; },
         [](Fields& f) { f.un = "UN();"; }},
        {"no_cid_file",
         [](DevconinfoSources& s) {
             // Clears every storage source, as a read step does when the CID file cannot be
             // opened.
             s.storage_files_opened = 0;
             s.cid = {};
             s.cid_count = 0;
             s.storage_name = {};
             s.storage_name_count = 0;
         },
         [](Fields& f) { f.un = "UN();"; }},
    };
    for (const ReplyCase& c : cases) check_reply(c);
}

TEST(DevconinfoCompose, ConnectionLimitAndUser) {
    const ReplyCase cases[] = {
        {"no_sd_card", [](DevconinfoSources& s) { s.sd_card = 0; },
         [](Fields& f) { f.con = "CON(AT,MTP);"; }},
        {"it_policy_limit_true", [](DevconinfoSources& s) { s.limit = answer("True"); },
         [](Fields& f) { f.limit = "LIMIT(TRUE);"; }},
        {"secondary_user", [](DevconinfoSources& s) { s.user = 10; },
         [](Fields& f) { f.user = "GUEST"; }},
        {"user_query_failed", [](DevconinfoSources& s) { s.user = -1; },
         [](Fields& f) { f.user = "GUEST"; }},
    };
    for (const ReplyCase& c : cases) check_reply(c);
}

// The lock and IT-policy answers: the reply, or the early "BUSY" after the
// last field made, and the lock question's state after the request (it
// starts as the case gives it).
TEST(DevconinfoCompose, LockAnswersAndTheOutstandingQuestion) {
    struct Case {
        const char* name;
        int question;  // as the request found it
        DevconinfoAnswer limit;
        int screen_locked;
        DevconinfoAnswer lock;
        int question_after;
        Fields fields;     // of the reply, or of the lines up to the "BUSY"
        const char* busy;  // the last field made before the early "BUSY"; null: the reply
    };
    // Not opened and zero bytes read stand for an answer file that never opened.
    const DevconinfoAnswer none = {};  // the file never opened
    // 100 bytes, "True" then 96 zero bytes. answer() copies 99 of them and the count says 100, so
    // the zeros count as part of the answer.
    const std::string true_padded_100 = std::string("True") + std::string(96, '\0');
    // The field line that the early "BUSY" follows: after CON when the IT-policy answer fails, and
    // after LIMIT when the lock answer fails.
    const char* after_con = "CON(AT,MTP,MTP);";
    const char* after_limit = "LIMIT(FALSE);";
    Fields locked;
    locked.lock = "LOCK(DEVICE);";
    Fields no_limit_answer;
    no_limit_answer.no_limit_file = true;
    Fields limit_true_locked = locked;
    limit_true_locked.limit = "LIMIT(TRUE);";
    // Only the exact texts "True" and "False", with their own byte counts, answer a question.
    // "True\n", extra zero bytes, or a missing file leave the lock question set to 1 and end
    // early. "Invalid" clears the flag but still ends early. A missing IT-policy file with an
    // unlocked screen counts as FALSE and adds the "Can't open" line.
    const Case cases[] = {
        {"true", 0, answer("False"), 1, answer("True"), 0, locked, nullptr},
        {"false", 0, answer("False"), 1, answer("False"), 0, {}, nullptr},
        {"true_with_line_feed_sets_the_flag",
         0,
         answer("False"),
         1,
         answer("True\n"),
         1,
         {},
         after_limit},
        {"flag_set_true_clears_it", 1, answer("False"), 1, answer("True"), 0, locked, nullptr},
        {"flag_set_false_clears_it", 1, answer("False"), 1, answer("False"), 0, {}, nullptr},
        {"invalid_clears_the_flag", 1, answer("False"), 1, answer("Invalid"), 0, {}, after_limit},
        // 100 bytes or more: 99 read and the buffer's size counted.
        {"hundred_bytes_match_nothing",
         0,
         answer("False"),
         1,
         answer(std::string(99, 'T'), 100),
         1,
         {},
         after_limit},
        // Zero bytes after the answer are part of the file: no answer at all.
        {"true_padded_with_zero_bytes_to_a_hundred",
         0,
         answer("False"),
         1,
         answer(true_padded_100, 100),
         1,
         {},
         after_limit},
        {"true_and_one_zero_byte", 1, answer("False"), 1, answer("True", 5), 1, {}, after_limit},
        {"no_lock_answer_sets_the_flag", 0, answer("False"), 1, none, 1, {}, after_limit},
        {"no_answers", 0, none, 1, none, 1, no_limit_answer, after_limit},
        {"no_limit_answer_is_false", 0, none, 0, none, 0, no_limit_answer, nullptr},
        {"limit_invalid", 1, answer("Invalid"), 1, answer("True"), 0, {}, after_con},
        {"limit_other_text_sets_the_flag",
         0,
         answer("True\n"),
         1,
         answer("True"),
         1,
         {},
         after_con},
        {"limit_true_padded_with_zero_bytes",
         0,
         answer(true_padded_100, 100),
         1,
         answer("True"),
         1,
         {},
         after_con},
        {"limit_true_and_one_zero_byte", 0, answer("True", 5), 1, answer("True"), 1, {}, after_con},
        {"limit_true_flag_kept_until_the_lock_answer", 1, answer("True"), 1, answer("True"), 0,
         limit_true_locked, nullptr},
        // An unlocked screen (no key file, or empty ones) clears the flag.
        {"not_locked_clears_the_flag", 1, answer("False"), 0, answer("True\n"), 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevconinfoSources s = full_device();
        // Each case keeps the full device except the flag as found, the two answers and the screen
        // state.
        s.lock_question = c.question;
        s.limit = c.limit;
        s.screen_locked = c.screen_locked;
        s.lock = c.lock;
        DevconinfoReply r;
        const int end = devconinfo_compose(s, &r);
        EXPECT_EQ(r.lock_question, c.question_after);
        // For an early end, the expected lines are this full list up to and including the named
        // field line. For the "no_answers" case that includes the "Can't open" line before LIMIT.
        const Lines made = reply_lines(c.fields);
        if (!c.busy) {
            EXPECT_EQ(end, DEVCONINFO_REPLY);
            EXPECT_EQ(std::string(r.body.data(), static_cast<size_t>(r.body_length)),
                      c.fields.body());
            EXPECT_EQ(lines_of(r), made);
            continue;
        }
        EXPECT_EQ(end, DEVCONINFO_EARLY_BUSY);
        // An early "BUSY" sends no body at all.
        EXPECT_EQ(r.body_length, 0);
        auto last = std::find(made.begin(), made.end(), field_line(c.busy));
        // ASSERT_NE guards last + 1 below against running past the end of the list.
        ASSERT_NE(last, made.end());
        EXPECT_EQ(lines_of(r), Lines(made.begin(), last + 1));
    }
}

// Where a request ends before its reply: the lines composed up to there.
TEST(DevconinfoCompose, EndsBeforeTheReply) {
    struct Case {
        const char* name;
        void (*change)(DevconinfoSources&);
        int end;
        int question_after;  // it was 1
        Lines lines;
    };
    const Fields f;
    // The lines made before the versions, where a missing modem or CSC version ends the request.
    const Lines to_base = {"[ret DEVCONINFO]BOOT_COMPLETE\n", field_line(f.mn), field_line(f.base)};
    Lines to_phone = to_base;
    // Every field before CON, which is where a missing mounts file ends the request.
    for (const std::string* field : {&f.ver, &f.hidver, &f.network, &f.prd, &f.sn, &f.un, &f.pn})
        to_phone.push_back(field_line(*field));
    // A boot flag of empty or "0" ends before the BOOT_COMPLETE line and logs only "boot not
    // completed". The version failures end after BASE, each with its own code, and a mounts
    // failure ends after PN.
    const Case cases[] = {
        {"boot_not_completed",
         [](DevconinfoSources& s) { put(s.boot_completed, ""); },
         DEVCONINFO_EARLY_BUSY,
         1,
         {"boot not completed"}},
        {"boot_completed_0",
         [](DevconinfoSources& s) { put(s.boot_completed, "0"); },
         DEVCONINFO_EARLY_BUSY,
         1,
         {"boot not completed"}},
        {"no_modem_version", [](DevconinfoSources& s) { put(s.modem_version, ""); },
         DEVCONINFO_LATE_BUSY, 1, to_base},
        {"no_csc_version", [](DevconinfoSources& s) { put(s.csc_version, ""); },
         DEVCONINFO_LATE_BUSY_CSC, 1, to_base},
        {"no_proc_mounts", [](DevconinfoSources& s) { s.sd_card = -1; }, DEVCONINFO_NO_BODY, 1,
         to_phone},
        // Only long values make a body of 600 bytes or more: the late "BUSY",
        // after every field but the end.
        {"body_of_600_bytes",
         [](DevconinfoSources& s) {
             // Group 0 with no maker word sends the whole model, so MN is 99 characters. With VER
             // 89, HIDVER 89, PRD 99, SN 99, PN 37 and the fixed fields, the body reaches 673
             // bytes before the end.
             put(s.model, std::string(94, 'M'));
             s.sales_code = 0;
             put(s.pda_version, "ABCDEFGHIJK");
             put(s.software_version, std::string(83, 'v'));
             s.software_version_length = 83;
             put(s.hidden_version, std::string(80, 'h'));
             s.hidden_version_length = 80;
             put(s.product_code, std::string(93, 'P'));
             put(s.serial_number, std::string(72, 'S'));
             put(s.phone_number, std::string(32, '5'));
         },
         DEVCONINFO_LATE_BUSY,
         0,  // the unlocked screen cleared it
         {"[ret DEVCONINFO]BOOT_COMPLETE\n", field_line("MN(" + std::string(94, 'M') + ");"),
          field_line("BASE(ZQ-N100);"), field_line("VER(" + std::string(83, 'v') + ");"),
          field_line("HIDVER(" + std::string(80, 'h') + ");"), field_line(f.network),
          field_line("PRD(" + std::string(93, 'P') + ");"),
          field_line("SN(" + std::string(72, 'S') + ");IMEI(352099001761481);"), field_line(f.un),
          field_line("PN(" + std::string(32, '5') + ");"), field_line(f.con), field_line(f.limit),
          field_line(f.lock), field_line("SDP(RUNTIME)"), field_line(";USER(OWNER)")}},
    };
    // Every end here leaves body_length 0, and each case starts with the lock question set to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevconinfoSources s = full_device();
        s.lock_question = 1;
        c.change(s);
        DevconinfoReply r;
        EXPECT_EQ(devconinfo_compose(s, &r), c.end);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.lock_question, c.question_after);
        EXPECT_EQ(r.body_length, 0);
        EXPECT_EQ(lines_of(r), c.lines);
    }
}

}  // namespace
