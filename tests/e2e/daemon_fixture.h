// Runs the real tramix binary in a device sandbox, connected to the router
// stand-in, and talks to it as the data router does.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "am_events.h"
#include "device_sandbox.h"
#include "log_records.h"
#include "pacer_receipts.h"
#include "peer_io.h"
#include "router_standin.h"
#include "service_app_standin.h"

// One message of the log as a test table names it: the level letter, the
// text exactly as the daemon passed it (its final line feed, or the lack of
// one, included) and the tag, the daemon's own unless named.
struct Logged {
    char level;
    std::string text;
    std::string tag = "tramix";
    bool operator==(const Logged&) const = default;
};
void PrintTo(const Logged& line, std::ostream* os);
using LogLines = std::vector<Logged>;

inline Logged debug(std::string text) {
    return {'D', std::move(text)};
}
inline Logged error(std::string text) {
    return {'E', std::move(text)};
}
// Lines of a table put together in order.
inline LogLines operator+(LogLines a, const LogLines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline LogLines operator+(LogLines a, const Logged& b) {
    a.push_back(b);
    return a;
}

// The process id that the daemon logs after "child pid = " for a started
// child varies from run to run; the log lines show it as this text.
inline constexpr char CHILD_PID[] = "<child>";

class DaemonTest : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;

    void logging_on() { sandbox.set_property("ro.debug_level", "0x494d"); }
    bool start_router();
    // Starts tramix inside the sandbox; its pid.
    pid_t start_daemon();
    // Router up, daemon started and connected.
    void start_connected();

    // Sends one command and returns the daemon's sends until `count` have
    // arrived (or a time-out).
    std::vector<std::string> exchange(std::string_view command, size_t count,
                                      int timeout_ms = 3000);
    // Checks that the command gets no answer: the next command ("Z", always
    // "NA") is answered first.
    void expect_no_answer(std::string_view command);

    // Waits for the start intent of the service application and connects
    // the application stand-in, as the platform would start it.
    bool start_service_app(int timeout_ms = 5000);
    // The command lines that am was given, one per line.
    std::string am_log() const { return sandbox.read_file(AM_LOG_DEVICE_PATH); }

    // Value of a field of /proc/PID/status.
    std::string proc_status_field(const std::string& field) const;
    bool log_contains(std::string_view text) const;
    // The log's records since the start or the last clear_log().
    std::vector<LogRecord> log_records() const { return parse_log_records(sandbox.log_text()); }
    void clear_log() { ASSERT_TRUE(sandbox.write_file("/dev/log/main", "", 0666)); }
    // The lines of the daemon's own process, in order, from the log's
    // record number `from` on (a started child's number after
    // "child pid = " shown as CHILD_PID).
    LogLines daemon_log(size_t from = 0) const;
    // What the handler of the last command logged: the daemon's lines after
    // the dispatcher's first "-------- buffer is =" line, up to its closing
    // "processing AT command of length" line (to the end while there is none).
    LogLines handler_log(size_t from = 0) const;
    // The lines of the launcher's children (any process but the daemon's),
    // from the log's record number `from` on.
    LogLines children_log(size_t from = 0) const;
    // Whether the log holds this line; waiting, without a limit of its own,
    // until it does.
    bool has_logged(const Logged& line) const { return count_logged(line) > 0; }
    size_t count_logged(const Logged& line) const;
    void wait_for_logged(const Logged& line) const;
    // Waits (up to timeout_ms) for a text that another thread of the daemon
    // logs after it sent its data.
    bool wait_for_log(std::string_view text, int timeout_ms = 3000) const;

    DeviceSandbox sandbox;
    // Before the stand-ins that use it, so it outlives them.
    PacerReceipts receipts;
    RouterStandIn router;
    AmEvents am_events;
    ServiceAppStandIn app;
    pid_t daemon_pid = -1;
};
