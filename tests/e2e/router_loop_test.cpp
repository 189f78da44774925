// The real daemon's main loop: how each chunk from the router is handled,
// with the exact bytes of every send, and the router connection's life.
#include <chrono>
#include <thread>

#include "daemon_fixture.h"

namespace {

struct ChunkCase {
    const char* name;
    std::string chunk;
    std::vector<std::string> sends;  // empty: no answer at all
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.name;
}

std::string padded(std::string head, size_t total, char fill = 'x') {
    head.resize(total, fill);
    return head;
}

const ChunkCase chunk_cases[] = {
    {"one_byte", "A", {"NA"}},
    {"cr_lf", "\r\n", {"NA"}},
    {"two_bytes_ending_in_cr", "Z\r", {"NA"}},
    {"two_bytes_other", "AT", {"NA"}},
    {"unknown_command", "AT+NOPE\r", {"NA"}},
    {"near_miss_argument", "AT+SVCIFPGM=1,3\r", {"NA"}},
    {"factory_reset_without_cr", "AT+FACTORST=0,0", {"NA"}},
    {"marker_81_00_03", std::string("\x81\x00\x03", 3), {}},
    {"marker_81_00_03_with_tail", std::string("\x81\x00\x03junk", 7), {}},
    {"forwarded_without_application", "AT+CTSA\r", {}},
    {"forwarded_lower_case", "at+ctsa=1\r", {}},
    {"forwarded_ending_in_etx", "AT+CTSA\x03", {}},
    {"forwarded_of_4095_bytes", padded("AT+CTSA=", 4095), {}},
    {"forwarded_of_4096_bytes", padded("AT+CSS", 4096), {}},
    // Internal rows on an empty device: "AT+CIMI" answers with its bare
    // prefix; a handler refusing a reply that would not fit answers as
    // unsupported.
    {"internal_answered", "AT+CIMI\r", {"AT+CIMI\r\r\n+CIMI:", "\r\nOK\r\n"}},
    {"internal_lower_case", "at+cimi\r", {"at+cimi\r\r\n+CIMI:", "\r\nOK\r\n"}},
    // "AT+SWVER" gets its 10-byte prefix, then its 3 bytes "///" no longer fit.
    {"internal_prefix_overwritten",
     padded("AT+SWVER", 4084),
     {padded("AT+SWVER", 4084) + "\r\nERROR\r\n"}},
    {"internal_after_cr_lf", "\r\nAT+GMM\r", {"\r\nAT+GMM\r\r\nERROR\r\n"}},
    // A NUL inside: the echo is every received byte, then the prefix.
    {"internal_prefix_after_nul",
     std::string("AT+SWVER\0x\r", 11),
     {std::string("AT+SWVER\0x\r\r\n+SWVER: ///", 24), "\r\nOK\r\n"}},
    {"internal_nul_without_prefix",
     std::string("AT+GMM\0\r", 8),
     {std::string("AT+GMM\0\r\r\nXX-XXXXX\r\n", 20), "\r\nOK\r\n"}},
    {"internal_filling_the_buffer",
     padded("AT+SWVER", 4087),
     {padded("AT+SWVER", 4087) + "\r\nERROR\r\n"}},
    {"internal_too_long_for_the_echo", padded("AT+SWVER", 4088), {"\r\nERROR\r\n"}},
    {"internal_of_4096_bytes", padded("AT+CIMI", 4096), {"\r\nERROR\r\n"}},
};

class ChunkTest : public DaemonTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkTest, AnswersWithExactSends) {
    const ChunkCase& c = GetParam();
    start_connected();
    if (c.sends.empty()) {
        expect_no_answer(c.chunk);
        return;
    }
    std::vector<std::string> sends = exchange(c.chunk, c.sends.size());
    ASSERT_EQ(sends.size(), c.sends.size());
    for (size_t i = 0; i < sends.size(); ++i)
        EXPECT_EQ(visible(sends[i]), visible(c.sends[i])) << "send " << i;
    // Nothing more follows: the next chunk is answered on its own.
    EXPECT_EQ(exchange("Z", 1), std::vector<std::string>{"NA"});
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkTest, ::testing::ValuesIn(chunk_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DaemonTest, DroppedForwardsAreLogged) {
    logging_on();
    start_connected();
    expect_no_answer("AT+CTSA\x03");
    expect_no_answer(padded("AT+CTSA=", 4095));
    EXPECT_TRUE(has_logged({'D', "Path set is DATA_PATH_DR_DEVICE_MANAGER\n"}));
    EXPECT_TRUE(log_contains("E/tramix(")) << sandbox.log_text();
    EXPECT_TRUE(has_logged({'E', "End of Text received. Resetting command buffer\n"}));
    EXPECT_TRUE(has_logged({'E', "Strange AT sequence!!! Resetting command buffer\n"}));
}

TEST_F(DaemonTest, ChunkAfterALongerOneCarriesNothingOver) {
    start_connected();
    EXPECT_EQ(exchange("AT+NOT-A-COMMAND-AT-ALL-BUT-LONG\r", 1), std::vector<std::string>{"NA"});
    // Without an identity file "AT+GSN" answers with its echo alone.
    std::vector<std::string> sends = exchange("AT+GSN\r", 2);
    ASSERT_EQ(sends.size(), 2U);
    EXPECT_EQ(visible(sends[0]), visible("AT+GSN\r"));
    EXPECT_EQ(visible(sends[1]), visible("\r\nOK\r\n"));
}

TEST_F(DaemonTest, ReconnectsWithANewSocketWhenTheRouterCloses) {
    logging_on();
    start_connected();
    ASSERT_EQ(exchange("A", 1), std::vector<std::string>{"NA"});
    for (int round = 0; round < 3; ++round) {
        router.close_client();
        ASSERT_TRUE(router.accept_client(5000)) << "no reconnect in round " << round;
        EXPECT_EQ(exchange("AT+NOPE\r", 1), std::vector<std::string>{"NA"});
    }
    EXPECT_TRUE(log_contains("E/tramix(")) << sandbox.log_text();
    EXPECT_TRUE(has_logged({'E', "close DR connection\n"}));
}

TEST_F(DaemonTest, WaitsForARouterThatAppearsLater) {
    logging_on();
    ASSERT_GT(start_daemon(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(start_router());
    ASSERT_TRUE(router.accept_client(5000));
    EXPECT_EQ(exchange("AT+NOPE\r", 1), std::vector<std::string>{"NA"});
    EXPECT_TRUE(has_logged({'E', "connect error:2\n"})) << sandbox.log_text();
}

TEST_F(DaemonTest, ConnectsAgainWhenTheRouterGoesAwayAndComesBack) {
    start_connected();
    router.stop_listening();
    router.close_client();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(start_router());
    ASSERT_TRUE(router.accept_client(5000));
    EXPECT_EQ(exchange("AT+NOPE\r", 1), std::vector<std::string>{"NA"});
}

}  // namespace
