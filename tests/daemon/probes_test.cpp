// The shared probes over tables of files and property values.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "device_root.h"
#include "probes.h"
#include "property_file_fixture.h"

namespace {

// One row of the preferences table: the test name, the file's contents (nullopt means the file is
// never written), and the 0 or 1 the probe must return.
struct PreferencesCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no file
    int result;
};
// gtest calls this overload to print a failing parameter, so a failure shows the row's name
// instead of the struct's raw bytes.
void PrintTo(const PreferencesCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows show the probe looks for the key together with "true" after the first two lines and
// before "</map>": the key on lines one and two, "false", and a key after "</map>" all give 0. In
// the last row the 300 spaces plus the key exceed 255 bytes, so the line is cut; the key and
// "true" still share the second piece, which gives 1.
const PreferencesCase preferences_cases[] = {
    {"no_file", std::nullopt, 0},
    {"empty_file", "", 0},
    {"one_line", "<?xml version='1.0'?>\n", 0},
    {"two_lines_only", "<?xml version='1.0'?>\n<map>\n", 0},
    {"done_on_third_line",
     "<?xml version='1.0'?>\n<map>\n<boolean name=\"csc.key.csc_modem_setting_done\" "
     "value=\"true\" />\n</map>\n",
     1},
    {"done_after_other_keys",
     "<?xml?>\n<map>\n<string name=\"a\">b</string>\n<boolean "
     "name=\"csc.key.csc_modem_setting_done\" "
     "value=\"true\" />\n",
     1},
    {"not_done",
     "<?xml?>\n<map>\n<boolean name=\"csc.key.csc_modem_setting_done\" value=\"false\" "
     "/>\n</map>\n",
     0},
    {"after_map_end",
     "<?xml?>\n<map>\n</map>\n<boolean name=\"csc.key.csc_modem_setting_done\" value=\"true\" />\n",
     0},
    {"key_in_first_two_lines",
     "csc.key.csc_modem_setting_done true\ncsc.key.csc_modem_setting_done true\n</map>\n", 0},
    {"no_map_end_no_key", "<?xml?>\n<map>\n<int name=\"x\" value=\"1\" />\n", 0},
    {"true_and_key_in_one_cut_piece",
     "<?xml?>\n<map>\n" + std::string(300, ' ') + "csc.key.csc_modem_setting_done=true\n", 1},
};

// No fixture state: each case lays out its own DeviceRoot, so no file carries over between rows.
class ModemSettingTest : public ::testing::TestWithParam<PreferencesCase> {};

TEST_P(ModemSettingTest, ReadsThePreferencesFile) {
    DeviceRoot root;
    // The file is written only when the row has contents, so no_file runs the probe with nothing
    // at the path.
    if (GetParam().file)
        root.write(CSC_PREFERENCES_PATH, *GetParam().file);
    EXPECT_EQ(root.run(is_modem_setting_done), GetParam().result);
}

// The generator turns each row's name into the test suffix; this is why the names use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ModemSettingTest, ::testing::ValuesIn(preferences_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModemSettingTest, LinePiecesLongerThan255BytesCountAsLinesOfTheirOwn) {
    // The first "line" is 300 bytes: read as two pieces, so the key on the
    // real second line is the third piece and is found.
    DeviceRoot root;
    // Without the cut, the key would sit on line two, which key_in_first_two_lines shows is
    // skipped.
    root.write(CSC_PREFERENCES_PATH,
               std::string(300, 'a') + "\ncsc.key.csc_modem_setting_done true\n</map>\n");
    EXPECT_EQ(root.run(is_modem_setting_done), 1);
}

// load_file_bytes returns 1 once the file opens and 0 when it does not. The '#' fill shows it
// writes no more than the count (4 of 8 bytes) and adds no terminator.
TEST(LoadFileBytesTest, ReadsAtMostTheCountAndAddsNothing) {
    char path[] = "/tmp/loadXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(load_file_bytes(path, buffer, 4), 1);
    EXPECT_EQ(std::string(buffer, 8), "0123####");
    unlink(path);
    // The path was unlinked just above, so the open fails and the result is 0.
    EXPECT_EQ(load_file_bytes(path, buffer, 4), 0);
    char empty[] = "/tmp/loadXXXXXX";
    fd = mkstemp(empty);
    close(fd);
    EXPECT_EQ(load_file_bytes(empty, buffer, 4), 1) << "an empty file opens";
    unlink(empty);
}

TEST(TextProbesTest, LettersAndDigits) {
    struct Case {
        const char* text;
        int alpha;
        int digit;
    };
    // The empty string counts as all letters and all digits at once (1, 1). Only ASCII letters and
    // digits qualify: the bytes just outside A–Z, a–z and 0–9 ("@[`{", "/:"), the Latin-1 bytes,
    // the space and the sign all give 0.
    const Case cases[] = {
        {"", 1, 1},    {"abcXYZ", 1, 0}, {"0123456789", 0, 1}, {"ab1", 0, 0},
        {"12a", 0, 0}, {"a b", 0, 0},    {"\xE9t\xE9", 0, 0},  {"-1", 0, 0},
        {"Zz", 1, 0},  {"@[`{", 0, 0},   {"/:", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_alpha_string(c.text), c.alpha) << '"' << c.text << '"';
        EXPECT_EQ(is_digit_string(c.text), c.digit) << '"' << c.text << '"';
    }
}

using PropertyProbesTest = PropertyFileTest;

TEST_F(PropertyProbesTest, FactoryBinary) {
    struct Case {
        const char* file;
        int result;
    };
    // The match is case-sensitive and "factory_mode" counts, while "Factory", the shorter "fact",
    // an empty value and a missing property all give 0.
    const Case cases[] = {
        {"ro.factory.factory_binary=factory\n", 1}, {"ro.factory.factory_binary=factory_mode\n", 1},
        {"ro.factory.factory_binary=Factory\n", 0}, {"ro.factory.factory_binary=fact\n", 0},
        {"ro.factory.factory_binary=\n", 0},        {"", 0},
    };
    for (const Case& c : cases) {
        // set_properties replaces the whole property file for each row, so no value is left over
        // from the row before.
        set_properties(c.file);
        EXPECT_EQ(is_factory_binary(), c.result) << c.file;
    }
}

// The result is 1 both when the property reads "0" and when it is absent.
TEST_F(PropertyProbesTest, AtdStatusIsAlwaysOne) {
    set_properties("ril.atd_status=0\n");
    EXPECT_EQ(get_atd_status(), 1);
    set_properties("");
    EXPECT_EQ(get_atd_status(), 1);
}

}  // namespace
