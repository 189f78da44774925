// The real dispatcher over a real socket pair: reply bodies, result codes
// and how many sends reach the router. The handlers here are test doubles
// that the test scripts per case.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "at_table.h"
#include "dispatch.h"
#include "handlers.h"
#include "router_link.h"

namespace {

// What the scripted handler does: append `text` and return the new length,
// or return `result` as it is when `append` is false.
struct Script {
    bool append = true;
    std::string text;
    int result = 0;
    // Stays -1 until a handler runs, so a test can tell that the dispatcher never called one.
    std::string seen_buffer;
    int seen_length = -1;
};
// Every generated handler reads and writes this one global, so SetUp resets it and each overflow
// case replaces it before dispatching.
Script script;

int scripted_handler(char* buffer, int length) {
    // strlen stops at the first zero byte, so for a command with a NUL inside, this keeps only the
    // text before it. SetUp zeroes the buffer, so the text is always terminated.
    script.seen_buffer = std::string(buffer, strlen(buffer));
    script.seen_length = length;
    if (!script.append)
        return script.result;
    // For "AT+GMM\r" with text "\r\nSM-T100", length 7 grows to 16. The overflow cases show that
    // data which would pass the reply area is refused.
    return at_reply_append(buffer, length, script.text.data(),
                           static_cast<int>(script.text.size()));
}

}  // namespace

// Every handler of the list is a double.
#define SCRIPTED(name)                           \
    int name(char* buffer, int length) {         \
        return scripted_handler(buffer, length); \
    }
// Expands the handler list with SCRIPTED, so every handler the dispatcher's table names is defined
// here as a call to scripted_handler.
TRAMIX_AT_HANDLERS(SCRIPTED)

namespace {

class DispatchTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // Starts from the default script, so no text or result from an earlier test reaches this
        // one.
        script = Script{};
        // A packet socket pair keeps every send of the dispatcher apart.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        // dr_socket is the global the dispatcher sends on. fds[1] plays the router.
        dr_socket = fds[0];
        // The zeros give the handler's strlen a terminator, and they leave buffer[DR_RECV_MAX] at
        // 0 for the overflow check.
        memset(buffer, 0, sizeof(buffer));
    }
    void TearDown() override {
        close(fds[0]);
        // A test may have closed fds[1] already and set it to -1.
        if (fds[1] >= 0)
            close(fds[1]);
        // Resets the global so that no later code sends on a descriptor this fixture has closed.
        dr_socket = -1;
    }

    // Puts the command in the receive buffer, looks it up as the main loop
    // does, dispatches it, and returns every send that reached the router.
    std::vector<std::string> dispatch(const std::string& command) {
        memcpy(buffer, command.data(), command.size());
        int length = static_cast<int>(command.size());
        int index = 0;
        // find_path may change length and sets index, the table row that process_at_command uses
        // to pick the handler.
        EXPECT_EQ(find_path(buffer, &length, &index), DATA_PATH_INTERNAL);
        // Passes the command's own size, because find_path may have rewritten length.
        process_at_command(buffer, static_cast<int>(command.size()), index);
        return drain();
    }

    std::vector<std::string> drain() {
        std::vector<std::string> sends;
        // 8192 bytes is above every reply in these tests. A larger packet would be cut on a
        // seqpacket socket.
        char packet[8192];
        for (;;) {
            // With MSG_DONTWAIT, recv returns -1 once the queue is empty instead of blocking, and
            // that ends the loop.
            ssize_t n = recv(fds[1], packet, sizeof(packet), MSG_DONTWAIT);
            if (n < 0)
                break;
            sends.emplace_back(packet, static_cast<size_t>(n));
        }
        return sends;
    }

    int fds[2] = {-1, -1};
    // One byte past DR_RECV_MAX acts as a sentinel that the overflow test checks is still zero.
    char buffer[DR_RECV_MAX + 1];
};

using Sends = std::vector<std::string>;

TEST_F(DispatchTest, ReplyBodyThenOkInTwoSends) {
    script.text = "\r\nSM-T100";
    EXPECT_EQ(dispatch("AT+GMM\r"), (Sends{"AT+GMM\r\r\nSM-T100", "\r\nOK\r\n"}));
    // For AT+GMM the handler sees only the 7-byte echo, because no prefix comes before its data.
    EXPECT_EQ(script.seen_length, 7);
}

TEST_F(DispatchTest, PrefixComesBetweenEchoAndHandlerData) {
    script.text = "V1.0";
    EXPECT_EQ(dispatch("AT+SWVER\r"), (Sends{"AT+SWVER\r\r\n+SWVER: V1.0", "\r\nOK\r\n"}));
    EXPECT_EQ(script.seen_buffer, "AT+SWVER\r\r\n+SWVER: ");
    // The dispatcher adds the 10-byte "\r\n+SWVER: " after the 9-byte echo, so the handler gets
    // length 19.
    EXPECT_EQ(script.seen_length, 9 + 10);
}

TEST_F(DispatchTest, NulInsideTheCommandKeepsTheEchoExactlyAsReceived) {
    script.text = "V1.0";
    const std::string command("AT+SWVER\0x\r", 11);
    EXPECT_EQ(dispatch(command), (Sends{command + "\r\n+SWVER: V1.0", "\r\nOK\r\n"}));
    // The echo keeps all 11 bytes, NUL included. seen_buffer would stop at the NUL, so only the
    // length is checked.
    EXPECT_EQ(script.seen_length, 11 + 10);
}

TEST_F(DispatchTest, HandlerAddingNothingSendsEchoAndPrefix) {
    script.text = "";
    // The prefix is still sent when the handler appends nothing.
    EXPECT_EQ(dispatch("AT+SERIALNO\r"), (Sends{"AT+SERIALNO\r\r\n+SERIALNO:1,", "\r\nOK\r\n"}));
}

TEST_F(DispatchTest, HandlerResultZeroSendsOnlyOk) {
    script.append = false;
    script.result = 0;
    // A zero result drops the echo as well: only OK reaches the router.
    EXPECT_EQ(dispatch("AT+CIMI\r"), (Sends{"\r\nOK\r\n"}));
}

TEST_F(DispatchTest, NegativeResultAfterPrefixSendsEchoAndError) {
    script.append = false;
    script.result = -3;
    // A negative result drops the prefix but keeps the echo, then appends ERROR in the same send,
    // with no separate OK.
    EXPECT_EQ(dispatch("AT+SWVER\r"), (Sends{"AT+SWVER\r\r\nERROR\r\n"}));
}

TEST_F(DispatchTest, CommandAfterCrLfFailsTheRowCheck) {
    script.text = "\r\nSM-T100";
    // find_path still routes the command internally, but the leading CR LF makes the dispatcher
    // answer echo plus ERROR.
    EXPECT_EQ(dispatch("\r\nAT+GMM\r"), (Sends{"\r\nAT+GMM\r\r\nERROR\r\n"}));
    EXPECT_EQ(script.seen_length, -1) << "the handler must not run";
}

TEST_F(DispatchTest, RejectionInTheBodyIsFollowedByOk) {
    script.text = "\r\n+CME ERROR:NG";
    // Error text in the body is plain data to the dispatcher. A positive length still brings OK.
    EXPECT_EQ(dispatch("AT+FUS?\r"), (Sends{"AT+FUS?\r\r\n+CME ERROR:NG", "\r\nOK\r\n"}));
}

TEST_F(DispatchTest, TooShortInputIsRejectedWithoutReply) {
    strcpy(buffer, "A");
    // Row 49 is just a valid index. Lengths 1 and 0, and a null buffer, all return -1 before
    // anything is sent.
    EXPECT_EQ(process_at_command(buffer, 1, 49), -1);
    EXPECT_EQ(process_at_command(buffer, 0, 49), -1);
    EXPECT_EQ(process_at_command(nullptr, 5, 49), -1);
    EXPECT_TRUE(drain().empty());
}

struct OverflowCase {
    const char* name;
    std::string command;
    Script script;
    Sends sends;
};

// Lets gtest print a failing case by its name instead of dumping its fields.
void PrintTo(const OverflowCase& c, std::ostream* os) {
    *os << c.name;
}

std::string padded(std::string head, size_t total) {
    // Pads with 'x' and adds no trailing '\r'. A head longer than total is cut.
    head.resize(total, 'x');
    return head;
}

class DispatchOverflowTest : public DispatchTest,
                             public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(DispatchOverflowTest, RefusesRepliesThatDoNotFitTheBuffer) {
    script = GetParam().script;
    EXPECT_EQ(dispatch(GetParam().command), GetParam().sends);
    // Checks the sentinel byte set up in SetUp.
    EXPECT_EQ(buffer[DR_RECV_MAX], 0) << "written past the reply area";
}

// With a 4090-byte echo, 6 data bytes (4096 in all) are sent and 7 are refused with ERROR alone.
// The 10-byte SWVER prefix does not fit either. A 4087-byte echo plus the 9-byte ERROR line is
// 4096 and is sent. A claimed length of 5000 gives echo plus ERROR.
const OverflowCase overflow_cases[] = {
    {"data_exactly_fits",
     padded("AT+GMM", 4090),
     {true, "123456", 0, {}, -1},
     {padded("AT+GMM", 4090) + "123456", "\r\nOK\r\n"}},
    {"data_one_byte_too_many",
     padded("AT+GMM", 4090),
     {true, "1234567", 0, {}, -1},
     {"\r\nERROR\r\n"}},
    {"prefix_does_not_fit", padded("AT+SWVER", 4090), {true, "", 0, {}, -1}, {"\r\nERROR\r\n"}},
    {"error_after_long_echo_fits",
     padded("AT+GMM", 4087),
     {false, "", -1, {}, -1},
     {padded("AT+GMM", 4087) + "\r\nERROR\r\n"}},
    {"handler_claims_too_much", "AT+GMM\r", {false, "", 5000, {}, -1}, {"AT+GMM\r\r\nERROR\r\n"}},
};

// Names each instance after its case, so failures read as Bounds/...data_exactly_fits.
INSTANTIATE_TEST_SUITE_P(Bounds, DispatchOverflowTest, ::testing::ValuesIn(overflow_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, SendToAClosedRouterFailsWithoutEndingTheProcess) {
    close(fds[1]);
    fds[1] = -1;
    EXPECT_EQ(write_dr_socket("NA", 2), -1);
    // The second call shows that the first failure did not end the process, as a default SIGPIPE
    // from writing to a closed peer would.
    EXPECT_EQ(write_dr_socket("NA", 2), -1);
}

TEST_F(DispatchTest, SendWhileNoRouterIsConnectedFails) {
    dr_socket = -1;
    EXPECT_EQ(write_dr_socket("NA", 2), -1);
    // With dr_socket at -1, nothing reaches fds[1].
    EXPECT_TRUE(drain().empty());
}

}  // namespace
