#include "daemon_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>

namespace {

// The daemon under test: the host build by default; TRAMIX_E2E_DAEMON and
// TRAMIX_E2E_EMULATOR (blank-separated) select another build and how to run it.
std::string daemon_binary() {
    const char* v = getenv("TRAMIX_E2E_DAEMON");
    return v && *v ? v : TRAMIX_BINARY;
}

// Splits on whitespace; an unset or blank variable gives an empty list.
std::vector<std::string> daemon_emulator() {
    std::vector<std::string> words;
    const char* v = getenv("TRAMIX_E2E_EMULATOR");
    if (!v)
        return words;
    std::stringstream in(v);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

constexpr char DAEMON_PACER_DEVICE_PATH[] = "/system/lib/guest/libsendpace.so";

Logged logged(const LogRecord& r) {
    return Logged{r.level, r.text, r.tag};
}

bool starts_with(const std::string& text, std::string_view head) {
    return text.compare(0, head.size(), head) == 0;
}

}  // namespace

void PrintTo(const Logged& line, std::ostream* os) {
    *os << line.level << "/" << line.tag << ": " << visible(line.text);
}

// Keeps only records of the daemon's pid. "child pid = 1234.\n" becomes "child pid = <child>.\n",
// so tables need no real pid. "child pid = 0.\n" and lines with no digits, or nothing after them,
// stay as logged.
LogLines DaemonTest::daemon_log(size_t from) const {
    constexpr std::string_view child = "child pid = ";
    LogLines lines;
    std::vector<LogRecord> records = log_records();
    for (size_t i = from; i < records.size(); ++i) {
        const LogRecord& r = records[i];
        if (r.pid != daemon_pid)
            continue;
        Logged line = logged(r);
        if (starts_with(line.text, child) && line.text != "child pid = 0.\n") {
            size_t digits = line.text.find_first_not_of("0123456789", child.size());
            if (digits > child.size() && digits != std::string::npos)
                line.text = std::string(child) + CHILD_PID + line.text.substr(digits);
        }
        lines.push_back(line);
    }
    return lines;
}

LogLines DaemonTest::handler_log(size_t from) const {
    // Returns the lines strictly between the first "-------- buffer is =" line and the last
    // closing line after it; e.g. [A, buffer, B, C, processing, D] gives [B, C]. It is empty
    // without a buffer line, and runs to the end without a closing line.
    LogLines all = daemon_log(from);
    size_t first = 0;
    while (first < all.size() && !starts_with(all[first].text, "-------- buffer is =")) ++first;
    if (first == all.size())
        return {};
    size_t last = all.size();
    // Searches backwards down to first+1, so the last closing line wins.
    for (size_t i = all.size(); i-- > first + 1;) {
        if (starts_with(all[i].text, "processing AT command of length ")) {
            last = i;
            break;
        }
    }
    return LogLines(all.begin() + static_cast<long>(first) + 1,
                    all.begin() + static_cast<long>(last));
}

LogLines DaemonTest::children_log(size_t from) const {
    LogLines lines;
    std::vector<LogRecord> records = log_records();
    for (size_t i = from; i < records.size(); ++i)
        if (records[i].pid != daemon_pid)
            lines.push_back(logged(records[i]));
    return lines;
}

size_t DaemonTest::count_logged(const Logged& line) const {
    size_t n = 0;
    for (const LogRecord& r : log_records()) n += logged(r) == line;
    return n;
}

// Polls every 5 ms with no deadline; it returns only once the line appears.
void DaemonTest::wait_for_logged(const Logged& line) const {
    while (!has_logged(line)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void DaemonTest::SetUp() {
    DeviceSandbox::set_launcher(DEVSANDBOX_BINARY);
    // A failed ASSERT in SetUp ends setup at once, and gtest then skips the test body.
    ASSERT_TRUE(sandbox.create());
    ASSERT_TRUE(sandbox.copy_file(ROUTER_SEND_PACER_BINARY, ROUTER_SEND_PACER_DEVICE_PATH, 0755));
    ASSERT_TRUE(receipts.open(sandbox.root()));
    router.use_receipts(&receipts);
    app.use_receipts(&receipts);
    ASSERT_TRUE(sandbox.copy_file(AM_STANDIN_BINARY, AM_DEVICE_PATH, 0755));
    ASSERT_TRUE(sandbox.write_file(AM_LOG_DEVICE_PATH, "", 0666));
    chmod(sandbox.host_path(AM_PEER_DIR).c_str(), 0777);
    ASSERT_TRUE(am_events.listen_at(sandbox.host_path(AM_EVENTS_DEVICE_PATH)));
    // A daemon of another architecture needs the pacer built for it:
    // TRAMIX_E2E_DAEMON_PACER names that build, and the emulator command
    // preloads it from DAEMON_PACER_DEVICE_PATH into the daemon (qemu-arm:
    // -E LD_PRELOAD=...). The emulator itself loads the host pacer, unused.
    if (const char* pacer = getenv("TRAMIX_E2E_DAEMON_PACER"); pacer && *pacer) {
        ASSERT_TRUE(sandbox.copy_file(pacer, DAEMON_PACER_DEVICE_PATH, 0755));
    }
}

void DaemonTest::TearDown() {
    if (daemon_pid > 0)
        sandbox.stop(daemon_pid, SIGKILL, 2000);
    if (HasFailure()) {
        std::string log = sandbox.log_text();
        if (!log.empty())
            printf("--- daemon log ---\n%s\n", log.c_str());
    }
}

bool DaemonTest::start_service_app(int timeout_ms) {
    // A time-out or any other line is a non-fatal failure, and the false return lets the caller
    // stop.
    std::optional<std::string> line = am_events.next(timeout_ms);
    if (!line || *line != AM_START_SERVICE_LINE) {
        ADD_FAILURE() << "no start intent, am said: " << (line ? *line : "(nothing)");
        return false;
    }
    return app.connect_to(sandbox.host_path(SERVICE_APP_SOCKET_DEVICE_PATH), timeout_ms);
}

bool DaemonTest::start_router() {
    return router.listen_at(sandbox.host_path("/data/.socket_stream"));
}

pid_t DaemonTest::start_daemon() {
    SandboxProgram program;
    program.host_binary = daemon_binary();
    program.device_path = "/system/bin/tramix";
    program.emulator = daemon_emulator();
    program.env = {std::string("LD_PRELOAD=") + ROUTER_SEND_PACER_DEVICE_PATH,
                   // The pacer comes before the sanitizer runtime; leaks are
                   // checked by the unit tests, since the daemon drops the
                   // rights that the leak checker needs.
                   "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    daemon_pid = sandbox.start(program);
    return daemon_pid;
}

void DaemonTest::start_connected() {
    // A fatal ASSERT in this void helper returns only from the helper, so callers continue unless
    // they check HasFatalFailure.
    ASSERT_TRUE(start_router());
    ASSERT_GT(start_daemon(), 0);
    ASSERT_TRUE(router.accept_client(10000)) << "the daemon did not connect";
}

std::vector<std::string> DaemonTest::exchange(std::string_view command, size_t count,
                                              int timeout_ms) {
    std::vector<std::string> sends;
    if (!router.send_command(command)) {
        ADD_FAILURE() << "could not send " << visible(command);
        return sends;
    }
    // Stops at `count` sends or the first time-out; each wait gets its own timeout_ms, and a short
    // result is left to the caller to assert.
    while (sends.size() < count) {
        std::optional<std::string> s = router.next_send(timeout_ms);
        if (!s)
            break;
        sends.push_back(*s);
    }
    return sends;
}

void DaemonTest::expect_no_answer(std::string_view command) {
    // The command is sent without reading, then "Z". Had the daemon answered the command, that
    // answer would arrive first instead of "NA".
    ASSERT_TRUE(router.send_command(command));
    std::vector<std::string> after = exchange("Z", 1);
    ASSERT_EQ(after.size(), 1U) << "no answer to the probe after " << visible(command);
    EXPECT_EQ(after[0], "NA") << "the daemon answered " << visible(command);
}

std::string DaemonTest::proc_status_field(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(daemon_pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // Matches "field:" at a line start and trims leading blanks and tabs; "Threads:\t3" gives
        // "3". A missing field or an unreadable file gives "".
        if (line.rfind(field + ":", 0) == 0) {
            std::string value = line.substr(field.size() + 1);
            size_t start = value.find_first_not_of(" \t");
            return start == std::string::npos ? "" : value.substr(start);
        }
    }
    return "";
}

bool DaemonTest::log_contains(std::string_view text) const {
    return sandbox.log_text().find(text) != std::string::npos;
}

// The deadline is checked only after a failed search, so text already present returns true even
// with a time-out of 0.
bool DaemonTest::wait_for_log(std::string_view text, int timeout_ms) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!log_contains(text)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
