// The two version texts side by side, with their log lines, over sources
// that "AT+DEVCONINFO" (the hidden version's only caller) never lets through:
// it stops with "BUSY" before a version is composed while the phone or CSC
// version is missing. The handlers read absolute device paths, so they run
// in a child chrooted into a laid-out device root.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "daemon_log.h"
#include "device_root.h"
#include "handlers.h"
#include "log_records.h"
#include "version.h"

namespace {

struct Line {
    char level;
    std::string text;
    bool operator==(const Line&) const = default;
};
void PrintTo(const Line& line, std::ostream* os) {
    *os << line.level << " \"";
    for (char c : line.text) *os << (c == '\n' ? std::string("<LF>") : std::string(1, c));
    *os << "\"";
}

struct VersionLogCase {
    const char* name;
    bool hidden;  // the hidden version, else the software version
    std::string properties;
    std::optional<std::string> contents;
    std::optional<std::string> hidden_file;
    std::string text;
    std::vector<Line> log;
};

// Lays out a device root and runs the handler inside it; its text and log lines.
void run_version(const VersionLogCase& c, std::string& text, std::vector<Line>& log) {
    DeviceRoot root;
    root.write("/props", c.properties);
    root.write("/log", "");
    if (c.contents)
        root.write("/system/CONTENTS_ZYL.txt", *c.contents);
    if (c.hidden_file)
        root.write("/system/.configure.txt", *c.hidden_file);

    text = root.run([&c](int fd) {
        setenv("ANDROID_PROPERTY_FILE", "/props", 1);
        setenv("ANDROID_LOG_FILE", "/log", 1);
        debug_level = 1;
        char buffer[256] = {};
        int n = c.hidden ? dr_process_hidden_version(buffer, 0) : dr_process_swver(buffer, 0);
        if (write(fd, buffer, static_cast<size_t>(n)) != n)
            _exit(98);
    });

    std::ifstream in(root.root() + "/log", std::ios::binary);
    std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    log.clear();
    for (const LogRecord& r : parse_log_records(lines)) {
        EXPECT_EQ(r.tag, "tramix") << r.text;
        log.push_back({r.level, r.text});
    }
}

TEST(VersionLog, BothVersionsWithTheirLinesWhereTheyDiffer) {
    const std::string pda = "[ro.build.PDA]: [ABCDEFGHIJK]\n";
    const std::string phone = "[ril.sw_ver]: [MODEM1]\n";
    const std::vector<Line> nothing_read = {{'D', "[ro.build.PDA]: []\n"},
                                            {'D', "[ril.sw_ver]: []\n"},
                                            {'D', "[ril.official_cscver]: []\n"},
                                            {'D', "read version from csc [0]\n"},
                                            {'D', "read version from csc []\n"}};
    const std::vector<Line> pda_phone_contents = {
        {'D', pda},
        {'D', phone},
        {'D', "Both Phone and PDA value are present ABCDEFGHIJK/ABCDEFXGHIJK/MODEM1/ABCDEFGHIJK\n"},
        {'D', "[ril.official_cscver]: []\n"},
        {'D', "read version from csc [0]\n"},
        {'D', "read version from csc []\n"},
        {'D', "Opened file /system/CONTENTS_ZYL.txt\n"},
        {'D', "read version from contents [31]\n"},
        {'D', "read version from contents [CONT1]\n"}};
    const std::string both = "ro.build.PDA=ABCDEFGHIJK\nril.sw_ver=MODEM1\n";
    auto with = [](std::vector<Line> lines, std::vector<Line> more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const VersionLogCase cases[] = {
        // Finding nothing is a failure of the software version only.
        {"software_nothing", false, "", std::nullopt, std::nullopt, "///",
         with(nothing_read, {{'E', "Everything is null /// 3 \n"}})},
        {"hidden_nothing", true, "", std::nullopt, std::nullopt, "///",
         with(nothing_read, {{'D', "Everything is null /// 3 \n"}})},
        // Without a CSC version, only the software version adds the "X".
        {"software_no_csc", false, both, "CONT1", std::nullopt,
         "ABCDEFGHIJK/ABCDEFXGHIJKX/MODEM1/CONT1",
         with(pda_phone_contents,
              {{'D', "Everything is present ABCDEFGHIJK/ABCDEFXGHIJKX/MODEM1/CONT1 38"},
               {'D', "Final value to be sent is ABCDEFGHIJK/ABCDEFXGHIJKX/MODEM1/CONT1 38"}})},
        {"hidden_no_csc", true, both, "CONT1", std::nullopt,
         "ABCDEFGHIJK/ABCDEFXGHIJK/MODEM1/CONT1",
         with(pda_phone_contents,
              {{'D', "Everything is present ABCDEFGHIJK/ABCDEFXGHIJK/MODEM1/CONT1 37"},
               {'D', "Final value to be sent is ABCDEFGHIJK/ABCDEFXGHIJK/MODEM1/CONT1 37"}})},
        // The hidden file wins over every source; its line feed is logged
        // before it goes.
        {"hidden_file_with_line_feed",
         true,
         both,
         "CONT1",
         "HIDDEN1\n",
         "HIDDEN1",
         {{'D', "Open Hiddenversion file /system/.configure.txt\n"},
          {'D', "Last character in the HIDDENvalue is HIDDEN1\n\\n"}}},
        {"hidden_file_without_line_feed",
         true,
         "",
         std::nullopt,
         "HIDDEN1\r",
         "HIDDEN1\r",
         {{'D', "Open Hiddenversion file /system/.configure.txt\n"}}},
        {"empty_hidden_file",
         true,
         both,
         std::nullopt,
         "",
         "",
         {{'D', "Open Hiddenversion file /system/.configure.txt\n"}}},
    };
    for (const VersionLogCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::vector<Line> log;
        run_version(c, text, log);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(log, c.log);
    }
}

}  // namespace
