// The stand-in as a program, driven over its control socket as a test in
// another process (a JVM) drives it.
#include "channel_fixture.h"

#include <kmodule/redirect_frame.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kchannel_test;

class StandinProgram : public ::testing::Test {
   protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kchannel-prog-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sock_ = dir_ + "/kmodule.sock";
        // The emulator command first in a cross build; argv is built before
        // the fork.
        std::vector<std::string> words;
        std::istringstream runner(KMODULE_STANDIN_RUNNER);
        for (std::string w; runner >> w;) words.push_back(w);
        words.emplace_back(KMODULE_STANDIN_PROGRAM);
        words.push_back(sock_);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        char line[16] = {};
        ssize_t n = read(out[0], line, 6);
        close(out[0]);
        ASSERT_EQ(n, 6);
        ASSERT_STREQ(line, "READY\n");
        ctl_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::string ctl = sock_ + ".ctl";
        memcpy(a.sun_path, ctl.c_str(), ctl.size());
        ASSERT_EQ(connect(ctl_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        setenv("TRAMIX_KMODULE_SOCKET", sock_.c_str(), 1);
        reset_channel();
    }
    void TearDown() override {
        reset_channel();
        unsetenv("TRAMIX_KMODULE_SOCKET");
        if (ctl_ >= 0)
            close(ctl_);
        if (stdin_ >= 0)
            close(stdin_);  // the program stops at the end of its input
        if (child_ > 0) {
            int status = 0;
            waitpid(child_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::filesystem::remove_all(dir_);
    }
    // Sends one command and reads its reply up to the last line.
    std::string ask(const std::string& line) {
        say(line);
        return reply();
    }
    void say(const std::string& line) {
        std::string l = line + "\n";
        EXPECT_EQ(write(ctl_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    std::string reply() {
        std::string reply;
        char c;
        while (read(ctl_, &c, 1) == 1) {
            reply += c;
            if (c != '\n')
                continue;
            size_t start = reply.rfind('\n', reply.size() - 2);
            std::string last = reply.substr(start == std::string::npos ? 0 : start + 1);
            if (last.rfind("OK", 0) == 0 || last.rfind("ERR", 0) == 0 || last == "END\n")
                break;
        }
        return reply;
    }

    std::string dir_, sock_;
    pid_t child_ = -1;
    int stdin_ = -1, ctl_ = -1;
    LogCapture log_;
};

TEST_F(StandinProgram, ScriptsEventsAndReportsDecryptedRecords) {
    ASSERT_EQ(comm_init(), 0);
    EXPECT_EQ(ask("ON 9999 0 EVENT plain 9999 0100"), "OK\n");
    ASSERT_EQ(comm_send_plain(9999, nullptr, 0), 0);
    void* out = nullptr;
    EXPECT_EQ(comm_receive(&out), 9999);
    EXPECT_EQ(ask("EVENT secure 6 beef"), "OK\n");
    EXPECT_EQ(comm_receive(&out), 6);
    EXPECT_EQ(to_hex(static_cast<uint8_t*>(out), 2), "beef");
    const uint8_t rec[4] = {1, 2, 3, 4};
    ASSERT_EQ(comm_send_secure(10, rec, 4), 0);
    EXPECT_EQ(ask("WAIT 3 10000"), "OK 3\n");
    std::string records = ask("RECORDS");
    std::istringstream in(records);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u) << records;
    const std::string port = std::to_string(getpid());
    EXPECT_EQ(lines[0].rfind("REC 0 plain port=" + port + " type=1 seq=0 magic=0x0 len=512 ", 0),
              0u);
    EXPECT_EQ(lines[1].rfind("REC 1 plain port=" + port + " type=9999 seq=0 magic=0x0 len=512 ", 0),
              0u);
    EXPECT_EQ(lines[2].rfind("REC 2 secure port=" + port + " type=10 seq=1 magic=0xf00dbeef len=" +
                                 std::to_string(SECURE_CIPHER_LEN - 12) + " 01020304",
                             0),
              0u)
        << lines[2];
    EXPECT_EQ(lines[3], "END");
    EXPECT_EQ(ask("CLIENTS"), "PORT " + port + " pid=" + port + " keys=1\nEND\n");
    EXPECT_EQ(ask("BOGUS"), "ERR unknown command\n");
    EXPECT_EQ(ask("RESET"), "OK\n");
    EXPECT_EQ(ask("RECORDS"), "END\n");
}

// A plain message of the given type as a DATA datagram straight on the
// channel's socket: the sender goes on at once, without the redirector's wait for
// the datagram to be handled.
void queue_plain(int32_t type) {
    uint8_t frame[sizeof(redirect_header) + COMM_MSG_HDR_LEN + PLAIN_BODY_LEN] = {};
    redirect_header h{REDIRECT_MAGIC, REDIRECT_OP_DATA, 0, 0};
    comm_msg_header m{};
    m.genl.nlmsg_len = COMM_MSG_HDR_LEN + PLAIN_BODY_LEN;
    m.genl.nlmsg_type = kmodule::kFamilyId;
    m.genl.nlmsg_flags = 1;
    m.genl.nlmsg_pid = static_cast<uint32_t>(getpid());
    m.genl.cmd = COMM_CMD_PLAIN;
    m.nla_len = PLAIN_BODY_LEN + 4;
    m.nla_type = COMM_CMD_PLAIN;
    memcpy(frame, &h, sizeof(h));
    memcpy(frame + sizeof(h), &m, sizeof(m));
    memcpy(frame + sizeof(h) + sizeof(m), &type, sizeof(type));
    ASSERT_EQ(send(comm_impl_ctx.socket, frame, sizeof(frame), 0),
              static_cast<ssize_t>(sizeof(frame)));
}

// A reset forgets every message sent before it was asked for, even those
// still queued for the program (from a sender that does not wait for its
// messages to be handled): none is recorded after the reset, where the next
// test would take it for its own. The program is stopped meanwhile, so that
// the messages (no more than a datagram queue holds) and the reset wait
// together.
TEST_F(StandinProgram, ResetForgetsEverythingSentBeforeIt) {
    ASSERT_EQ(comm_init(), 0);
    ASSERT_EQ(kill(child_, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child_, &status, WUNTRACED), child_);
    ASSERT_TRUE(WIFSTOPPED(status));
    for (int i = 0; i < 8; ++i) queue_plain(9999);
    say("RESET");
    ASSERT_EQ(kill(child_, SIGCONT), 0);
    EXPECT_EQ(reply(), "OK\n");
    EXPECT_EQ(ask("RECORDS"), "END\n");
    ASSERT_EQ(comm_send_plain(10, nullptr, 0), 0);
    EXPECT_EQ(ask("WAIT 1 10000"), "OK 1\n");
    EXPECT_EQ(ask("RECORDS").rfind("REC 0 plain port=" + std::to_string(getpid()) + " type=10 ", 0),
              0u);
}

}  // namespace
