// The simulated device's console (atconsole, which tools/run-device.sh runs)
// as a user meets it: every way out, its exit status and message, and that
// nothing of the device is left running: no process whose root is the
// sandbox, and no sandbox. Needs root, as the console does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One run of the console, its input a pipe and its output (both streams) read
// here.
class Console {
   public:
    explicit Console(std::vector<std::string> args) {
        args.insert(args.begin(), ATCONSOLE_BINARY);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Console() {
        if (pid_ > 0 && status_ == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_input();
        close_output();
    }

    // Reads the output until it holds text (true) or ends (false).
    bool read_until(const std::string& text) {
        while (output_ >= 0 && text_.find(text, seen_) == std::string::npos)
            if (!take_output())
                return false;
        if (output_ < 0)
            return false;
        seen_ = text_.find(text, seen_) + text.size();
        return true;
    }
    void type(const std::string& line) {
        std::string l = line + "\n";
        ASSERT_EQ(write(input_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    void close_input() {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    void close_output() {
        if (output_ >= 0)
            close(output_);
        output_ = -1;
    }
    // Reads the output until the console has ended, then what is left of it,
    // and returns the wait status. A daemon left running would hold the
    // output open: the end of the console is the event waited for.
    int finish() {
        int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        for (;;) {
            pollfd fds[2] = {{ended, POLLIN, 0}, {output_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents && !take_output())
                close_output();
            if (fds[0].revents || ended < 0)
                break;
        }
        if (ended >= 0)
            close(ended);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        if (output_ >= 0) {
            fcntl(output_, F_SETFL, O_NONBLOCK);
            while (take_output()) {
            }
        }
        return status_;
    }
    pid_t pid() const { return pid_; }
    const std::string& text() const { return text_; }
    // From "device sandbox ROOT, tramix pid N".
    std::string sandbox_root() const { return field("device sandbox ", ','); }
    pid_t daemon_pid() const { return std::atoi(field("tramix pid ", '\n').c_str()); }

   private:
    // One read of the output; false at its end (or nothing there, when the
    // descriptor does not block).
    bool take_output() {
        char chunk[4096];
        ssize_t n;
        while ((n = read(output_, chunk, sizeof(chunk))) < 0 && errno == EINTR) {
        }
        if (n <= 0)
            return false;
        text_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    std::string field(const std::string& after, char end) const {
        size_t at = text_.find(after);
        if (at == std::string::npos)
            return {};
        at += after.size();
        return text_.substr(at, text_.find(end, at) - at);
    }

    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    int status_ = -1;
    std::string text_;
    size_t seen_ = 0;
};

// Processes whose root directory is the sandbox (or was, before it was
// removed): the daemon and whatever it started.
std::vector<std::string> processes_in(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        std::string dir = std::filesystem::read_symlink(e.path() / "root", ec).string();
        if (!ec && (dir == root || dir == root + " (deleted)"))
            out.push_back(e.path().filename().string());
    }
    return out;
}

std::string script_file(const std::string& text) {
    char tmpl[] = "/tmp/atconsole-script-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) {
        ssize_t n = write(fd, text.data(), text.size());
        (void)n;
        close(fd);
    }
    return tmpl;
}

// Bad input: a clear message and status 2, and nothing is started.
TEST(Console, BadInputIsRefusedBeforeAnythingStarts) {
    struct Case {
        std::vector<std::string> args;
        std::string script;  // written to a file given as --script, when not empty
        std::string message;
    } cases[] = {
        {{"--wait", "abc"}, "", "atconsole: --wait takes a number of milliseconds, not \"abc\""},
        {{"--wait", "12x"}, "", "not \"12x\""},
        {{"--wait", "-5"}, "", "not \"-5\""},
        {{"--wait", "99999999999"}, "", "not \"99999999999\""},
        {{"--wait", ""}, "", "not \"\""},
        {{}, "AT\\xZZ\n", ":1: \\x must be followed by two hex digits: AT\\xZZ"},
        {{},
         "# a comment\nAT+GMM\n\nAT\\x4\n",
         ":4: \\x must be followed by two hex digits: AT\\x4"},
        {{}, "AT\\x4G\n", ":1: \\x must be followed by two hex digits: AT\\x4G"},
        {{"--script", "/nonexistent/script"}, "", "atconsole: cannot read /nonexistent/script"},
        {{"--bogus"}, "", "usage: atconsole"},
    };
    for (auto& c : cases) {
        std::string file;
        if (!c.script.empty()) {
            file = script_file(c.script);
            c.args = {"--script", file};
        }
        Console console(c.args);
        int status = console.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << console.text();
        EXPECT_NE(console.text().find(c.message), std::string::npos) << console.text();
        EXPECT_EQ(console.text().find("device sandbox"), std::string::npos) << console.text();
        if (!file.empty())
            unlink(file.c_str());
    }
}

// Every way out of a running device: the status, the message, and nothing of
// the device left.
struct Exit {
    const char* name;
    std::vector<std::string> args;
    enum How {
        kEndOfInput,
        kSignalConsole,
        kKillDaemon,
        kTermDaemon,
        kOutputGone,
        kSlowChildThenSignal,
        kScriptEnds,
        kBadTypedLineThenEnd
    } how;
    int sig;
    int status;  // exit status expected
    const char* message;
};

void PrintTo(const Exit& e, std::ostream* os) {
    *os << e.name;
}

class ConsoleExit : public ::testing::TestWithParam<Exit> {};

TEST_P(ConsoleExit, StopsTheDaemonAndEveryPeer) {
    const Exit& c = GetParam();
    std::string file;
    std::vector<std::string> args = c.args;
    if (c.how == Exit::kScriptEnds) {
        file = script_file("AT+GMM\nAT+NOPE\n");
        args = {"--script", file, "--wait", "200"};
    }
    Console console(args);
    const char* ready = c.how == Exit::kScriptEnds ? "device sandbox"
                        : std::find(args.begin(), args.end(), "--serial") != args.end()
                            ? "serial line: "
                            : "at> ";
    ASSERT_TRUE(console.read_until(ready)) << console.text();
    const std::string root = console.sandbox_root();
    ASSERT_FALSE(root.empty()) << console.text();
    ASSERT_FALSE(processes_in(root).empty()) << "the daemon runs in " << root;

    switch (c.how) {
        case Exit::kEndOfInput:
            console.close_input();
            break;
        case Exit::kSignalConsole:
            kill(console.pid(), c.sig);
            break;
        case Exit::kKillDaemon:
            kill(console.daemon_pid(), SIGKILL);
            break;
        case Exit::kTermDaemon:
            kill(console.daemon_pid(), SIGTERM);
            break;
        case Exit::kOutputGone:
            console.close_output();
            console.type("AT+GMM");
            break;
        case Exit::kSlowChildThenSignal: {
            // A forwarded command starts the service application through a
            // slow am, still running once the application has answered.
            std::ofstream(root + "/dev/peers/am.slow") << 600000;
            console.type("AT+CTSA=1,0");
            ASSERT_TRUE(console.read_until("handled by the service application")) << console.text();
            kill(console.pid(), c.sig);
            break;
        }
        case Exit::kScriptEnds:
            break;
        case Exit::kBadTypedLineThenEnd:
            console.type("AT\\xQ1");
            ASSERT_TRUE(console.read_until("! not sent: \\x must be followed by two hex digits"))
                << console.text();
            console.type("AT+GMM");
            ASSERT_TRUE(console.read_until("SM-T100")) << console.text();
            console.close_input();
            break;
    }
    int status = console.finish();
    EXPECT_TRUE(WIFEXITED(status)) << console.text();
    EXPECT_EQ(WEXITSTATUS(status), c.status) << console.text();
    if (c.how != Exit::kOutputGone) {
        EXPECT_NE(console.text().find(c.message), std::string::npos) << console.text();
    }
    std::vector<std::string> left = processes_in(root);
    EXPECT_EQ(left, std::vector<std::string>{}) << "left running in " << root;
    for (const std::string& pid : left) kill(std::atoi(pid.c_str()), SIGKILL);  // not for the next
    EXPECT_FALSE(std::filesystem::exists(root)) << root;
    std::filesystem::remove_all(root);
    if (!file.empty())
        unlink(file.c_str());
}

const Exit kExits[] = {
    {"EndOfInput", {"--interactive"}, Exit::kEndOfInput, 0, 0, "tramix ended with status 0"},
    {"ScriptEnds", {}, Exit::kScriptEnds, 0, 0, "tramix ended with status 0"},
    {"BadTypedLineIsRefused",
     {"--interactive"},
     Exit::kBadTypedLineThenEnd,
     0,
     0,
     "tramix ended with status 0"},
    {"CtrlC", {"--interactive"}, Exit::kSignalConsole, SIGINT, 130, "atconsole: stopped by SIGINT"},
    {"Sigterm",
     {"--interactive"},
     Exit::kSignalConsole,
     SIGTERM,
     143,
     "atconsole: stopped by SIGTERM"},
    {"Sighup",
     {"--interactive"},
     Exit::kSignalConsole,
     SIGHUP,
     129,
     "atconsole: stopped by SIGHUP"},
    {"OutputReaderGone", {"--interactive"}, Exit::kOutputGone, 0, 128 + SIGPIPE, ""},
    {"DaemonKilled",
     {"--interactive"},
     Exit::kKillDaemon,
     0,
     1,
     "atconsole: tramix ended by itself, killed by signal 9"},
    {"DaemonEndsWithStatus0",
     {"--interactive"},
     Exit::kTermDaemon,
     0,
     1,
     "atconsole: tramix ended by itself with status 0"},
    {"SlowAmLeftBehindByTheDaemon",
     {"--interactive"},
     Exit::kSlowChildThenSignal,
     SIGTERM,
     143,
     "atconsole: stopped by SIGTERM"},
    {"SerialCtrlC", {"--serial"}, Exit::kSignalConsole, SIGINT, 0, "atconsole: stopped by SIGINT"},
    {"SerialDaemonKilled",
     {"--serial"},
     Exit::kKillDaemon,
     0,
     1,
     "atconsole: tramix ended by itself, killed by signal 9"},
};

INSTANTIATE_TEST_SUITE_P(Ways, ConsoleExit, ::testing::ValuesIn(kExits),
                         [](const ::testing::TestParamInfo<Exit>& i) { return i.param.name; });

}  // namespace
