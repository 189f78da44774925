// Test helpers: a kernel module stand-in in a fresh directory, the channel
// pointed at it, and the channel's log lines.
#pragma once

#include <kchannel/comm.h>
#include <kmodule/standin.h>

#include "channel.h"
#include "log_records.h"
#include "secure_session.h"
#include "transport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kchannel_test {

inline std::string to_hex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string to_hex(const std::vector<uint8_t>& v) {
    return to_hex(v.data(), v.size());
}

inline uint32_t u32(const std::vector<uint8_t>& m, size_t off) {
    uint32_t v;
    memcpy(&v, m.data() + off, 4);
    return v;
}
inline uint16_t u16(const std::vector<uint8_t>& m, size_t off) {
    uint16_t v;
    memcpy(&v, m.data() + off, 2);
    return v;
}

// The channel's log goes to a file of the test's own.
class LogCapture {
   public:
    LogCapture() {
        char tmpl[] = "/tmp/kchannel-log-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0)
            close(fd);
        path_ = tmpl;
        setenv("ANDROID_LOG_FILE", path_.c_str(), 1);
    }
    ~LogCapture() {
        unsetenv("ANDROID_LOG_FILE");
        unlink(path_.c_str());
    }
    std::vector<std::string> lines() const {
        std::ifstream in(path_);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Texts of the channel's error lines as the channel passed them, each
    // without its final line feed, if it has one.
    std::vector<std::string> texts() const {
        std::ifstream in(path_);
        std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> out;
        for (LogRecord& r : parse_log_records(log)) {
            if (r.level != 'E' || r.tag != "Ovrel")
                continue;
            if (!r.text.empty() && r.text.back() == '\n')
                r.text.pop_back();
            out.push_back(r.text);
        }
        return out;
    }
    bool has(const std::string& text) const {
        for (const auto& t : texts())
            if (t == text)
                return true;
        return false;
    }
    void clear() const { std::ofstream(path_, std::ios::trunc); }

   private:
    std::string path_;
};

// Resets the channel's process-wide state so that each test starts idle,
// as a fresh process does, and closes what a test left open.
inline void reset_channel() {
    if (comm_impl_ctx.socket > 2)
        comm_impl_deinit();
    comm_impl_ctx.socket = -1;
    comm_ready = 0;
    comm_error = 0;
    comm_seq = 0;
}

class StandinTest : public ::testing::Test {
   protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kchannel-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The environment is set before the stand-in's threads start: a
        // setenv replaces the array that a getenv on another thread may be
        // reading.
        setenv("TRAMIX_KMODULE_SOCKET", (dir_ + "/kmodule.sock").c_str(), 1);
        module_ = std::make_unique<kmodule::Standin>(dir_ + "/kmodule.sock");
        ASSERT_TRUE(module_->ok());
        reset_channel();
    }
    void TearDown() override {
        reset_channel();
        module_.reset();
        unsetenv("TRAMIX_KMODULE_SOCKET");
        std::filesystem::remove_all(dir_);
    }
    std::string cmd(const std::string& line) { return module_->command(line); }
    void ok(const std::string& line) { ASSERT_EQ(cmd(line), "OK\n") << line; }
    // Open sockets the stand-in knows, as its CLIENTS lines.
    std::vector<std::string> clients() {
        std::istringstream in(cmd("CLIENTS"));
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l) && l != "END";) out.push_back(l);
        return out;
    }
    kmodule::Record wait_record(size_t index) {
        EXPECT_GT(module_->wait_records(index + 1, 10000), index);
        auto r = module_->records();
        return r.size() > index ? r[index] : kmodule::Record{};
    }

    LogCapture log_;
    std::string dir_;
    std::unique_ptr<kmodule::Standin> module_;
};

}  // namespace kchannel_test
