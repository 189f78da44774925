// Handlers that change or test the device's state: download-mode restarts
// (recorded by the reboot stand-in), the reset refused during a PC-sync
// connection, the display broadcast, the initial test and the reactivation
// lock with the real loaded stand-in library.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "daemon_fixture.h"

namespace {

using Sends = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr char REBOOT_RECORD[] = "/dev/reboot_requests";
constexpr char REBOOT_REFUSE[] = "/dev/reboot_refuse";
constexpr char SUD_INI[] = "/mnt/.lfs/sud.ini";
constexpr char POWER_STATE[] = "/sys/power/state";
constexpr char LIRNWIFI_MARKER[] = "/data/data/com.zyl.android.app.lirnwifi/lirnwifi.dat";
constexpr char CSC_PREFERENCES[] =
    "/data/data/com.korvane.zyl.android.application.csc/shared_prefs/csc.preferences_name.xml";
constexpr char MARLET_DEVICE_PATH[] = "/system/lib/libmarlet.so";
constexpr char MARLET_CONF[] = "/dev/peers/marlet.conf";
constexpr char MARLET_LOG[] = "/dev/peers/marlet.log";

constexpr char RESTART_PREFIX[] = "magic=0xfee1dead magic2=0x28121969 cmd=0xa1b2c3d4 arg=";
constexpr char SUD_REPLY[] = "+SUDDLMOD:0,OK\r\n\r\r\nOK\r\n";
constexpr char DISPLAY_LINE[] =
    "broadcast -a android.intent.action.DATA_ROUTER_DISPLAY -n "
    "com.zyl.app.RilErrorNotifier/.PhoneErrorReceiver";

// Guards a wait on an event that should come; the event decides the test.
constexpr auto HANG_GUARD = std::chrono::seconds(30);
// Restart requests come every two seconds; a lower bound with some slack.
constexpr auto RESTART_SPACING_MIN = std::chrono::milliseconds(1500);

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// A stand-in library of the build (or of the directory that
// TRAMIX_E2E_MARLET_DIR names, for a daemon of another architecture).
std::string marlet_build(const char* built, const char* file) {
    const char* dir = getenv("TRAMIX_E2E_MARLET_DIR");
    return dir && *dir ? std::string(dir) + "/" + file : built;
}

// Fixture for the device-control handlers. Each test starts from an empty restart record and an
// empty library log, so `restarts()` and the library-log checks see only requests and calls made
// during that test.
class DeviceControlTest : public DaemonTest {
   protected:
    void SetUp() override {
        DaemonTest::SetUp();
        // Created empty with mode 0666 before the daemon starts. `restarts()` therefore returns an
        // empty vector until the first request is appended.
        ASSERT_TRUE(sandbox.write_file(REBOOT_RECORD, "", 0666));
        ASSERT_TRUE(sandbox.write_file(MARLET_LOG, "", 0666));
    }

    // One string per recorded restart request, in the order the requests were appended.
    std::vector<std::string> restarts() const { return lines_of(sandbox.read_file(REBOOT_RECORD)); }

    // Waits until at least n restart requests are recorded; their lines.
    std::vector<std::string> wait_for_restarts(size_t n) const {
        // The 30-second guard only stops a hang. On timeout the function returns fewer than n
        // lines, so callers that need exactly n lines assert on the size themselves.
        auto guard = Clock::now() + HANG_GUARD;
        std::vector<std::string> seen = restarts();
        while (seen.size() < n && Clock::now() < guard) {
            // Polls every 20 ms. That is short compared with the roughly two-second spacing of
            // restart requests, so the elapsed-time checks measured after this wait stay
            // meaningful.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = restarts();
        }
        return seen;
    }

    // Sends "AT+SUDDLMOD=" with args, expects its one reply with the final
    // OK and then the first restart request, at least about two seconds
    // later; the request's command string.
    std::string sud_restart(const std::string& args) {
        std::string command = "AT+SUDDLMOD=" + args + "\r";
        Sends sends = exchange(command, 1);
        // The time is taken right after the reply arrives. The delay before the restart request is
        // measured from here, not from when the command was sent.
        auto replied = Clock::now();
        EXPECT_EQ(sends, (Sends{command + SUD_REPLY}));
        std::vector<std::string> seen = wait_for_restarts(1);
        // Confirms the handler waits after replying before it asks for a restart. A request within
        // 1.5 s of the reply fails this check.
        EXPECT_GE(Clock::now() - replied, RESTART_SPACING_MIN);
        // Returns a marker string instead of indexing an empty vector. Comparing against the
        // expected mode then fails readably after the guard expires.
        if (seen.empty())
            return "(no restart)";
        // An `rfind` anchored at position 0 is a starts-with test. The recorded line must begin
        // with the fixed prefix before the command string.
        EXPECT_EQ(seen[0].rfind(RESTART_PREFIX, 0), 0U) << seen[0];
        // `sizeof` counts the terminating NUL, so subtracting one skips exactly the prefix
        // characters. For example, a line ending in "arg=download" yields "download".
        return seen[0].substr(sizeof(RESTART_PREFIX) - 1);
    }

    void use_marlet(const std::string& library) {
        // Copies the given build into the device library path with mode 0755. The daemon loads
        // whatever file sits there when the reactivation command runs.
        ASSERT_TRUE(sandbox.copy_file(library, MARLET_DEVICE_PATH, 0755));
    }

    // The lines of a restart command's handler: first up to the end of its
    // first restart request, then only repeated, as many times as the
    // requests have come so far.
    void expect_restart_log(const LogLines& first, const LogLines& repeated) {
        // Waits until the last line of the first block appears. That ensures the whole first block
        // is in the log before comparing, though later repeats may still be arriving.
        wait_for_logged(first.back());
        LogLines lines = handler_log();
        // `ASSERT` rather than `EXPECT`, so the iterator arithmetic below never runs past the end
        // of a short log.
        ASSERT_GE(lines.size(), first.size()) << ::testing::PrintToString(lines);
        // The size is cast to `long` because iterator offsets are signed.
        EXPECT_EQ(LogLines(lines.begin(), lines.begin() + static_cast<long>(first.size())), first);
        // Every line after the first block must cycle through `repeated`. With a three-line
        // `repeated`, extra line k must equal `repeated[k % 3]`, so a partially logged last
        // repetition still matches.
        for (size_t i = first.size(); i < lines.size(); ++i)
            EXPECT_EQ(lines[i], repeated[(i - first.size()) % repeated.size()]) << i;
    }
};

// The lines of "AT+SUDDLMOD=" on its argument word, first token and mode.
LogLines sud_read(const std::string& word, const std::string& first) {
    // The handler logs its whole argument word first, then its first token, each followed by a
    // space and a newline.
    return {debug("[dr_process_SUD_downmode1]" + word + " \n"),
            debug("[dr_process_SUD_downmode2]" + first + " \n")};
}
LogLines sud_mode(const std::string& mode) {
    // The restart command is "sud" followed by the mode, so the logged length is 3 plus the mode
    // length. For example, mode "1" gives "sud1" with length 4.
    return {debug("[dr_process_SUD_downmode4]" + mode + " \n"),
            debug("[reboot cmd is sud" + mode + " ] \n"),
            debug("[reboot cmd length is " + std::to_string(3 + mode.size()) + " ] \n")};
}
// Logged once per restart request. The refused-restart loop therefore repeats it.
const Logged REBOOTING = debug("Rebooting system....\n");

TEST_F(DeviceControlTest, SudWritesTheModeByteRepliesAndRestartsIntoDownload) {
    // The file starts as "0xyz". After mode 1 only its first byte changes, which shows the handler
    // writes a single byte at offset 0.
    ASSERT_TRUE(sandbox.write_file(SUD_INI, "0xyz", 0440));
    logging_on();
    start_connected();
    // With an existing sud.ini, the restart asks for "download" rather than "sud" plus the mode.
    EXPECT_EQ(sud_restart("0,1"), "download");
    // Only byte 0 changes: the file is not truncated.
    EXPECT_EQ(sandbox.read_file(SUD_INI), "1xyz");
    expect_restart_log(sud_read("0,1", "0") + sud_mode("1") + REBOOTING, {REBOOTING});
}

TEST_F(DeviceControlTest, SudCreatesAMissingFileWithTheFirstCharacterOfTheMode) {
    // Creates the /mnt/.lfs directory without sud.ini, so the handler must create the file itself.
    ASSERT_TRUE(sandbox.write_file("/mnt/.lfs/other", ""));
    logging_on();
    start_connected();
    // Only the first character of the mode "7abc" is written, yet the whole mode goes into the
    // logged "sud7abc" command.
    EXPECT_EQ(sud_restart("0,7abc"), "download");
    EXPECT_EQ(sandbox.read_file(SUD_INI), "7");
    expect_restart_log(sud_read("0,7abc", "0") + sud_mode("7abc") + REBOOTING, {REBOOTING});
}

TEST_F(DeviceControlTest, SudWithoutItsFileRestartsWithSudAndTheMode) {
    logging_on();
    start_connected();  // no /mnt/.lfs: the file cannot be created
    // Empty tokens are skipped, so ",,0,,1," parses as first token "0" and mode "1". Because the
    // open fails (errno 2), the restart command falls back to "sud1".
    EXPECT_EQ(sud_restart(",,0,,1,"), "sud1");
    expect_restart_log(sud_read(",,0,,1,", "0") + sud_mode("1") +
                           error("sudDL fd2 open failed errno is 2 \n") + REBOOTING,
                       {REBOOTING});
}

TEST_F(DeviceControlTest, SudFileThatCannotBeWrittenStillCountsAsWritten) {
    // Opens, but every write fails with ENOSPC.
    ASSERT_TRUE(sandbox.write_file("/mnt/.lfs/other", ""));
    ASSERT_EQ(symlink("/dev/full", sandbox.host_path(SUD_INI).c_str()), 0);
    logging_on();
    start_connected();
    // The open succeeded, so the handler asks for "download" even though the one-byte write failed
    // with errno 28.
    EXPECT_EQ(sud_restart("0,1"), "download");
    expect_restart_log(sud_read("0,1", "0") + sud_mode("1") +
                           error("write szArg[1] 1 to sud_fd2 is failed with errno is 28 \n") +
                           REBOOTING,
                       {REBOOTING});
}

TEST_F(DeviceControlTest, SudModeIsCutToNineCharacters) {
    logging_on();
    start_connected();
    // The mode is cut to its first nine characters. The command becomes "sud123456789", logged
    // with length 3 + 9 = 12.
    EXPECT_EQ(sud_restart("0,123456789012345"), "sud123456789");
    expect_restart_log(sud_read("0,123456789012345", "0") + sud_mode("123456789") +
                           error("sudDL fd2 open failed errno is 2 \n") + REBOOTING,
                       {REBOOTING});
}

TEST_F(DeviceControlTest, SudArgumentErrorsChangeNothing) {
    ASSERT_TRUE(sandbox.write_file(SUD_INI, "0", 0644));
    logging_on();
    start_connected();
    // "AT+SUDDLMOD=0,1 " is 16 bytes. Adding 283 blanks and the carriage return makes exactly 300,
    // which the handler rejects on size before logging anything about its argument.
    std::string at_limit = "AT+SUDDLMOD=0,1 " + std::string(283, ' ') + "\r";
    ASSERT_EQ(at_limit.size(), 300U);
    struct Case {
        std::string command;
        LogLines log;
    };
    // Each case is refused after the arguments are read. Covered cases: a first token other than
    // exactly "0" (including "1" and "00"), a token count other than two, an empty or blank
    // argument, and the oversized command.
    const Case cases[] = {
        {"AT+SUDDLMOD=1,1\r", sud_read("1,1", "1")},
        {"AT+SUDDLMOD=0\r", sud_read("0", "0")},
        {"AT+SUDDLMOD=0,1,2\r", sud_read("0,1,2", "0")},
        {"AT+SUDDLMOD=\r", sud_read("", "")},
        {"AT+SUDDLMOD=,,,\r", sud_read(",,,", "")},
        {"AT+SUDDLMOD=00,1\r", sud_read("00,1", "00")},
        {"AT+SUDDLMOD= \r", sud_read("", "")},
        {at_limit, {error("size of response_buffer is larger than the length of szArg0\n")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.command));
        // The log is cleared per case, so `handler_log` holds only this command's lines.
        clear_log();
        // A refusal appends "+CME ERROR:NG" to the echo and is still followed by a separate OK
        // send. That is why two sends are awaited.
        EXPECT_EQ(exchange(c.command, 2), (Sends{c.command + "\r\n+CME ERROR:NG", "\r\nOK\r\n"}));
        EXPECT_EQ(handler_log(), c.log);
    }
    // None of the refused commands touched sud.ini or requested a restart.
    EXPECT_EQ(sandbox.read_file(SUD_INI), "0");
    EXPECT_TRUE(restarts().empty());
}

TEST_F(DeviceControlTest, RefusedRestartIsRequestedAgainEveryTwoSeconds) {
    logging_on();
    ASSERT_TRUE(sandbox.write_file(SUD_INI, "0"));
    // While this file holds "1", the restart recorder refuses each request and appends "
    // refused=1" to the recorded command.
    ASSERT_TRUE(sandbox.write_file(REBOOT_REFUSE, "1"));
    start_connected();
    EXPECT_EQ(sud_restart("0,1"), "download refused=1");

    // Each refusal is followed by another request, about two seconds apart.
    auto previous = Clock::now();
    // The second and third requests must each come at least 1.5 s after the previous one was seen.
    // This shows the handler keeps retrying at a steady interval after each refusal.
    for (size_t n = 2; n <= 3; ++n) {
        std::vector<std::string> seen = wait_for_restarts(n);
        ASSERT_EQ(seen.size(), n);
        EXPECT_GE(Clock::now() - previous, RESTART_SPACING_MIN);
        previous = Clock::now();
        EXPECT_EQ(seen.back(), std::string(RESTART_PREFIX) + "download refused=1");
    }
    // Granted once the refusal ends.
    unlink(sandbox.host_path(REBOOT_REFUSE).c_str());
    std::vector<std::string> seen;
    auto guard = Clock::now() + HANG_GUARD;
    // A request already in flight may still be refused, so this waits for one more line at a time.
    // It stops once the last line has no "refused", or when the 30-second guard runs out.
    do {
        seen = wait_for_restarts(restarts().size() + 1);
    } while (!seen.empty() && seen.back().find("refused") != std::string::npos &&
             Clock::now() < guard);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::string(RESTART_PREFIX) + "download");
    // "Rebooting system...." is logged even for a granted request, as the last step of each
    // attempt.
    EXPECT_TRUE(has_logged({'D', "Rebooting system....\n"}));
}

TEST_F(DeviceControlTest, MonitorThreadRelaysDuringTheRestartLoop) {
    ASSERT_TRUE(sandbox.write_file(REBOOT_REFUSE, "1"));
    start_connected();
    // Sending AT+CTSA=1,2 before the service app starts leads the app to deliver one record, which
    // the next assertion waits for. After that, the router-app link is established.
    ASSERT_TRUE(router.send_command("AT+CTSA=1,2\r"));
    ASSERT_TRUE(start_service_app());
    ASSERT_TRUE(app.next_record(5000).has_value());

    // There is no sud.ini in this sandbox, so the command is "sud1". The refusal file makes the
    // restart loop run on indefinitely.
    EXPECT_EQ(sud_restart("0,1"), "sud1 refused=1");
    // Bytes written by the app while the restart loop keeps retrying must still reach the router
    // unchanged. This shows the relay does not wait for that loop.
    ASSERT_TRUE(app.send_bytes("\r\n+CTSA:1,2\r\n"));
    EXPECT_EQ(router.next_send(5000), std::optional<std::string>("\r\n+CTSA:1,2\r\n"));
}

// Each restart attempt after the wake-up logs these three lines. The byte count is 2 when the
// wake-up write succeeded.
const LogLines FUS_REPEATED = {debug("Number of bytes written = [2]\n"), REBOOTING,
                               debug("system(reboot) returned [0]\n")};

TEST_F(DeviceControlTest, FusWakesTheDeviceAndRestartsIntoDownloadWithoutAReply) {
    // The state file starts as "mem". After the handler writes "on" over its first two bytes
    // without truncating, it reads "onm".
    ASSERT_TRUE(sandbox.write_file(POWER_STATE, "mem"));
    logging_on();
    start_connected();
    ASSERT_TRUE(router.send_command("AT+FUS?\r"));
    std::vector<std::string> seen = wait_for_restarts(1);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0], std::string(RESTART_PREFIX) + "download");
    EXPECT_EQ(sandbox.read_file(POWER_STATE), "onm");
    // AT+FUS? sends nothing back to the router. The zero-millisecond wait only checks that no send
    // is already queued.
    EXPECT_FALSE(router.next_send(0).has_value());
    expect_restart_log(
        LogLines{debug("Wakeup devices...\n"), debug("Opneed file /sys/power/state\n"),
                 debug("Wakeup devices [2]\n")} +
            FUS_REPEATED,
        FUS_REPEATED);
}

TEST_F(DeviceControlTest, FusRestartsEvenWithoutThePowerStateFile) {
    logging_on();
    start_connected();
    ASSERT_TRUE(router.send_command("AT+FUS?\r"));
    std::vector<std::string> seen = wait_for_restarts(1);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0], std::string(RESTART_PREFIX) + "download");
    EXPECT_FALSE(router.next_send(0).has_value());
    // Without the state file nothing was written, so each attempt reports 0 bytes written, but the
    // restart requests still follow.
    const LogLines repeated = {debug("Number of bytes written = [0]\n"), REBOOTING,
                               debug("system(reboot) returned [0]\n")};
    expect_restart_log(
        LogLines{debug("Wakeup devices...\n"), error("Error opening file /sys/power/state\n")} +
            repeated,
        repeated);
}

TEST_F(DeviceControlTest, AtzIsRefusedWhilePcSyncIsConnected) {
    logging_on();
    start_connected();
    // The handler logs the marker path without a leading slash, so the expected lines use this
    // form rather than `LIRNWIFI_MARKER`.
    const std::string marker = "data/data/com.zyl.android.app.lirnwifi/lirnwifi.dat";
    const LogLines not_connected = {debug("ATZ Request\n"),
                                    error("Error opening file " + marker + "\n")};
    // Without the marker file, the ATZ reply is just the OK, with no echo in front.
    EXPECT_EQ(exchange("ATZ\r", 1), (Sends{"\r\nOK\r\n"}));
    EXPECT_EQ(handler_log(), not_connected);
    ASSERT_TRUE(sandbox.write_file(LIRNWIFI_MARKER, ""));
    clear_log();
    // Once the marker exists, ATZ is refused: the echo followed by ERROR, in a single send.
    EXPECT_EQ(exchange("ATZ\r", 1), (Sends{"ATZ\r\r\nERROR\r\n"}));
    EXPECT_EQ(handler_log(),
              (LogLines{debug("ATZ Request\n"), debug("Opened file " + marker + "\n"),
                        debug("LIRNWIFI is connected\n"), error("Unsupported Request\n")}));
    // Removing the marker restores the original behaviour, so the check is made on each ATZ rather
    // than remembered.
    unlink(sandbox.host_path(LIRNWIFI_MARKER).c_str());
    clear_log();
    EXPECT_EQ(exchange("ATZ\r", 1), (Sends{"\r\nOK\r\n"}));
    EXPECT_EQ(handler_log(), not_connected);
}

TEST_F(DeviceControlTest, DisplayRequestRunsTheBroadcastWithLettersAndDigitsOnly) {
    logging_on();
    start_connected();
    // Forty letters, used to show that msg1 is cut to 29 characters before it reaches the
    // broadcast line.
    std::string letters40(40, 'q');
    struct Case {
        std::string args;
        std::optional<std::string> am_line;  // nothing: rejected
        LogLines log;
    };
    // Builds the handler's first two lines: the whole argument word, then its first token.
    auto read = [](const std::string& word, const std::string& first) {
        return LogLines{debug("[dr_process_display_string_no1]" + word + " \n"),
                        debug("[dr_process_display_string_no2]" + first + " \n")};
    };
    // Builds the lines for the parsed words. The second argument is the token count the handler
    // logs, for example "4" for "0,Hello,World,1" and "3" when the index is missing.
    auto words = [](const std::string& msg1, const std::string& count, const std::string& msg2,
                    const std::string& index) {
        return LogLines{debug("[dr_process_display_string_no4]" + msg1 + " ,count" + count + "\n"),
                        debug("[dr_process_display_string_no5]" + msg2 + " \n"),
                        debug("[dr_process_display_string_no6]" + index + " \n")};
    };
    // Lines logged by the daemon around the launch. `CHILD_PID` is the pid it reports for the
    // child.
    const LogLines broadcast = {debug(std::string("child pid = ") + CHILD_PID + ".\n"),
                                debug("sending intent finished.\n"),
                                debug("display_string_no sending intent result = 1.\n")};
    const Logged invalid = error("Invalid string for AT+DISSTRNO");
    // Accepted cases need first token "0", letters-only messages and a digits-only index, with
    // empty tokens skipped. Each of the following is refused: a digit in a message, a letter in
    // the index, shell characters, a wrong token count, a first token other than "0", an empty
    // argument, or an oversized command.
    const Case cases[] = {
        {"0,Hello,World,1",
         std::string(DISPLAY_LINE) + " --es msg1 Hello --es msg2 World --es index 1",
         read("0,Hello,World,1", "0") + words("Hello", "4", "World", "1") + broadcast},
        {",0,,ab,CD,,42,", std::string(DISPLAY_LINE) + " --es msg1 ab --es msg2 CD --es index 42",
         read(",0,,ab,CD,,42,", "0") + words("ab", "4", "CD", "42") + broadcast},
        {"0," + letters40 + ",x,9",
         std::string(DISPLAY_LINE) + " --es msg1 " + std::string(29, 'q') +
             " --es msg2 x --es index 9",
         read("0," + letters40 + ",x,9", "0") + words(std::string(29, 'q'), "4", "x", "9") +
             broadcast},
        {"0,He1lo,World,1", std::nullopt, read("0,He1lo,World,1", "0") + invalid},
        {"0,Hello,World,1a", std::nullopt, read("0,Hello,World,1a", "0") + invalid},
        {"0,Hello,World", std::nullopt,
         read("0,Hello,World", "0") + words("Hello", "3", "World", "")},
        {"0,Hello,World,1,2", std::nullopt,
         read("0,Hello,World,1,2", "0") + words("Hello", "4", "World", "1")},
        {"1,Hello,World,1", std::nullopt, read("1,Hello,World,1", "1")},
        {"", std::nullopt, read("", "")},
        {"0,a;reboot,b,1", std::nullopt, read("0,a;reboot,b,1", "0") + invalid},
        {"0,$(id),b,1", std::nullopt, read("0,$(id),b,1", "0") + invalid},
        {"0,a'b,c,1", std::nullopt, read("0,a'b,c,1", "0") + invalid},
        {"0,a,b,1" + std::string(300, ' '),
         std::nullopt,
         {error("size of response_buffer is larger than the length of szArg0\n")}},
    };
    // `am_log` records every broadcast since the daemon started, so the expected text grows by one
    // line per accepted case.
    std::string expected_am;
    for (const Case& c : cases) {
        SCOPED_TRACE(visible(c.args));
        std::string command = "AT+DISSTRNO=" + c.args + "\r";
        // An accepted request replies "+DISSTRNO:0,OK" right after the echo. A rejected one
        // appends "\r\n+CME ERROR:NG" instead. Both are followed by a separate OK.
        std::string body = c.am_line ? "+DISSTRNO:0,OK\r\n" : "\r\n+CME ERROR:NG";
        // Records already present are skipped. `handler_log` and `children_log` then hold only
        // this case's lines, without clearing the log.
        size_t before = log_records().size();
        EXPECT_EQ(exchange(command, 2), (Sends{command + body, "\r\nOK\r\n"}));
        if (c.am_line)
            expected_am += *c.am_line + "\n";
        EXPECT_EQ(am_log(), expected_am);
        EXPECT_EQ(handler_log(before), c.log);
        // The child of the broadcast logs its two lines before the shell.
        EXPECT_EQ(
            children_log(before),
            c.am_line ? (LogLines{debug("child pid = 0.\n"), debug("execute sh.\n")}) : LogLines{});
    }
    // At least one invalid-string line was logged, with level 'E', somewhere in the run.
    EXPECT_TRUE(has_logged({'E', "Invalid string for AT+DISSTRNO"}));
}

// The launcher's child cannot start the shell: it says so and ends; the
// daemon still counts the broadcast as sent.
TEST_F(DeviceControlTest, DisplayRequestWithoutAShell) {
    // Without /system/bin/sh the child's `execl` fails. The reply is still the success form, and
    // no broadcast line is recorded.
    ASSERT_EQ(unlink(sandbox.host_path("/system/bin/sh").c_str()), 0);
    logging_on();
    start_connected();
    const std::string command = "AT+DISSTRNO=0,Hello,World,1\r";
    EXPECT_EQ(exchange(command, 2), (Sends{command + "+DISSTRNO:0,OK\r\n", "\r\nOK\r\n"}));
    // Nothing reaches the broadcast log because the shell never ran.
    EXPECT_EQ(am_log(), "");
    EXPECT_EQ(children_log(), (LogLines{debug("child pid = 0.\n"), debug("execute sh.\n"),
                                        error("execl fail -1\n")}));
}

// Preferences that end before the lines that could hold the setting.
TEST_F(DeviceControlTest, InitialTestWithPreferencesThatEndEarly) {
    logging_on();
    start_connected();
    // Logged whenever the preferences file opens. The following lines depend on how far reading
    // gets.
    const Logged opened = debug("there's preferences file, use the vaule of file\n");
    struct Case {
        const char* name;
        std::string prefs;
        LogLines log;  // the probe's lines
    };
    // Every case here ends in "+INITTEST:1,NG". An empty file fails on the first line read and a
    // single-line file on the second. A file without the closing map tag logs nothing further, yet
    // still yields NG.
    const Case cases[] = {
        {"empty", "", {opened, error("The first line of fgets returns NULL\n")}},
        {"one_line",
         "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n",
         {opened, error("Second line of fgets returns NULL\n")}},
        {"no_map_end", "<?xml?>\n<map>\n<string name=\"x\">y</string>\n", {opened}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sandbox.write_file(CSC_PREFERENCES, c.prefs));
        clear_log();
        const std::string command = "AT+INITTEST=1,0,0\r";
        // The arguments "1,0,0" are valid, so the NG comes from the preferences alone.
        EXPECT_EQ(exchange(command, 2), (Sends{command + "+INITTEST:1,NG\r\n", "\r\nOK\r\n"}));
        EXPECT_EQ(handler_log(),
                  (LogLines{debug("AT+INITTEST\n"), debug("[dr_process_inittest_no1]1,0,0 \n"),
                            debug("[dr_process_inittest_no2]1 \n"),
                            debug("[dr_process_inittest_no3]0 \n"),
                            debug("[dr_process_inittest_no4]0 \n")} +
                   c.log));
    }
}

TEST_F(DeviceControlTest, InitialTestAsksTheProbesInOrder) {
    logging_on();
    start_connected();
    const std::string prefs_done =
        "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<map>\n"
        "    <boolean name=\"csc.key.csc_modem_setting_done\" value=\"true\" />\n</map>\n";
    const std::string prefs_not_done =
        "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<map>\n"
        "    <boolean name=\"csc.key.csc_modem_setting_done\" value=\"false\" />\n</map>\n";
    struct Case {
        const char* name;
        std::string args;
        const char* factory;               // nothing: unset
        std::optional<std::string> prefs;  // nothing: no file
        bool ok;
        LogLines log;  // after "AT+INITTEST\n"
    };
    auto read = [](const std::string& word, const std::string& first) {
        return LogLines{debug("[dr_process_inittest_no1]" + word + " \n"),
                        debug("[dr_process_inittest_no2]" + first + " \n")};
    };
    // The four argument lines logged for the valid arguments "1,0,0": word, then the three tokens.
    const LogLines valid = read("1,0,0", "1") + debug("[dr_process_inittest_no3]0 \n") +
                           debug("[dr_process_inittest_no4]0 \n");
    // A factory build logs this property line and replies OK without reading the preferences.
    const Logged factory = debug("[ril.atd_status]: []\n");
    const Logged no_file = error("there's no preferences file\n");
    const Logged file = debug("there's preferences file, use the vaule of file\n");
    // A factory value matching "factory" at its start gives OK; "factory_user" matches but
    // "Factory" does not. Otherwise OK needs the setting-done value "true" in the preferences.
    // Arguments must be exactly "1,0,0", with trailing blanks allowed, and the whole command must
    // stay below 30 bytes.
    const Case cases[] = {
        {"factory_build", "1,0,0", "factory", std::nullopt, true, valid + factory},
        {"factory_prefix", "1,0,0", "factory_user", std::nullopt, true, valid + factory},
        {"capital_factory", "1,0,0", "Factory", std::nullopt, false, valid + no_file},
        {"settings_done", "1,0,0", nullptr, prefs_done, true, valid + file},
        {"settings_not_done", "1,0,0", nullptr, prefs_not_done, false, valid + file},
        {"no_preferences", "1,0,0", nullptr, std::nullopt, false, valid + no_file},
        {"blank_after_the_word", "1,0,0" + std::string(11, ' '), "factory", std::nullopt, true,
         valid + factory},
        {"thirty_bytes",
         "1,0,0" + std::string(12, ' '),
         "factory",
         std::nullopt,
         false,
         {error("size of response_buffer is larger than the length of szArg0\n")}},
        {"wrong_number", "1,0,1", "factory", std::nullopt, false,
         read("1,0,1", "1") + error("Invalid number for AT+INITTEST")},
        {"first_token", "2,0,0", "factory", std::nullopt, false, read("2,0,0", "2")},
        {"two_tokens", "1,0", "factory", std::nullopt, false, read("1,0", "1")},
        {"four_tokens", "1,0,0,0", "factory", std::nullopt, false, read("1,0,0,0", "1")},
        {"empty", "", "factory", std::nullopt, false, read("", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory property is set or removed on each case, so no value carries over from the
        // previous case.
        if (c.factory)
            sandbox.set_property("ro.factory.factory_binary", c.factory);
        else
            sandbox.unset_property("ro.factory.factory_binary");
        // The preferences file is removed on each case, before an optional fresh copy is written.
        unlink(sandbox.host_path(CSC_PREFERENCES).c_str());
        if (c.prefs) {
            ASSERT_TRUE(sandbox.write_file(CSC_PREFERENCES, *c.prefs));
        }
        std::string command = "AT+INITTEST=" + c.args + "\r";
        // Every case still gets the two-send shape. Only the OK/NG word in the first send varies.
        std::string body = c.ok ? "+INITTEST:1,OK\r\n" : "+INITTEST:1,NG\r\n";
        size_t before = log_records().size();
        EXPECT_EQ(exchange(command, 2), (Sends{command + body, "\r\nOK\r\n"}));
        EXPECT_EQ(handler_log(before), LogLines{debug("AT+INITTEST\n")} + c.log);
    }
    // A factory build never reads the preferences: only the cases of
    // normal builds (three of them) looked for the file.
    std::string log = sandbox.log_text();
    size_t looked = 0;
    // Counts every occurrence of "preferences file" in the whole log. Searching from one past each
    // hit keeps overlapping searches from counting the same hit twice.
    for (size_t at = log.find("preferences file"); at != std::string::npos;
         at = log.find("preferences file", at + 1))
        ++looked;
    // "Factory" is not a factory value, so that case read the preferences too. It joins
    // settings_done, settings_not_done and no_preferences, making four lookups.
    EXPECT_EQ(looked, 4U);  // "capital_factory", and three normal builds
    EXPECT_TRUE(has_logged({'E', "Invalid number for AT+INITTEST"}));
    EXPECT_TRUE(has_logged({'E', "size of response_buffer is larger than the length of szArg0\n"}));
}

// One reactivation case. `conf` sets the library's results, `reply` is what follows the echo, and
// `call` is the library's logged call.
struct ReactiveCase {
    const char* name;
    std::string args;
    std::string conf;   // the stand-in library's results
    std::string reply;  // after the echo
    std::string call;   // what the library was asked ("": nothing)
    LogLines log;       // after the handler's two lines on its argument word
};

// The handler's lines on the argument word and its number.
LogLines reactive_read(const std::string& word, int attr) {
    // The handler logs its argument word and the number it read from the word's start.
    return {debug("[dr_process_reactive]" + word + " \n"),
            debug("attr = " + std::to_string(attr) + " \n")};
}

const Logged NO_API = error("dr_process_reactive] can not invoke API");

// The library's log line for an accept call. It gives the key, its length and the fixed "zeroed=1
// status=-1" fields.
std::string accept_call(const std::string& key) {
    return "DA_Session_Accept key=" + key + " length=" + std::to_string(key.size()) +
           " zeroed=1 status=-1\n";
}

TEST_F(DeviceControlTest, ReactivationLockRepliesFromTheLoadedLibrary) {
    use_marlet(marlet_build(MARLET_LIBRARY, "libmarlet.so"));
    logging_on();
    start_connected();
    // 3,059 T's plus the 12-byte "+REACTIVE=2," make 3,071 bytes. This is the longest output
    // accepted; one more character gives TOO_LONG.
    const std::string fits(3059, 'T');  // "+REACTIVE=2," and it fill 3071 bytes
    const std::string key600(600, 'k');
    const std::string too_long = "DA_Session_Accept output of ";
    // A query ("1,...") needs exactly "1,0,0". The flag is reported as LOCK for 1, UNLOCK for 0
    // and NG(value) otherwise. Step 0 of "2,..." accepts the key, step 1 completes it, and other
    // steps give INVALID_PARAM. Numbers other than 1 and 2 get no reply text at all.
    const ReactiveCase cases[] = {
        {"locked",
         "1,0,0",
         "rpmb=1",
         "+REACTIVE=1,LOCK",
         "getRPMBFlag 16\n",
         {debug("getRPMFlag return: +REACTIVE=1,LOCK \n")}},
        {"unlocked",
         "1,0,0",
         "rpmb=0",
         "+REACTIVE=1,UNLOCK",
         "getRPMBFlag 16\n",
         {debug("getRPMFlag return: +REACTIVE=1,UNLOCK \n")}},
        {"flag_error",
         "1,0,0",
         "rpmb=7",
         "+REACTIVE=1,NG(7)",
         "getRPMBFlag 16\n",
         {debug("getRPMFlag return: +REACTIVE=1,NG(7) \n")}},
        {"negative_flag_error",
         "1,0,0",
         "rpmb=-3",
         "+REACTIVE=1,NG(-3)",
         "getRPMBFlag 16\n",
         {debug("getRPMFlag return: +REACTIVE=1,NG(-3) \n")}},
        {"query_not_zeros", "1,0,1", "", "+REACTIVE=1,NG(INVALID_PARAM)", "", {}},
        {"query_too_long", "1,0,00", "", "+REACTIVE=1,NG(INVALID_PARAM)", "", {}},
        {"accepted",
         "2,0,KEY123",
         "accept_text=Q2hhbGxlbmdl",
         "+REACTIVE=2,Q2hhbGxlbmdl",
         accept_call("KEY123"),
         {debug("DA_Session_Accept key: KEY123 \n")}},
        {"accept_error",
         "2,0,KEY",
         "accept=5\naccept_text=ignored",
         "+REACTIVE=2,NG(5)",
         accept_call("KEY"),
         {debug("DA_Session_Accept key: KEY \n")}},
        {"accept_empty_key",
         "2,0,",
         "accept_text=x",
         "+REACTIVE=2,x",
         accept_call(""),
         {debug("DA_Session_Accept key:  \n")}},
        {"accept_key_cut_to_the_word",
         "2,0," + key600,
         "accept_text=x",
         "+REACTIVE=2,x",
         accept_call(std::string(508, 'k')),
         {debug("DA_Session_Accept key: " + std::string(508, 'k') + " \n")}},
        {"accept_fills_the_reply",
         "2,0,K",
         "accept_text=" + fits,
         "+REACTIVE=2," + fits,
         accept_call("K"),
         {debug("DA_Session_Accept key: K \n")}},
        {"accept_one_byte_too_many",
         "2,0,K",
         "accept_text=" + fits + "T",
         "+REACTIVE=2,NG(TOO_LONG)",
         accept_call("K"),
         {debug("DA_Session_Accept key: K \n"),
          error(too_long + "3060 bytes does not fit the reply\n")}},
        {"accept_fills_its_buffer",
         "2,0,K",
         "accept_text=" + std::string(3100, 'T'),
         "+REACTIVE=2,NG(TOO_LONG)",
         accept_call("K"),
         {debug("DA_Session_Accept key: K \n"),
          error(too_long + "3072 bytes does not fit the reply\n")}},
        // The garbled text of this line is logged mended (see README, Choices).
        {"completed",
         "2,1,KEY",
         "complete=0",
         "+REACTIVE=2,OK",
         "DA_Session_Complete key=KEY length=3\n",
         {debug("DA_Session_Complete key: KEY \n")}},
        {"complete_refused",
         "2,1,KEY",
         "complete=9",
         "+REACTIVE=2,NG",
         "DA_Session_Complete key=KEY length=3\n",
         {debug("DA_Session_Complete key: KEY \n")}},
        {"unknown_step", "2,2,x", "", "+REACTIVE=2,NG(INVALID_PARAM)", "", {}},
        {"no_comma_after_step", "2,0x", "", "+REACTIVE=2,NG(INVALID_PARAM)", "", {}},
        {"step_missing", "2", "", "+REACTIVE=2,NG(INVALID_PARAM)", "", {}},
        {"other_operation", "3", "", "", "", {}},
        {"no_number", "x,0,0", "", "", "", {}},
        {"nothing", "", "", "", "", {}},
    };
    for (const ReactiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the library's results and empties its log, so the log check sees only
        // this command's load, call and unload.
        ASSERT_TRUE(sandbox.write_file(MARLET_CONF, c.conf + "\n"));
        ASSERT_TRUE(sandbox.write_file(MARLET_LOG, "", 0666));
        std::string command = "AT+REACTIVE=" + c.args + "\r";
        clear_log();
        Sends sends = exchange(command, 2);
        // `ASSERT` so that indexing `sends[1]` below is safe.
        ASSERT_EQ(sends.size(), 2U);
        // `visible` is applied to both sides, so a mismatch in the carriage returns and line feeds
        // is printed readably.
        EXPECT_EQ(visible(sends[0]), visible(command + c.reply));
        EXPECT_EQ(sends[1], "\r\nOK\r\n");
        // Loaded for the command, at most one call, released before the reply.
        EXPECT_EQ(sandbox.read_file(MARLET_LOG), "load\n" + c.call + "unload\n");
        // The handler's argument word holds at most 512 characters. The same cut is applied here
        // to build the expected first line.
        std::string word = c.args.substr(0, std::min<size_t>(c.args.size(), 512));
        // `atoi` gives the handler's logged number. Both "x,0,0" and the empty argument give 0.
        EXPECT_EQ(handler_log(), reactive_read(word, atoi(c.args.c_str())) + c.log);
    }
}

TEST_F(DeviceControlTest, ReactivationOutputThatWouldNotFitAfterALongEchoIsRefused) {
    use_marlet(marlet_build(MARLET_LIBRARY, "libmarlet.so"));
    logging_on();
    start_connected();
    // 1100 bytes of echo leave 2996 for "+REACTIVE=2," and the output text.
    std::string command = "AT+REACTIVE=2,0,K " + std::string(1081, 'x') + "\r";
    ASSERT_EQ(command.size(), 1100U);
    struct Case {
        const char* name;
        size_t output;  // characters of the library's output text
        bool fits;
    };
    // 1,100 bytes of echo, plus the 12-byte prefix and 2,984 characters, make 4,096 bytes, which
    // fits. With 2,985 characters it makes 4,097, which is refused. 3,059 characters would fit
    // without the long echo but not here.
    const Case cases[] = {
        {"fills_the_buffer", 2984, true},
        {"one_byte_past_the_buffer", 2985, false},
        {"whole_reply_text_past_the_buffer", 3059, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output(c.output, 'T');
        ASSERT_TRUE(sandbox.write_file(MARLET_CONF, "accept_text=" + output + "\n"));
        std::string reply = c.fits ? "+REACTIVE=2," + output : "+REACTIVE=2,NG(TOO_LONG)";
        clear_log();
        Sends sends = exchange(command, 2);
        ASSERT_EQ(sends.size(), 2U);
        // The size is compared first, so an overlong or cut reply shows as a plain count before
        // the large string comparison.
        EXPECT_EQ(sends[0].size(), command.size() + reply.size());
        EXPECT_EQ(sends[0], command + reply);
        EXPECT_EQ(sends[1], "\r\nOK\r\n");
        // Only the refusals are log-checked. Their error gives the output length as returned by
        // the library.
        if (!c.fits) {
            EXPECT_EQ(handler_log(),
                      reactive_read("2,0,K", 2) + debug("DA_Session_Accept key: K \n") +
                          error("DA_Session_Accept output of " + std::to_string(c.output) +
                                " bytes does not fit the reply\n"));
        }
    }
}

TEST_F(DeviceControlTest, ReactivationWithoutTheLibraryOrOneOfItsFunctions) {
    logging_on();
    start_connected();
    ASSERT_TRUE(sandbox.write_file(MARLET_CONF, "rpmb=1\n"));
    struct Case {
        const char* name;
        std::optional<std::string> library;  // nothing: no file
        const char* args;
        std::string reply;  // nothing after the echo: ERROR
        LogLines log;
    };
    // The logged `dlopen` path has no leading slash.
    const Logged absent = error(
        "dlopen failed : system/lib/libmarlet.so: cannot open shared object file: No such file "
        "or directory\n");
    const Logged unsupported = error("Unsupported Request\n");
    // Without the file the command is refused with ERROR and no argument lines are logged. With
    // the file, a missing function yields NG(NO_API) only for the step that needs it, while the
    // other steps still work.
    const Case cases[] = {
        {"absent", std::nullopt, "1,0,0", "", {absent, unsupported}},
        {"absent_unlock", std::nullopt, "2,0,K", "", {absent, unsupported}},
        {"no_flag", marlet_build(MARLET_NO_RPMB_FLAG_LIBRARY, "libmarlet_no_rpmb_flag.so"), "1,0,0",
         "+REACTIVE=1,NG(NO_API)", reactive_read("1,0,0", 1) + NO_API},
        {"no_flag_accept_present",
         marlet_build(MARLET_NO_RPMB_FLAG_LIBRARY, "libmarlet_no_rpmb_flag.so"), "2,1,K",
         "+REACTIVE=2,OK", reactive_read("2,1,K", 2) + debug("DA_Session_Complete key: K \n")},
        {"no_accept", marlet_build(MARLET_NO_ACCEPT_LIBRARY, "libmarlet_no_accept.so"), "2,0,K",
         "+REACTIVE=2,NG(NO_API)", reactive_read("2,0,K", 2) + NO_API},
        {"no_complete", marlet_build(MARLET_NO_COMPLETE_LIBRARY, "libmarlet_no_complete.so"),
         "2,1,K", "+REACTIVE=2,NG(NO_API)", reactive_read("2,1,K", 2) + NO_API},
        {"no_complete_flag_present",
         marlet_build(MARLET_NO_COMPLETE_LIBRARY, "libmarlet_no_complete.so"), "1,0,0",
         "+REACTIVE=1,LOCK",
         reactive_read("1,0,0", 1) + debug("getRPMFlag return: +REACTIVE=1,LOCK \n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed on each case, so the absent cases really have no library, and each other case
        // loads only its own build.
        unlink(sandbox.host_path(MARLET_DEVICE_PATH).c_str());
        if (c.library)
            use_marlet(*c.library);
        std::string command = std::string("AT+REACTIVE=") + c.args + "\r";
        // An empty reply means the single ERROR send. Otherwise the reply text is followed by a
        // separate OK, so `expected.size()` gives the number of sends to await.
        Sends expected = c.reply.empty() ? Sends{command + "\r\nERROR\r\n"}
                                         : Sends{command + c.reply, "\r\nOK\r\n"};
        clear_log();
        EXPECT_EQ(exchange(command, expected.size()), expected);
        EXPECT_EQ(handler_log(), c.log);
    }
}

}  // namespace
