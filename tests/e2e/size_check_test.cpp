// "AT+SIZECHECK=": df's output in one line, blanks to ":", lines to ";".
// The sandbox's /system/bin/df is the stand-in: it prints what each case
// scripts in /dev/peers/df.out and exits with the status in
// /dev/peers/df.status.
#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include "daemon_fixture.h"

namespace {

using Sends = std::vector<std::string>;

// The sample output: a header line and one data line.
constexpr char SAMPLE_OUTPUT[] = "Filesystem Size Used\n/data 1.0G 512M\n";
constexpr char SAMPLE_REPLY[] = "Filesystem:Size:Used;/data:1.0G:512M";

// Lines of n characters, the line feed included: a letter repeated, then it.
std::string df_line(char letter, size_t n) {
    return std::string(n - 1, letter) + "\n";
}

struct SizeCheckCase {
    const char* name;
    std::string command;
    std::string output;  // what df prints
    int status;          // df's exit status
    std::string body;    // what follows the echo
};

size_t count_dir(const std::string& path) {
    size_t n = 0;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

class SizeCheckTest : public DaemonTest {
   protected:
    void SetUp() override {
        DaemonTest::SetUp();
        ASSERT_TRUE(sandbox.copy_file(DF_STANDIN_BINARY, DF_DEVICE_PATH, 0755));
    }

    void script_df(const std::string& output, int status) {
        ASSERT_TRUE(sandbox.write_file(DF_OUTPUT_DEVICE_PATH, output));
        ASSERT_TRUE(sandbox.write_file(DF_STATUS_DEVICE_PATH, std::to_string(status) + "\n"));
    }

    // Children of the daemon still around, zombies included (main thread).
    std::string daemon_children() const {
        std::ifstream in("/proc/" + std::to_string(daemon_pid) + "/task/" +
                         std::to_string(daemon_pid) + "/children");
        std::string ids;
        std::getline(in, ids);
        return ids;
    }
};

TEST_F(SizeCheckTest, OutputJoinedIntoOneLine) {
    const std::string long_mount = "/mnt/" + std::string(300, 'm');
    const std::string near_limit = std::string(1998, 'a');
    std::string many;
    std::string many_reply;
    for (int i = 0; i < 30; ++i) many += df_line(static_cast<char>('a' + i % 26), 100);
    // 19 lines of 100 make 1900 characters; the 20th would pass 1999.
    for (int i = 0; i < 19; ++i)
        many_reply += (i > 0 ? ";" : "") + std::string(99, static_cast<char>('a' + i));
    // The same 19 lines, then a last one without a line feed.
    const std::string nineteen = many.substr(0, 1900);
    const std::vector<SizeCheckCase> cases = {
        {"sample", "AT+SIZECHECK=\r", SAMPLE_OUTPUT, 0, SAMPLE_REPLY},
        {"argument_ignored", "AT+SIZECHECK=1\r", SAMPLE_OUTPUT, 0, SAMPLE_REPLY},
        {"lower_case", "at+sizecheck=\r", SAMPLE_OUTPUT, 0, SAMPLE_REPLY},
        {"leading_and_repeated_blanks", "AT+SIZECHECK=\r", "  /system    800M\n/data 1G\n", 0,
         ":/system:800M;/data:1G"},
        {"tab_is_an_ordinary_character", "AT+SIZECHECK=\r", "a\tb  c\n", 0, "a\tb:c"},
        {"empty_line", "AT+SIZECHECK=\r", "a\n\nb\n", 0, "a;;b"},
        // Only a line end becomes ";": the last character stays.
        {"last_line_without_line_feed", "AT+SIZECHECK=\r", "Filesystem Size\n/data 1.0G", 0,
         "Filesystem:Size;/data:1.0G"},
        // A line longer than 255 characters is still one entry.
        {"line_past_255_characters", "AT+SIZECHECK=\r", long_mount + " 1.0G 12K\n/data 2G\n", 0,
         long_mount + ":1.0G:12K;/data:2G"},
        {"lines_past_1999_characters", "AT+SIZECHECK=\r", many, 0, many_reply},
        {"exactly_1999_characters", "AT+SIZECHECK=\r", near_limit + "\nb\n", 0, near_limit},
        // A last line without a line feed that fits (1900 + 98): its ";" fits too.
        {"last_line_without_line_feed_and_its_semicolon_fit", "AT+SIZECHECK=\r",
         nineteen + std::string(97, 'z') + "y", 0, many_reply + ";" + std::string(97, 'z') + "y"},
        // 1900 + 99 fills the text: the ";" takes the last character's place.
        {"last_line_without_line_feed_filling_the_text", "AT+SIZECHECK=\r",
         nineteen + std::string(98, 'z') + "y", 0, many_reply + ";" + std::string(98, 'z')},
        {"last_line_without_line_feed_at_the_limit", "AT+SIZECHECK=\r",
         "a\n" + near_limit.substr(2) + "x", 0, "a;" + near_limit.substr(2)},
        {"last_line_without_line_feed_one_past_the_limit", "AT+SIZECHECK=\r",
         "a\n" + near_limit.substr(1) + "x", 0, "a"},
        {"one_line_of_2000_characters", "AT+SIZECHECK=\r", df_line('z', 2000), 0, ""},
        {"no_output", "AT+SIZECHECK=\r", "", 0, ""},
        {"failure_after_printing", "AT+SIZECHECK=\r", SAMPLE_OUTPUT, 1, SAMPLE_REPLY},
    };
    start_connected();
    for (const SizeCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        script_df(c.output, c.status);
        Sends sends = exchange(c.command, 2);
        ASSERT_EQ(sends.size(), 2U);
        EXPECT_EQ(visible(sends[0]), visible(c.command + c.body));
        EXPECT_EQ(sends[1], "\r\nOK\r\n");
    }
    EXPECT_EQ(daemon_children(), "") << "df was not reaped";
}

// The handler's lines for each line of output, at the end, and where a line
// does not fit.
TEST_F(SizeCheckTest, LogLinesOfEachPath) {
    const std::string tag = "[dr_process_size_check] ";
    const Logged enter = debug(tag + "enter the dr_process_size_check\n");
    // A line read, with the length before it and the text after it.
    auto line = [&tag](const std::string& text, size_t before, const std::string& joined) {
        return LogLines{
            debug(tag + "(" + text + ") len is :" + std::to_string(text.size()) + " \n"),
            debug(tag + "len is :" + std::to_string(before) + " \n"),
            debug(tag + "SIZC2 is :" + joined + " \n")};
    };
    auto end = [&tag](const std::string& reply, const std::string& state) {
        return LogLines{debug(tag + "final value is :" + reply + " \n"),
                        debug(tag + "sizechecklen is :" + std::to_string(reply.size()) + " \n"),
                        debug("shall's state is " + state)};
    };
    const std::string long_line = std::string(1999, 'b') + "\n";
    struct Case {
        const char* name;
        std::string output;
        int status;
        std::string body;
        LogLines log;
    };
    const Case cases[] = {
        {"sample", SAMPLE_OUTPUT, 0, SAMPLE_REPLY,
         LogLines{enter} + line("Filesystem Size Used\n", 0, "Filesystem:Size:Used;") +
             line("/data 1.0G 512M\n", 21, "Filesystem:Size:Used;/data:1.0G:512M;") +
             end(SAMPLE_REPLY, "0")},
        {"last_line_without_line_feed", "a b\nc", 0, "a:b;c",
         LogLines{enter} + line("a b\n", 0, "a:b;") + line("c", 4, "a:b;c;") + end("a:b;c", "0")},
        // A line that does not fit ends the reading; its line is cut by the
        // log at 1023 bytes.
        {"line_that_does_not_fit", "a\n" + long_line + "c\n", 0, "a",
         LogLines{enter} + line("a\n", 0, "a;") +
             debug((tag + "(" + long_line + ") len is :2000 \n").substr(0, 1023)) +
             debug(tag + "l + len >= 2000, break") + end("a", "0")},
        {"no_output", "", 0, "", LogLines{enter} + end("", "0")},
        {"failure_after_printing", "a\n", 1, "a",
         LogLines{enter} + line("a\n", 0, "a;") + end("a", "256")},
    };
    logging_on();
    start_connected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_df(c.output, c.status);
        clear_log();
        EXPECT_EQ(exchange("AT+SIZECHECK=\r", 2),
                  (Sends{"AT+SIZECHECK=\r" + c.body, "\r\nOK\r\n"}));
        EXPECT_EQ(handler_log(), c.log);
    }
}

TEST_F(SizeCheckTest, NoDfGivesOnlyOk) {
    unlink(sandbox.host_path(DF_DEVICE_PATH).c_str());
    logging_on();
    start_connected();
    EXPECT_EQ(exchange("AT+SIZECHECK=\r", 1), Sends{"\r\nOK\r\n"});
    // The shell's "not found" (127) counts as a df that could not be started.
    const std::string tag = "[dr_process_size_check] ";
    EXPECT_EQ(handler_log(),
              (LogLines{debug(tag + "enter the dr_process_size_check\n"),
                        debug(tag + "final value is : \n"), debug(tag + "sizechecklen is :0 \n"),
                        debug("shall's state is 32512"),
                        error(tag + "memory size can not be calculated\n")}));
    // The next command is answered at once: nothing else was sent.
    EXPECT_EQ(exchange("Z", 1), Sends{"NA"});
    EXPECT_EQ(daemon_children(), "");
}

TEST_F(SizeCheckTest, ReplyThatWouldNotFitIsAnError) {
    script_df(std::string(1500, 'a') + "\n", 0);
    start_connected();
    std::string command = "AT+SIZECHECK=" + std::string(3000, '1');
    EXPECT_EQ(exchange(command, 1), Sends{command + "\r\nERROR\r\n"});
}

TEST_F(SizeCheckTest, DescriptorsDoNotGrow) {
    script_df(SAMPLE_OUTPUT, 0);
    start_connected();
    std::string fds = "/proc/" + std::to_string(daemon_pid) + "/fd";
    ASSERT_EQ(exchange("AT+SIZECHECK=\r", 2).size(), 2U);
    size_t fd_count = count_dir(fds);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(exchange("AT+SIZECHECK=\r", 2).size(), 2U);
    EXPECT_EQ(count_dir(fds), fd_count);
}

}  // namespace
