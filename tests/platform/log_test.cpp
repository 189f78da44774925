// Log lines as a test reads them from the sink file: one line per message,
// the text as the caller passed it, its own line feeds visible.
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_records.h"

namespace {

class LogTest : public ::testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/logXXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = pattern;
        setenv("ANDROID_LOG_FILE", path_.c_str(), 1);
        char pid[16];
        snprintf(pid, sizeof(pid), "%5d", static_cast<int>(getpid()));
        pid_ = pid;
    }
    void TearDown() override {
        unsetenv("ANDROID_LOG_FILE");
        unlink(path_.c_str());
    }
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void clear() const { std::ofstream(path_, std::ios::trunc); }

    std::string path_;
    std::string pid_;  // as the line shows it
};

TEST_F(LogTest, OneLinePerMessageWithTheTextsOwnBytesVisible) {
    struct Case {
        const char* name;
        int prio;
        const char* tag;
        std::string text;  // passed as "%s"
        std::string line;  // after "P/tag(pid): ", before the log's own line feed
    };
    const Case cases[] = {
        {"final_line_feed", ANDROID_LOG_DEBUG, "tramix", "Main entered\n", "Main entered\\n"},
        {"no_line_feed", ANDROID_LOG_ERROR, "Ovrel", "Data is too large", "Data is too large"},
        {"two_line_feeds", ANDROID_LOG_DEBUG, "tramix", "a\n\n", "a\\n\\n"},
        {"only_a_line_feed", ANDROID_LOG_DEBUG, "tramix", "\n", "\\n"},
        {"empty", ANDROID_LOG_DEBUG, "tramix", "", ""},
        {"inner_line_feed", ANDROID_LOG_DEBUG, "tramix", "(Filesystem Size\n) len is :16 \n",
         "(Filesystem Size\\n) len is :16 \\n"},
        {"carriage_return_and_tab", ANDROID_LOG_ERROR, "tramix", "message:AT+GMM\r\n to\tdefault\n",
         "message:AT+GMM\\r\\n to\\tdefault\\n"},
        // A backslash and the letter n, as "\\n" in a C format, stays apart
        // from a line feed.
        {"backslash_n", ANDROID_LOG_DEBUG, "tramix", "Last character is \\n : 4 \n",
         "Last character is \\\\n : 4 \\n"},
        {"other_control_bytes", ANDROID_LOG_INFO, "OvrelOEM", "\x01\x1b[0m\x7f",
         "\\x01\\x1b[0m\\x7f"},
        {"high_bytes_as_they_are", ANDROID_LOG_INFO, "OvrelOEM", "\xc3\xa9\xc0\x80x",
         "\xc3\xa9\xc0\x80x"},
        {"no_tag", ANDROID_LOG_DEBUG, nullptr, "getCurrentUserInfo", "getCurrentUserInfo"},
        {"verbose", ANDROID_LOG_VERBOSE, "QuarnCaptureImage", "Update failed", "Update failed"},
        {"warn", ANDROID_LOG_WARN, "t", "w", "w"},
        {"fatal", ANDROID_LOG_FATAL, "t", "f", "f"},
        {"unknown_priority", 42, "t", "u", "u"},
        // A message is formatted into 1024 bytes, as on the device.
        {"long_text_cut", ANDROID_LOG_VERBOSE, "QuarnCaptureImage", std::string(2000, 'z'),
         std::string(1023, 'z')},
        {"long_text_of_line_feeds_cut", ANDROID_LOG_DEBUG, "tramix", std::string(1500, '\n'),
         [] {
             std::string s;
             for (int i = 0; i < 1023; ++i) s += "\\n";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        __android_log_print(c.prio, c.tag, "%s", c.text.c_str());
        const char* letters = "??VDIWEFS";
        char letter = c.prio >= 0 && c.prio <= ANDROID_LOG_SILENT ? letters[c.prio] : '?';
        std::string expected = std::string(1, letter) + "/" + (c.tag ? c.tag : "") + "(" + pid_ +
                               "): " + c.line + "\n";
        EXPECT_EQ(text(), expected);
    }
}

TEST_F(LogTest, FormatsAndKeepsErrno) {
    errno = 42;
    __android_log_print(ANDROID_LOG_DEBUG, "tramix", "find at-command index:%d\n", 35);
    EXPECT_EQ(errno, 42) << "logging must not disturb errno";
    // A %c of a zero byte ends the text there, as on the device.
    __android_log_print(ANDROID_LOG_DEBUG, "tramix", "dr_process_wProtect[0] : %c\n", 0);
    EXPECT_EQ(text(), "D/tramix(" + pid_ + "): find at-command index:35\\n\n" + "D/tramix(" + pid_ +
                          "): dr_process_wProtect[0] : \n");
}

TEST_F(LogTest, EveryTextReadsBackExactly) {
    // Every byte value in every position that matters: first, inner, last.
    std::vector<std::string> texts;
    for (int b = 1; b < 256; ++b) {
        std::string c(1, static_cast<char>(b));
        texts.push_back(c);
        texts.push_back("x" + c + "y");
        texts.push_back("xy" + c);
    }
    texts.push_back("\\x41\\n\\");  // escapes as plain text
    for (const std::string& t : texts)
        __android_log_print(ANDROID_LOG_ERROR, "tag", "%s", t.c_str());
    std::vector<LogRecord> records = parse_log_records(text());
    ASSERT_EQ(records.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].level, 'E');
        EXPECT_EQ(records[i].tag, "tag");
        EXPECT_EQ(records[i].pid, static_cast<int>(getpid()));
        EXPECT_EQ(records[i].text, texts[i]);
    }
}

}  // namespace
