// Start-up of the real daemon: log switch, termination, reduced rights.
#include <signal.h>
#include <sys/wait.h>

#include <optional>

#include "daemon_fixture.h"

namespace {

// One combination of the two properties and whether the daemon's log should appear. A nullopt
// field means the property is left unset, which is not the same as setting it empty.
struct LogSwitchCase {
    const char* name;
    std::optional<std::string> product_ship;
    std::optional<std::string> debug_level;
    bool logging;
};

// GoogleTest uses this to print a failing parameter, so only the case name appears instead of a
// byte dump of the struct.
void PrintTo(const LogSwitchCase& c, std::ostream* os) {
    *os << c.name;
}

// The table shows how the debug level is matched: by prefix ("0x494d77" still logs) and
// case-sensitively ("0X494D" does not). An empty level logs nothing. A ship value beginning with
// "true" turns logging off even when the level would allow it ("trueish" counts). "TRUE" does not
// turn logging off.
const LogSwitchCase log_switch_cases[] = {
    {"both_unset", std::nullopt, std::nullopt, false},
    {"low_code", std::nullopt, "0x4f4c", false},
    {"mid_code", std::nullopt, "0x494d", true},
    {"high_code", std::nullopt, "0x4948", true},
    {"mid_code_with_tail", std::nullopt, "0x494d77", true},
    {"unknown_code", std::nullopt, "0x494e", false},
    {"upper_case_code", std::nullopt, "0X494D", false},
    {"empty_level", std::nullopt, "", false},
    {"shipped_high_code", "true", "0x4948", false},
    {"shipped_prefix_counts", "trueish", "0x494d", false},
    {"not_shipped", "false", "0x4948", true},
    {"ship_is_case_sensitive", "TRUE", "0x494d", true},
};

class LogSwitchTest : public DaemonTest, public ::testing::WithParamInterface<LogSwitchCase> {};

TEST_P(LogSwitchTest, LogOutputFollowsTheProperties) {
    const LogSwitchCase& c = GetParam();
    if (c.product_ship)
        sandbox.set_property("ro.product_ship", *c.product_ship);
    if (c.debug_level)
        sandbox.set_property("ro.debug_level", *c.debug_level);
    // The properties are set before the daemon starts, so they are already in place when it reads
    // the switch.
    start_connected();
    // One command handled, so that the daemon has had its chance to log.
    ASSERT_EQ(exchange("AT+NOPE\r", 1), std::vector<std::string>{"NA"});

    std::string log = sandbox.log_text();
    if (c.logging) {
        // Every line is the daemon's own; "Main entered" and "switchUser" are
        // written before the switch is read, so never seen.
        EXPECT_EQ(daemon_log(), (LogLines{{'D', "connect_dr_socket\n"},
                                          {'D', "[DR->TRAMIX]Received data notification\n"},
                                          {'D', "NOT DEFINE\n"},
                                          {'D', "Message:AT+NOPE\r\n"}}))
            << log;
        EXPECT_EQ(log.find("Main entered"), std::string::npos);
    } else {
        // With logging off, the whole sandbox log must be empty, not just free of the daemon's
        // lines.
        EXPECT_EQ(log, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Properties, LogSwitchTest, ::testing::ValuesIn(log_switch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TermSignalCase {
    const char* name;
    int signo;
};

void PrintTo(const TermSignalCase& c, std::ostream* os) {
    *os << c.name;
}

class TermSignalTest : public DaemonTest, public ::testing::WithParamInterface<TermSignalCase> {};

// The daemon is logging, connected and idle after one command. The signal must make it exit
// normally with status 0, and it must log that it received the signal.
TEST_P(TermSignalTest, EndsWithStatusZeroWhileWaiting) {
    logging_on();
    start_connected();
    ASSERT_EQ(exchange("AT+NOPE\r", 1), std::vector<std::string>{"NA"});
    // The daemon now waits for router data.
    int status = sandbox.stop(daemon_pid, GetParam().signo, 5000);
    // The pid is cleared straight after stop, before any ASSERT below can return from the test
    // early.
    daemon_pid = -1;
    // A status of -1 from stop means the daemon had not ended within the 5000 limit.
    ASSERT_NE(status, -1) << "the daemon did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The daemon's tag prefix shows that logging was still live when the signal arrived.
    EXPECT_TRUE(log_contains("D/tramix(")) << sandbox.log_text();
    EXPECT_TRUE(has_logged({'D', "Term signal received\n"})) << sandbox.log_text();
}

INSTANTIATE_TEST_SUITE_P(Signals, TermSignalTest,
                         ::testing::Values(TermSignalCase{"SIGTERM", SIGTERM},
                                           TermSignalCase{"SIGINT", SIGINT},
                                           TermSignalCase{"SIGQUIT", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here start_daemon is used instead of start_connected, and no router is available. The 300 ms
// pause lets the daemon reach its sleep between connection attempts, so SIGTERM lands during that
// sleep.
TEST_F(DaemonTest, EndsWithStatusZeroWhileRetryingTheRouter) {
    // No router: the daemon sleeps between connection attempts.
    ASSERT_GT(start_daemon(), 0);
    usleep(300 * 1000);
    int status = sandbox.stop(daemon_pid, SIGTERM, 5000);
    daemon_pid = -1;
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DaemonTest, RunsAsSystemUserWithItsFiveCapabilities) {
    start_connected();
    // All four Uid fields (real, effective, saved and filesystem) must be 1000. The effective and
    // permitted capability masks must be equal, and the inheritable set must be empty.
    EXPECT_EQ(proc_status_field("Uid"), "1000\t1000\t1000\t1000");
    EXPECT_EQ(proc_status_field("CapEff"), "0000000000603002");
    EXPECT_EQ(proc_status_field("CapPrm"), "0000000000603002");
    EXPECT_EQ(proc_status_field("CapInh"), "0000000000000000");
}

}  // namespace
