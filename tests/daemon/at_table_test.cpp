// Lookup of received texts in the command table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "at_table.h"

namespace {

// One row of expectations for find_path: the text passed in, the path and row index it must
// return, and the value the length argument must hold afterwards; rows that match nothing expect
// DATA_PATH_DEFAULT and index -1.
struct LookupCase {
    const char* name;
    std::string text;
    int path;
    int index;
    int length;  // length after the lookup
};

// gtest finds this overload by argument-dependent lookup and prints a failing parameter with it;
// printing only the name keeps the control and high bytes of the text out of the message.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

// The length column is the length of the matched command, and the given length when nothing
// matches. For example, "AT+CIMI\r" (8 bytes) gives 7 because the row stops before the CR.
// "\r\n\r\nAT+CIMI\r" (12 bytes) also gives 7, because each leading CR LF pair is skipped.
// "AT+FACTORST=0,0\r" keeps all 16 bytes because its row ends with the CR, so the same text
// without the CR matches nothing. Prefix rows match longer texts, as "ATZ0" gives 3. "\r\n" alone
// leaves 0.
const LookupCase lookup_cases[] = {
    {"cimi_with_cr", "AT+CIMI\r", DATA_PATH_INTERNAL, 35, 7},
    {"cimi_lower_case", "at+cimi\r", DATA_PATH_INTERNAL, 35, 7},
    {"cimi_mixed_case", "aT+cImI\r", DATA_PATH_INTERNAL, 35, 7},
    {"cimi_after_two_cr_lf", "\r\n\r\nAT+CIMI\r", DATA_PATH_INTERNAL, 35, 7},
    {"svcifpgm_1_1", "AT+SVCIFPGM=1,1\r", DATA_PATH_INTERNAL, 44, 15},
    {"svcifpgm_1_2", "AT+SVCIFPGM=1,2\r", DATA_PATH_DR_DEVICE_MANAGER, 45, 15},
    {"svcifpgm_1_3", "AT+SVCIFPGM=1,3\r", DATA_PATH_DEFAULT, -1, 16},
    {"factory_reset_with_cr", "AT+FACTORST=0,0\r", DATA_PATH_DR_DEVICE_MANAGER, 33, 16},
    {"factory_reset_without_cr", "AT+FACTORST=0,0", DATA_PATH_DEFAULT, -1, 15},
    {"atz_with_digit", "ATZ0", DATA_PATH_INTERNAL, 49, 3},
    {"css_with_letter", "AT+CSSX", DATA_PATH_DR_DEVICE_MANAGER, 2, 6},
    {"css_cut_short", "AT+CS", DATA_PATH_DEFAULT, -1, 5},
    {"first_row", "AT+SYSGAUGE=1,0\r", DATA_PATH_DR_DEVICE_MANAGER, 0, 15},
    {"last_row", "AT+REACTIVE=1,2\r", DATA_PATH_INTERNAL, 53, 12},
    {"gmm_is_not_cgmm", "AT+GMM\r", DATA_PATH_INTERNAL, 37, 6},
    {"cgmm", "AT+CGMM\r", DATA_PATH_INTERNAL, 38, 7},
    {"prefix_row_swver", "AT+SWVER\r", DATA_PATH_INTERNAL, 41, 8},
    {"question_mark_row", "AT+FUS?\r", DATA_PATH_INTERNAL, 48, 7},
    {"fus_without_question_mark", "AT+FUS\r", DATA_PATH_DEFAULT, -1, 7},
    {"two_bytes", "AT", DATA_PATH_DEFAULT, -1, 2},
    {"only_cr_lf", "\r\n", DATA_PATH_DEFAULT, -1, 0},
    {"lone_cr_is_not_skipped", "\rAT+CIMI", DATA_PATH_DEFAULT, -1, 8},
    {"high_bytes_do_not_fold", "\xC1T+CIMI", DATA_PATH_DEFAULT, -1, 7},
};

class FindPathTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindPathTest, MatchesTheRowThatBeginsTheText) {
    const LookupCase& c = GetParam();
    // find_path reads the byte count through this pointer and writes the result length back into
    // it.
    int length = static_cast<int>(c.text.size());
    // Starting at 0 rather than -1 means a no-match case passes only if find_path itself writes
    // -1.
    int index = 0;
    EXPECT_EQ(find_path(c.text.c_str(), &length, &index), c.path);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(length, c.length);
}

// Each instance is named after its case, so every name in the table must be a valid gtest
// identifier of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, FindPathTest, ::testing::ValuesIn(lookup_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each row of at_command_table, fed its own text and length, must come back as that same row.
TEST(FindPathTest, RowsAreFoundByTheirOwnTextAndPath) {
    for (int row = 0; row < AT_COMMAND_COUNT; ++row) {
        const AtCommandEntry& entry = at_command_table[row];
        int length = entry.command_length;
        // -2 is neither a row index nor the -1 of a miss, so a call that leaves the index
        // untouched fails the check.
        int index = -2;
        int path = find_path(entry.command, &length, &index);
        EXPECT_EQ(index, row) << entry.command;
        // Rows 0 through 33 and row 45 go to the device-manager path and every other row to the
        // internal path, matching the table cases above: "first_row" 0 and "factory_reset" 33 on
        // one side, and "svcifpgm_1_1" 44 on the other.
        EXPECT_EQ(path, row <= 33 || row == 45 ? DATA_PATH_DR_DEVICE_MANAGER : DATA_PATH_INTERNAL)
            << entry.command;
    }
}

// Two texts, the byte count passed as n, and the sign the result must have.
struct CompareCase {
    const char* a;
    const char* b;
    int n;
    int sign;  // -1, 0 or 1
};

const CompareCase compare_cases[] = {
    {"AT+CIMI", "at+cimi", 7, 0},
    {"AT+CIMI", "AT+CIMX", 6, 0},  // only n bytes count
    {"AT+CIMA", "AT+CIMB", 7, -1},
    {"at+cimz", "AT+CIMA", 7, 1},  // compared after lowering
    {"\xC9", "\xE9", 1, -1},       // no folding from 128 up
    {"\xE9", "A", 1, 1},           // bytes count as 0 to 255
    {"[", "{", 1, -1},             // only A to Z change
    {"", "", 0, 0},
};

TEST(CompareAtCommandTest, IgnoresLetterCaseOnly) {
    for (const CompareCase& c : compare_cases) {
        int r = compare_at_command(c.a, c.b, c.n);
        // Any return value is folded to -1, 0 or 1, since the table fixes only the sign.
        int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << '"' << c.a << "\" vs \"" << c.b << "\" over " << c.n;
    }
    // The exact value is the difference of the first unequal bytes after lowering: 'z' - 'a' is
    // 25.
    EXPECT_EQ(compare_at_command("at+cimz", "AT+CIMA", 7), 'z' - 'a');
}

TEST(CompareAtCommandTest, NegativeCountNeverMatches) {
    // A negative count returns -1 even for identical texts, so it never reads as a match.
    EXPECT_EQ(compare_at_command("AT", "AT", -1), -1);
}

}  // namespace
