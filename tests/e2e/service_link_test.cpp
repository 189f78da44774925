// The real daemon's link to the service application: launch through am,
// the 256-byte records, the relay of the application's bytes to the router,
// the end of an exchange, relaunch, and what happens when parts go away.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "daemon_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string record_of(const std::string& text) {
    std::string r = text;
    r.resize(SERVICE_APP_RECORD_SIZE, '\0');
    return r;
}

size_t count_text(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

size_t count_lines(const std::string& text, const std::string& line) {
    return count_text(text, line + "\n");
}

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

// Whether a line is one of the monitor thread's, which logs beside the
// main thread in an order of its own.
bool monitor_line(const Logged& line) {
    for (const char* head :
         {"__drs_monitor_thread", "Waiting for DRService", "DRService connection", "accept error",
          "******* Received", "received ", "message:", "against 0x81 00 03", "drs client socket",
          "Connection with drs", "closed DRService", "dr_drs_disconnect", "Closing socket",
          "close returned", "path changed", "select error:"})
        if (line.text.rfind(head, 0) == 0)
            return true;
    return false;
}

class ServiceLinkTest : public DaemonTest {
   protected:
    // The daemon's lines of one thread: the monitor's or the main thread's.
    LogLines thread_log(bool monitor) const {
        LogLines lines;
        for (const Logged& line : daemon_log())
            if (monitor_line(line) == monitor)
                lines.push_back(line);
        return lines;
    }

    // First forward of the test: launches the link, connects the
    // application and returns the record it gets.
    std::string launch_with(const std::string& command) {
        EXPECT_TRUE(router.send_command(command));
        EXPECT_TRUE(start_service_app());
        std::optional<std::string> record = app.next_record(5000);
        EXPECT_TRUE(record.has_value()) << "no record for " << visible(command);
        return record.value_or("");
    }

    // A forward over a link that is up: the record arrives without a new
    // start intent.
    std::string forward(const std::string& command) {
        EXPECT_TRUE(router.send_command(command));
        std::optional<std::string> record = app.next_record(3000);
        EXPECT_TRUE(record.has_value()) << "no record for " << visible(command);
        return record.value_or("");
    }

    // Connects the application anew after the end of an exchange and waits
    // until the daemon has accepted it (it forwards into the old connection
    // until then). Needs logging on.
    void reconnect_app() {
        const Logged accepted = {'D', "DRService connection established!\n"};
        size_t before = count_logged(accepted);
        ASSERT_TRUE(app.connect_to(sandbox.host_path(SERVICE_APP_SOCKET_DEVICE_PATH), 3000));
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (count_logged(accepted) == before && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(count_logged(accepted), before) << "not accepted";
    }

    // Closes the application's end and waits until the daemon's monitor has
    // seen it and waits for a connection again; a forward sent before that
    // would race the monitor (slow under emulation or load). Needs logging on.
    void close_app() {
        const Logged waiting = {'D', "Waiting for DRService App connection\n"};
        size_t before = count_logged(waiting);
        app.disconnect();
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (count_logged(waiting) == before && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(count_logged(waiting), before) << "close not seen";
    }

    // Children of the daemon that are still around (zombies included).
    std::string daemon_children() const {
        std::string all;
        std::string tasks = "/proc/" + std::to_string(daemon_pid) + "/task";
        if (DIR* d = opendir(tasks.c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                std::ifstream in(tasks + "/" + e->d_name + "/children");
                std::string ids;
                std::getline(in, ids);
                all += ids;
            }
            closedir(d);
        }
        return all;
    }
};

TEST_F(ServiceLinkTest, FirstForwardLaunchesTheLinkThenSendsTheRecord) {
    logging_on();
    start_connected();
    auto sent_at = Clock::now();
    ASSERT_TRUE(router.send_command("AT+CTSA=1,2\r"));

    std::optional<std::string> intent = am_events.next(5000);
    ASSERT_TRUE(intent.has_value());
    EXPECT_EQ(*intent, AM_START_SERVICE_LINE);
    struct stat st;
    ASSERT_EQ(stat(sandbox.host_path(SERVICE_APP_SOCKET_DEVICE_PATH).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << "the listening socket exists before the application";
    ASSERT_TRUE(app.connect_to(sandbox.host_path(SERVICE_APP_SOCKET_DEVICE_PATH), 3000));

    std::optional<std::string> record = app.next_record(6000);
    auto waited = Clock::now() - sent_at;
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(visible(*record), visible(record_of("7 AT+CTSA=1,2\r")));
    // Two seconds for the intent and one of grace come first.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));

    // The application's bytes reach the router unchanged, one send each.
    ASSERT_TRUE(app.send_bytes("\r\n+CTSA:1,2"));
    ASSERT_TRUE(app.send_bytes(std::string("\r\nOK\r\n\x00\xff", 8)));
    EXPECT_EQ(router.next_send(3000), std::optional<std::string>("\r\n+CTSA:1,2"));
    EXPECT_EQ(router.next_send(3000),
              std::optional<std::string>(std::string("\r\nOK\r\n\x00\xff", 8)));
    EXPECT_EQ(daemon_children(), "") << "the killed am child was not reaped";
    EXPECT_TRUE(has_logged({'D', "DRService connection established!\n"}));
    wait_for_logged({'D', "message:\r\nOK\r\n\n"});
    EXPECT_TRUE(has_logged({'D', "message:\r\n+CTSA:1,2\n"}))
        << "the log prints only the bytes received";
    // The launch, then the record, on the main thread.
    const std::string command = "AT+CTSA=1,2\r";
    EXPECT_EQ(
        thread_log(false),
        (LogLines{debug("connect_dr_socket\n"), debug("[DR->TRAMIX]Received data notification\n"),
                  debug("find at-command:" + command + "\n"), debug("find at-command index:1\n"),
                  debug("Path set is DATA_PATH_DR_DEVICE_MANAGER\n"), debug("connect BCService\n"),
                  debug("sock create success\n"), debug("dr_drs_launch\n"),
                  debug("Send an intent for connecting BCS"),
                  debug(std::string("child pid = ") + CHILD_PID + ".\n"),
                  debug("sending intent finished.\n"), debug("Message:" + command + "\n"),
                  debug("Message:" + command + "\n"), debug("Sending data to BCS : Len = [7]\n"),
                  debug("Sending data to DRS socket\n")}));
    // The application's connection and its two sends (the second one up
    // to its zero byte), on the monitor thread.
    EXPECT_EQ(
        thread_log(true),
        (LogLines{debug("__drs_monitor_thread\n"), debug("Waiting for DRService App connection\n"),
                  debug("DRService connection established!\n"),
                  debug("******* Received data notification *******\n"),
                  debug("received 11 bytes\n"), debug("message:\r\n+CTSA:1,2\n"),
                  debug("******* Received data notification *******\n"),
                  debug("received 8 bytes\n"), debug("message:\r\nOK\r\n\n")}));
    EXPECT_EQ(children_log(), (LogLines{debug("child pid = 0.\n"), debug("execute sh.\n")}));
}

struct RecordCase {
    const char* name;
    std::string command;
    std::string record_text;
};
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

const RecordCase record_cases[] = {
    {"plain", "AT+CSS\r", "6 AT+CSS\r"},
    {"lower_case_keeps_its_bytes", "at+cwap=0\r", "7 at+cwap=0\r"},
    // The number stays the row's length behind leading CR LF pairs.
    {"behind_cr_lf_pairs", "\r\n\r\nAT+CTSA=5\r", "7 AT+CTSA=5\r"},
    {"factory_reset_row", "AT+FACTORST=0,0\r", "16 AT+FACTORST=0,0\r"},
    {"svcifpgm_1_2", "AT+SVCIFPGM=1,2\r", "15 AT+SVCIFPGM=1,2\r"},
    // Cut to fit the record with its zero byte.
    {"long_text_is_cut", "AT+CMSG=" + std::string(400, 'm') + "\r",
     ("7 AT+CMSG=" + std::string(400, 'm')).substr(0, 255)},
    // The longest chunk that is forwarded: 4094 bytes (one more is dropped).
    {"longest_forwarded_chunk", "AT+CTSA=" + std::string(4086, 'f'),
     ("7 AT+CTSA=" + std::string(4086, 'f')).substr(0, 255)},
};

class RecordTest : public ServiceLinkTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordTest, RecordCarriesNumberAndText) {
    start_connected();
    std::string first = launch_with("AT+CTSA\r");
    EXPECT_EQ(visible(first), visible(record_of("7 AT+CTSA\r")));
    std::string record = forward(GetParam().command);
    EXPECT_EQ(visible(record), visible(record_of(GetParam().record_text)));
    EXPECT_EQ(count_lines(am_log(), AM_START_SERVICE_LINE), 1U);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordTest, ::testing::ValuesIn(record_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceLinkTest, EndOfExchangeWaitsForANewConnectionWithoutANewIntent) {
    logging_on();
    start_connected();
    launch_with("AT+CTSA\r");
    ASSERT_TRUE(app.send_bytes(std::string(SERVICE_APP_END_OF_EXCHANGE, 3)));
    EXPECT_EQ(router.next_send(3000), std::optional<std::string>(std::string("\xA0\x00\x03", 3)));

    // Three other bytes are only relayed.
    reconnect_app();
    EXPECT_EQ(visible(forward("AT+CDUR\r")), visible(record_of("7 AT+CDUR\r")));
    ASSERT_TRUE(app.send_bytes("abc"));
    EXPECT_EQ(router.next_send(3000), std::optional<std::string>("abc"));
    EXPECT_EQ(visible(forward("AT+CSHM\r")), visible(record_of("7 AT+CSHM\r")));

    EXPECT_EQ(count_lines(am_log(), AM_START_SERVICE_LINE), 1U);
    wait_for_logged({'E', "against 0x81 00 03, message:61 62 63\n"});
    EXPECT_TRUE(has_logged({'E', "against 0x81 00 03, message:a0 0 3\n"})) << sandbox.log_text();
    // The monitor thread: the end of the first exchange, a new connection,
    // three other bytes only relayed.
    const LogLines accepted = {debug("Waiting for DRService App connection\n"),
                               debug("DRService connection established!\n")};
    const Logged notified = debug("******* Received data notification *******\n");
    EXPECT_EQ(thread_log(true),
              (LogLines{debug("__drs_monitor_thread\n")} + accepted +
               LogLines{notified, debug("received 3 bytes\n"), debug("message:\xa0\n"),
                        error("against 0x81 00 03, received 3 bytes\n"),
                        error("against 0x81 00 03, message:a0 0 3\n"),
                        error("drs client socket closeing and path changed to\tdefault\n")} +
               accepted +
               LogLines{notified, debug("received 3 bytes\n"), debug("message:abc\n"),
                        error("against 0x81 00 03, received 3 bytes\n"),
                        error("against 0x81 00 03, message:61 62 63\n")}));
}

TEST_F(ServiceLinkTest, ApplicationClosingMakesTheNextForwardLaunchAnew) {
    logging_on();
    start_connected();
    launch_with("AT+CTSA\r");
    close_app();
    // The application's end seen, and the link to be launched anew.
    const LogLines closed = {debug("__drs_monitor_thread\n"),
                             debug("Waiting for DRService App connection\n"),
                             debug("DRService connection established!\n"),
                             debug("******* Received data notification *******\n"),
                             error("Connection with drs closed\n"),
                             debug("Waiting for DRService App connection\n")};
    EXPECT_EQ(thread_log(true), closed);
    std::string second = launch_with("AT+CBLTH\r");
    EXPECT_EQ(visible(second), visible(record_of("8 AT+CBLTH\r")));
    EXPECT_EQ(count_lines(am_log(), AM_START_SERVICE_LINE), 2U);
    ASSERT_TRUE(app.send_bytes("\r\nOK\r\n"));
    EXPECT_EQ(router.next_send(3000), std::optional<std::string>("\r\nOK\r\n"));
}

TEST_F(ServiceLinkTest, DescriptorsAndThreadsDoNotGrowWithExchanges) {
    logging_on();
    start_connected();
    std::string fds = "/proc/" + std::to_string(daemon_pid) + "/fd";
    std::string tasks = "/proc/" + std::to_string(daemon_pid) + "/task";
    // The main thread, and under an emulator the emulator's own threads.
    size_t tasks_before_launch = count_dir(tasks);
    launch_with("AT+CTSA\r");
    size_t fd_count = count_dir(fds);
    size_t task_count = count_dir(tasks);
    EXPECT_EQ(task_count, tasks_before_launch + 1) << "one monitor thread beside the main thread";

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(app.send_bytes(std::string(SERVICE_APP_END_OF_EXCHANGE, 3)));
        ASSERT_TRUE(router.next_send(3000).has_value());
        reconnect_app();
        forward("AT+CSS\r");
    }
    for (int round = 0; round < 2; ++round) {
        close_app();
        launch_with("AT+CSS\r");
    }
    EXPECT_EQ(count_dir(fds), fd_count);
    EXPECT_EQ(count_dir(tasks), task_count);
    EXPECT_EQ(daemon_children(), "");
}

TEST_F(ServiceLinkTest, StaleSocketFileIsRemovedAndBoundAfresh) {
    ASSERT_TRUE(sandbox.write_file(SERVICE_APP_SOCKET_DEVICE_PATH, "left over", 0644));
    start_connected();
    EXPECT_EQ(visible(launch_with("AT+CTSA\r")), visible(record_of("7 AT+CTSA\r")));
}

TEST_F(ServiceLinkTest, PathThatCannotBeBoundEndsTheDaemonWithStatusOne) {
    // A directory that is not empty cannot be unlinked, so bind fails.
    ASSERT_TRUE(sandbox.write_file(std::string(SERVICE_APP_SOCKET_DEVICE_PATH) + "/x", "", 0644));
    start_connected();
    ASSERT_TRUE(router.send_command("AT+CTSA\r"));
    int status = sandbox.stop(daemon_pid, 0, 5000);
    daemon_pid = -1;
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(ServiceLinkTest, ForwardWithoutApplicationGetsNoAnswer) {
    start_connected();
    expect_no_answer("AT+CTSA\r");
    // The link is up without an application: the next forward is lost too,
    // and the daemon goes on serving.
    expect_no_answer("AT+CSS\r");
    EXPECT_EQ(exchange("AT+CIMI\r", 2),
              (std::vector<std::string>{"AT+CIMI\r\r\n+CIMI:", "\r\nOK\r\n"}));
}

// The router goes away while an application is connected, and the next
// application connects while the daemon waits to reconnect: it may be given
// the number of the closed router connection. Its answer has no router to
// go to and is dropped; it must not come back into its own connection.
TEST_F(ServiceLinkTest, AnswerWhileNoRouterIsConnectedIsDropped) {
    logging_on();
    start_connected();
    launch_with("AT+CTSA\r");
    router.stop_listening();
    router.close_client();
    ASSERT_TRUE(wait_for_log("): connect error:", 5000)) << "the daemon did not see the loss";
    ASSERT_TRUE(app.send_bytes(std::string(SERVICE_APP_END_OF_EXCHANGE, 3)));
    ASSERT_TRUE(wait_for_log("): drs client socket closeing"));

    const Logged accepted = {'D', "DRService connection established!\n"};
    ServiceAppStandIn second;
    second.use_receipts(&receipts);
    ASSERT_TRUE(second.connect_to(sandbox.host_path(SERVICE_APP_SOCKET_DEVICE_PATH), 3000));
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (count_logged(accepted) < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(count_logged(accepted), 2U) << "not accepted";
    ASSERT_TRUE(second.send_bytes("\r\n+CTSA:1\r\n\r\nOK\r\n"));

    // The router comes back; a later answer reaches it, and by then anything
    // sent back to the application would have arrived there.
    ASSERT_TRUE(start_router());
    ASSERT_TRUE(router.accept_client(5000));
    // Answered: the daemon has taken the connection as its router link.
    ASSERT_EQ(exchange("Z", 1), std::vector<std::string>{"NA"});
    ASSERT_TRUE(second.send_bytes("\r\n+CTSA:2\r\n"));
    EXPECT_EQ(router.next_send(3000), std::optional<std::string>("\r\n+CTSA:2\r\n"));
    EXPECT_EQ(visible(second.unread()), "");
    EXPECT_TRUE(has_logged({'E', "send error107\n"})) << "not logged as a failed send";
}

// Many thousand rounds of every paced direction: a command answered in two
// sends, two sends of the application relayed by the monitor thread, and a
// probe. Two sends joined in one receive anywhere would change the sends.
TEST_F(ServiceLinkTest, NoTwoSendsJoinOverThousandsOfRounds) {
    const char* rounds_env = getenv("TRAMIX_E2E_PACING_ROUNDS");
    const int rounds = rounds_env && *rounds_env ? atoi(rounds_env) : 10000;
    start_connected();
    launch_with("AT+CTSA\r");
    using Sends = std::vector<std::string>;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(exchange("AT+CIMI\r", 2), (Sends{"AT+CIMI\r\r\n+CIMI:", "\r\nOK\r\n"}))
            << "round " << i;
        ASSERT_TRUE(app.send_bytes("\r\n+CTSA:1"));
        ASSERT_TRUE(app.send_bytes("\r\nOK\r\n"));
        ASSERT_EQ(router.next_send(3000), std::optional<std::string>("\r\n+CTSA:1"))
            << "round " << i;
        ASSERT_EQ(router.next_send(3000), std::optional<std::string>("\r\nOK\r\n"))
            << "round " << i;
        ASSERT_EQ(exchange("Z", 1), Sends{"NA"}) << "round " << i;
    }
}

TEST_F(ServiceLinkTest, LinkSurvivesTheLossOfTheRouter) {
    start_connected();
    launch_with("AT+CTSA\r");
    router.close_client();
    ASSERT_TRUE(router.accept_client(5000));
    EXPECT_EQ(visible(forward("AT+CALRM\r")), visible(record_of("8 AT+CALRM\r")));
    ASSERT_TRUE(app.send_bytes("\r\n+CALRM:0\r\n"));
    EXPECT_EQ(router.next_send(3000), std::optional<std::string>("\r\n+CALRM:0\r\n"));
    EXPECT_EQ(count_lines(am_log(), AM_START_SERVICE_LINE), 1U);
}

}  // namespace

namespace {

// Processes inside this sandbox that run the start intent (the shell and
// am); zombies have no root any more and are not counted.
int intent_processes(const std::string& root) {
    int count = 0;
    DIR* d = opendir("/proc");
    if (!d)
        return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::string proc = std::string("/proc/") + e->d_name;
        char link[4096];
        ssize_t n = readlink((proc + "/root").c_str(), link, sizeof(link) - 1);
        if (n <= 0 || std::string(link, static_cast<size_t>(n)) != root)
            continue;
        std::ifstream in(proc + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        count += cmdline.find("START_BCSERVICE") != std::string::npos;
    }
    closedir(d);
    return count;
}

// am would take ten minutes: the record arrives all the same, and then no
// process of the intent is left (waited for, at most ten seconds).
TEST_F(ServiceLinkTest, SlowStartIntentIsCutOffAfterTwoSeconds) {
    ASSERT_TRUE(sandbox.write_file(AM_SLOW_DEVICE_PATH, "600000\n", 0644));
    start_connected();
    ASSERT_TRUE(router.send_command("AT+CTSA\r"));
    ASSERT_TRUE(start_service_app());
    std::optional<std::string> record = app.next_record(10000);
    ASSERT_TRUE(record.has_value()) << "the launcher waited for am";
    EXPECT_EQ(visible(*record), visible(record_of("7 AT+CTSA\r")));
    int left = intent_processes(sandbox.root());
    for (int i = 0; i < 1000 && left != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = intent_processes(sandbox.root());
    }
    EXPECT_EQ(left, 0) << "am was not killed";
    EXPECT_EQ(am_log(), std::string(AM_START_SERVICE_LINE) + "\n");
    EXPECT_EQ(daemon_children(), "");
}

}  // namespace
