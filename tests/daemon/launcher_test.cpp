// The shell launcher: the two-second run, the kill, and the reaping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "launcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// The launcher runs "system/bin/sh" relative to the working directory, as on
// the device (working directory "/"): each test works in a directory that has
// one.
class LauncherTest : public ::testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/launchXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(getcwd(saved, sizeof(saved)), saved);
        ASSERT_EQ(mkdir((dir + "/system").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "/system/bin").c_str(), 0755), 0);
        ASSERT_EQ(symlink("/bin/sh", (dir + "/system/bin/sh").c_str()), 0);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(saved), 0);
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    bool exists(const char* name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }
    // No child of this process is left, not even a zombie.
    static bool no_children() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

    // Waits (at most ten seconds) until nothing reads the FIFO "gate": the
    // reader was killed. A write end held open meanwhile gives the reader no
    // end of file, and reports POLLERR once the last reader is gone.
    bool gate_closed() const {
        int fd = open((dir + "/gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno == ENXIO;
        bool gone = false;
        for (int i = 0; i < 1000 && !gone; ++i) {
            pollfd p{fd, POLLOUT, 0};
            gone = poll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fd);
        return gone;
    }
    void make_gate() const { ASSERT_EQ(mkfifo((dir + "/gate").c_str(), 0600), 0); }

    std::string dir;
    char saved[4096];
};

// The shell blocks on a FIFO that nobody writes: only the kill ends the run
// (without it the launcher would wait for ever), and afterwards no process
// reads the FIFO.
TEST_F(LauncherTest, LongRunIsKilledAfterTwoSecondsAndReaped) {
    make_gate();
    auto start = Clock::now();
    EXPECT_EQ(dr_send_intent("touch started; read x < gate; touch finished"), 1);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(exists("started"));
    EXPECT_TRUE(no_children());
    EXPECT_TRUE(gate_closed()) << "the shell went on after the kill";
    EXPECT_FALSE(exists("finished"));
}

TEST_F(LauncherTest, KillReachesWhatTheShellStarted) {
    // The shell waits for a program of its own; that program is stopped too.
    make_gate();
    EXPECT_EQ(dr_send_intent("sh -c 'read x < gate; touch finished'; true"), 1);
    EXPECT_TRUE(no_children());
    EXPECT_TRUE(gate_closed()) << "the program started by the shell went on";
    EXPECT_FALSE(exists("finished"));
}

TEST_F(LauncherTest, ShortRunsStillTakeTwoSecondsAndLeaveNoZombie) {
    for (int i = 0; i < 2; ++i) {
        auto start = Clock::now();
        EXPECT_EQ(dr_send_intent("echo am broadcast > ran"), 1);
        EXPECT_GE(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(no_children()) << "after run " << i;
    }
    EXPECT_TRUE(exists("ran"));
}

TEST_F(LauncherTest, MissingShellStillGivesOne) {
    ASSERT_EQ(unlink((dir + "/system/bin/sh").c_str()), 0);
    EXPECT_EQ(dr_send_intent("touch ran"), 1);
    EXPECT_FALSE(exists("ran"));
    EXPECT_TRUE(no_children());
}

}  // namespace
