// "ATZ" and the pending lock-status flag: the reset clears the flag only when
// it is answered with OK (no PC-sync connection). The marker's path is
// relative to the working directory, so each case runs in a laid-out one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "at_handler.h"
#include "handlers.h"
#include "probes.h"

namespace {

class ResetTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof(previous_)), nullptr);
        char pattern[] = "/tmp/tramix_reset_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        unlink(MARKER);
        for (const char* d : {"data/data/com.zyl.android.app.lirnwifi", "data/data", "data"})
            rmdir(d);
        EXPECT_EQ(chdir(previous_), 0);
        rmdir(dir_.c_str());
    }
    void make_marker() {
        for (const char* d : {"data", "data/data", "data/data/com.zyl.android.app.lirnwifi"})
            ASSERT_EQ(mkdir(d, 0755), 0);
        FILE* f = fopen(MARKER, "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }

    static constexpr char MARKER[] = "data/data/com.zyl.android.app.lirnwifi/lirnwifi.dat";
    char previous_[4096] = {};
    std::string dir_;
    char buffer[AT_REPLY_MAX + 1] = "ATZ\r";
};

TEST_F(ResetTest, WithoutPcSyncTheResetClearsThePendingLockQuestion) {
    phone_lock_status_checking = 1;
    EXPECT_EQ(dr_process_atz(buffer, 4), 0);
    EXPECT_EQ(phone_lock_status_checking, 0);
}

TEST_F(ResetTest, DuringPcSyncTheResetIsRefusedAndTheQuestionStaysPending) {
    make_marker();
    phone_lock_status_checking = 1;
    EXPECT_EQ(dr_process_atz(buffer, 4), -1);
    EXPECT_EQ(phone_lock_status_checking, 1);
}

}  // namespace
