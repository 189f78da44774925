// How bytes typed on the serial line become commands and echo.
#include "serial_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> typed;  // one read of the line each
    std::string echo;
    std::vector<std::string> commands;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

const LineCase line_cases[] = {
    {"command_ends_at_cr", {"AT+GMM\r"}, "AT+GMM\r\n", {"AT+GMM\r"}},
    {"command_over_several_reads", {"AT", "+G", "MM", "\r"}, "AT+GMM\r\n", {"AT+GMM\r"}},
    {"two_commands_in_one_read", {"ATZ\rAT+GMM\r"}, "ATZ\r\nAT+GMM\r\n", {"ATZ\r", "AT+GMM\r"}},
    {"lf_after_cr_is_ignored", {"ATZ\r\nATZ\r\n"}, "ATZ\r\nATZ\r\n", {"ATZ\r", "ATZ\r"}},
    {"lf_after_cr_in_the_next_read", {"ATZ\r", "\nATZ\r"}, "ATZ\r\nATZ\r\n", {"ATZ\r", "ATZ\r"}},
    {"bare_lf_ends_with_cr", {"AT+GMM\n"}, "AT+GMM\r\n", {"AT+GMM\r"}},
    {"two_lfs_end_an_empty_line_too", {"ATZ\n\n"}, "ATZ\r\n\r\n", {"ATZ\r"}},
    {"empty_line_sends_nothing", {"\r", "\r\n"}, "\r\n\r\n", {}},
    {"backspace_and_del_take_back",
     {"AT+GMX\bM", "Q\x7f\r"},
     "AT+GMX\b \bMQ\b \b\r\n",
     {"AT+GMM\r"}},
    {"backspace_on_empty_line_does_nothing",
     {"\b\x7f"
      "ATZ\r"},
     "ATZ\r\n",
     {"ATZ\r"}},
    {"taken_back_to_empty_sends_nothing", {"A\b\r"}, "A\b \b\r\n", {}},
    {"other_bytes_kept_as_typed",
     {std::string("AT\0\x1b\x80\xff\r", 7)},
     std::string("AT\0\x1b\x80\xff\r\n", 8),
     {std::string("AT\0\x1b\x80\xff\r", 7)}},
};

class SerialLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLineTest, EchoesAndCollectsAsAModem) {
    SerialLine line;
    std::string echo;
    std::vector<std::string> commands;
    for (const std::string& read : GetParam().typed)
        serial_line_take(&line, read, &echo, &commands);
    EXPECT_EQ(echo, GetParam().echo);
    EXPECT_EQ(commands, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(Typed, SerialLineTest, ::testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The daemon takes at most 4096 bytes in one receive, CR included: bytes
// typed past that are dropped, not echoed, and the line still ends.
TEST(SerialLineLimitTest, LongLineIsCutToTheLargestReceive) {
    SerialLine line;
    std::string echo;
    std::vector<std::string> commands;
    const std::string typed(SERIAL_COMMAND_MAX + 10, 'x');
    serial_line_take(&line, typed, &echo, &commands);
    serial_line_take(&line, "\b\r", &echo, &commands);
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_EQ(commands[0], std::string(SERIAL_COMMAND_MAX - 2, 'x') + "\r");
    EXPECT_EQ(echo, std::string(SERIAL_COMMAND_MAX - 1, 'x') + "\b \b\r\n");
}

}  // namespace
