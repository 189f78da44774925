// Log lines as a test reads them from the sink file.
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(LogTest, WritesOneLogcatLinePerMessage) {
    char pattern[] = "/tmp/logXXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("ANDROID_LOG_FILE", pattern, 1);

    errno = 42;
    __android_log_print(ANDROID_LOG_DEBUG, "tramix", "find at-command index:%d\n", 35);
    EXPECT_EQ(errno, 42) << "logging must not disturb errno";
    __android_log_print(ANDROID_LOG_ERROR, "Ovrel", "no newline");
    __android_log_print(ANDROID_LOG_VERBOSE, "QuarnCaptureImage", "%s",
                        std::string(2000, 'z').c_str());
    unsetenv("ANDROID_LOG_FILE");

    std::ifstream in(pattern);
    std::stringstream text;
    text << in.rdbuf();
    unlink(pattern);
    char pid[16];
    snprintf(pid, sizeof(pid), "%5d", static_cast<int>(getpid()));
    std::string expected = std::string("D/tramix(") + pid + "): find at-command index:35\n" +
                           "E/Ovrel(" + pid + "): no newline\n";
    EXPECT_EQ(text.str().substr(0, expected.size()), expected);
    std::string third = text.str().substr(expected.size());
    EXPECT_EQ(third.rfind(std::string("V/QuarnCaptureImage(") + pid + "): zzz", 0), 0U);
    EXPECT_EQ(third.back(), '\n');
    EXPECT_EQ(std::count(third.begin(), third.end(), '\n'), 1);
}

}  // namespace
