// The real daemon's main loop: how each chunk from the router is handled,
// with the exact bytes of every send, and the router connection's life.
#include <chrono>
#include <thread>

#include "daemon_fixture.h"

namespace {

// One row of the parameterised chunk table. The log covers the main thread's lines for this chunk
// only.
struct ChunkCase {
    const char* name;
    std::string chunk;
    std::vector<std::string> sends;  // empty: no answer at all
    LogLines log;                    // the main thread's lines for the chunk
};

// Lets gtest print a failing parameter by its case name instead of dumping the raw chunk bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.name;
}

// Pads head with fill up to total bytes. A head longer than total would be truncated by resize.
std::string padded(std::string head, size_t total, char fill = 'x') {
    head.resize(total, fill);
    return head;
}

// The log cuts a text at 1023 bytes.
std::string cut(const std::string& text) {
    // The cut applies to the whole line, line feed included, so a long message loses its line feed
    // as well as its tail.
    return text.substr(0, 1023);
}

// Every chunk starts with this line, including chunks that get no answer.
const Logged RECEIVED = debug("[DR->TRAMIX]Received data notification\n");

// A chunk that matches no row: "NA".
LogLines not_defined(const std::string& text) {
    // Such a chunk gets the single two-byte send "NA".
    return {RECEIVED, debug("NOT DEFINE\n"), debug(cut("Message:" + text + "\n"))};
}

// A chunk found in the table (text as far as its first zero byte).
LogLines found(const std::string& text, int row) {
    // Row numbers used in the table: 1 for "AT+CTSA", 2 for "AT+CSS", 35 for "AT+CIMI", 37 for
    // "AT+GMM" and 41 for "AT+SWVER".
    return {RECEIVED, debug(cut("find at-command:" + text + "\n")),
            debug("find at-command index:" + std::to_string(row) + "\n")};
}

// The dispatcher's lines before and after the handler.
LogLines dispatch(const std::string& text, int length, const LogLines& handler, int result,
                  const std::string& after) {
    // The second length is the buffer length after the handler, or -1 when the handler refuses.
    // For example, "AT+CIMI\r" goes from 8 to 16 once the 8-byte "\r\n+CIMI:" is added. The after
    // text is the buffer as then printed.
    return LogLines{debug(cut("Message:" + text + "\n")),
                    debug("processing AT command of length " + std::to_string(length) + " \n"),
                    debug(cut("-------- buffer is =" + text + "\n"))} +
           handler +
           LogLines{debug("processing AT command of length " + std::to_string(result) + " \n"),
                    debug(cut("-------- buffer is =" + after + "\n"))};
}

const Logged FORWARD = debug("Path set is DATA_PATH_DR_DEVICE_MANAGER\n");
const Logged UNSUPPORTED = error("Unsupported Request\n");

// The first forward: the service application's link is launched, then the
// record sent (to no application here).
LogLines first_forward(const std::string& text, int length) {
    // The table passes 7 as the length for both the 8-byte "AT+CTSA\r" and the 10-byte
    // "at+ctsa=1\r". The intent line has no line feed, and the message line is logged twice.
    return {FORWARD,
            debug("connect BCService\n"),
            debug("sock create success\n"),
            debug("dr_drs_launch\n"),
            debug("Send an intent for connecting BCS"),
            debug(std::string("child pid = ") + CHILD_PID + ".\n"),
            debug("sending intent finished.\n"),
            debug("Message:" + text + "\n"),
            debug("Message:" + text + "\n"),
            debug("Sending data to BCS : Len = [" + std::to_string(length) + "]\n"),
            debug("Sending data to DRS socket\n")};
}

// "AT+SWVER" on an empty device.
const LogLines SWVER_NOTHING = {
    debug("[ro.build.PDA]: []\n"),        debug("[ril.sw_ver]: []\n"),
    debug("[ril.official_cscver]: []\n"), debug("read version from csc [0]\n"),
    debug("read version from csc []\n"),  error("Everything is null /// 3 \n")};
// Logged by the "AT+CIMI" handler when that file is absent.
const Logged NO_KMEM = error("Error opening file /data/misc/radio/kmem\n");

// Chunks that match no row get "NA". The 81 00 03 marker and every forwarded row get no send at
// all. A forward ending in ETX, or one of 4095 or more bytes, is dropped with an error.
const ChunkCase chunk_cases[] = {
    {"one_byte", "A", {"NA"}, not_defined("A")},
    {"cr_lf", "\r\n", {"NA"}, not_defined("\r\n")},
    {"two_bytes_ending_in_cr", "Z\r", {"NA"}, not_defined("Z\r")},
    {"two_bytes_other", "AT", {"NA"}, not_defined("AT")},
    {"unknown_command", "AT+NOPE\r", {"NA"}, not_defined("AT+NOPE\r")},
    {"near_miss_argument", "AT+SVCIFPGM=1,3\r", {"NA"}, not_defined("AT+SVCIFPGM=1,3\r")},
    {"factory_reset_without_cr", "AT+FACTORST=0,0", {"NA"}, not_defined("AT+FACTORST=0,0")},
    {"marker_81_00_03", std::string("\x81\x00\x03", 3), {}, {RECEIVED}},
    {"marker_81_00_03_with_tail", std::string("\x81\x00\x03junk", 7), {}, {RECEIVED}},
    {"forwarded_without_application",
     "AT+CTSA\r",
     {},
     found("AT+CTSA\r", 1) + first_forward("AT+CTSA\r", 7)},
    {"forwarded_lower_case",
     "at+ctsa=1\r",
     {},
     found("at+ctsa=1\r", 1) + first_forward("at+ctsa=1\r", 7)},
    {"forwarded_ending_in_etx",
     "AT+CTSA\x03",
     {},
     found("AT+CTSA\x03", 1) + FORWARD + error("End of Text received. Resetting command buffer\n")},
    {"forwarded_of_4095_bytes",
     padded("AT+CTSA=", 4095),
     {},
     found(padded("AT+CTSA=", 4095), 1) + FORWARD +
         error("Strange AT sequence!!! Resetting command buffer\n")},
    {"forwarded_of_4096_bytes",
     padded("AT+CSS", 4096),
     {},
     found(padded("AT+CSS", 4096), 2) + FORWARD +
         error("Strange AT sequence!!! Resetting command buffer\n")},
    // Internal rows on an empty device: "AT+CIMI" answers with its bare
    // prefix; a handler refusing a reply that would not fit answers as
    // unsupported.
    {"internal_answered",
     "AT+CIMI\r",
     {"AT+CIMI\r\r\n+CIMI:", "\r\nOK\r\n"},
     found("AT+CIMI\r", 35) + dispatch("AT+CIMI\r", 8, {NO_KMEM}, 16, "AT+CIMI\r\r\n+CIMI:")},
    {"internal_lower_case",
     "at+cimi\r",
     {"at+cimi\r\r\n+CIMI:", "\r\nOK\r\n"},
     found("at+cimi\r", 35) + dispatch("at+cimi\r", 8, {NO_KMEM}, 16, "at+cimi\r\r\n+CIMI:")},
    // "AT+SWVER" gets its 10-byte prefix, then its 3 bytes "///" no longer fit.
    {"internal_prefix_overwritten",
     padded("AT+SWVER", 4084),
     {padded("AT+SWVER", 4084) + "\r\nERROR\r\n"},
     found(padded("AT+SWVER", 4084), 41) + dispatch(padded("AT+SWVER", 4084), 4084,
                                                    SWVER_NOTHING + UNSUPPORTED, -1,
                                                    padded("AT+SWVER", 4084))},
    {"internal_after_cr_lf",
     "\r\nAT+GMM\r",
     {"\r\nAT+GMM\r\r\nERROR\r\n"},
     LogLines{RECEIVED, debug("tramix-find_path: skip <CR><LF> in prefix string\n"),
              debug("find at-command:AT+GMM\r\n"), debug("find at-command index:37\n")} +
         dispatch("\r\nAT+GMM\r", 9, {UNSUPPORTED}, -1, "\r\nAT+GMM\r\r\nERROR\r\n")},
    // A NUL inside: the echo is every received byte, then the prefix.
    {"internal_prefix_after_nul",
     std::string("AT+SWVER\0x\r", 11),
     {std::string("AT+SWVER\0x\r\r\n+SWVER: ///", 24), "\r\nOK\r\n"},
     found("AT+SWVER", 41) + dispatch("AT+SWVER", 11, SWVER_NOTHING, 24, "AT+SWVER")},
    {"internal_nul_without_prefix",
     std::string("AT+GMM\0\r", 8),
     {std::string("AT+GMM\0\r\r\nXX-XXXXX\r\n", 20), "\r\nOK\r\n"},
     found("AT+GMM", 37) + dispatch("AT+GMM", 8,
                                    {debug("[ro.product.model]: [\r\nXX-XXXXX\r\n]\n"),
                                     debug("dr_process_gmm:len 20 \n")},
                                    20, "AT+GMM")},
    {"internal_filling_the_buffer",
     padded("AT+SWVER", 4087),
     {padded("AT+SWVER", 4087) + "\r\nERROR\r\n"},
     found(padded("AT+SWVER", 4087), 41) +
         dispatch(padded("AT+SWVER", 4087), 4087, {UNSUPPORTED}, -1, padded("AT+SWVER", 4087))},
    {"internal_too_long_for_the_echo",
     padded("AT+SWVER", 4088),
     {"\r\nERROR\r\n"},
     found(padded("AT+SWVER", 4088), 41) +
         dispatch(padded("AT+SWVER", 4088), 4088, {UNSUPPORTED}, -1, padded("AT+SWVER", 4088))},
    {"internal_of_4096_bytes",
     padded("AT+CIMI", 4096),
     {"\r\nERROR\r\n"},
     found(padded("AT+CIMI", 4096), 35) + dispatch(padded("AT+CIMI", 4096), 4096,
                                                   {NO_KMEM, UNSUPPORTED}, -1,
                                                   padded("AT+CIMI", 4096))},
};

// Each parameter runs with its own fixture, so a fresh daemon and router serve every chunk.
class ChunkTest : public DaemonTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkTest, AnswersWithExactSends) {
    const ChunkCase& c = GetParam();
    logging_on();
    start_connected();
    clear_log();
    if (c.sends.empty()) {
        // Used for the marker and forwarded rows, whose sends list is empty.
        expect_no_answer(c.chunk);
    } else {
        std::vector<std::string> sends = exchange(c.chunk, c.sends.size());
        ASSERT_EQ(sends.size(), c.sends.size());
        for (size_t i = 0; i < sends.size(); ++i)
            EXPECT_EQ(visible(sends[i]), visible(c.sends[i])) << "send " << i;
        // Nothing more follows: the next chunk is answered on its own.
        EXPECT_EQ(exchange("Z", 1), std::vector<std::string>{"NA"});
    }
    // The main thread's lines, and then those of the probe "Z"; a launched
    // service-application link's monitor thread logs beside them.
    LogLines main_thread;
    // The monitor thread's two lines interleave unpredictably with the main thread's lines, so
    // they are dropped before comparing. The other lines keep their order.
    for (const Logged& line : daemon_log())
        if (line.text != "__drs_monitor_thread\n" &&
            line.text != "Waiting for DRService App connection\n")
            main_thread.push_back(line);
    // Every case's expected lines end with those of the probe "Z". This holds even for no-answer
    // cases, where no probe is sent, so there the extra lines must come from another source.
    EXPECT_EQ(main_thread, c.log + not_defined("Z"));
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkTest, ::testing::ValuesIn(chunk_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both dropped forwards go over one connection. The error-level tag has to appear in the raw log
// as well as in the parsed lines.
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

// Logging stays off here. A leftover tail of the 33-byte chunk would show up in the shorter
// "AT+GSN\r" echo.
TEST_F(DaemonTest, ChunkAfterALongerOneCarriesNothingOver) {
    start_connected();
    EXPECT_EQ(exchange("AT+NOT-A-COMMAND-AT-ALL-BUT-LONG\r", 1), std::vector<std::string>{"NA"});
    // Without an identity file "AT+GSN" answers with its echo alone.
    std::vector<std::string> sends = exchange("AT+GSN\r", 2);
    ASSERT_EQ(sends.size(), 2U);
    EXPECT_EQ(visible(sends[0]), visible("AT+GSN\r"));
    EXPECT_EQ(visible(sends[1]), visible("\r\nOK\r\n"));
}

// The first exchange confirms the link before any close. Each of the three rounds then needs the
// daemon to reconnect within 5000 ms and answer on the new socket.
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

// The daemon starts with no router listening and keeps retrying. After 1500 ms the router appears,
// and the failed attempts must have logged "connect error:2".
TEST_F(DaemonTest, WaitsForARouterThatAppearsLater) {
    logging_on();
    ASSERT_GT(start_daemon(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(start_router());
    ASSERT_TRUE(router.accept_client(5000));
    EXPECT_EQ(exchange("AT+NOPE\r", 1), std::vector<std::string>{"NA"});
    EXPECT_TRUE(has_logged({'E', "connect error:2\n"})) << sandbox.log_text();
}

// The router stops listening and drops the client together, and is back after 1200 ms. The daemon
// must notice the close and connect again.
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
