// A directory standing for the device's root, for code that reads absolute
// device paths: it runs in a child chrooted into the directory, in a mount
// namespace of its own, so the host's own device paths are never touched.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

class DeviceRoot {
   public:
    DeviceRoot() {
        char pattern[] = "/tmp/deviceroot-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    ~DeviceRoot() {
        std::string command = "rm -rf '" + root_ + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    DeviceRoot(const DeviceRoot&) = delete;
    DeviceRoot& operator=(const DeviceRoot&) = delete;

    const std::string& root() const { return root_; }

    void write(const std::string& device_path, const std::string& content) const {
        std::string dir = device_path.substr(0, device_path.rfind('/'));
        std::string command = "mkdir -p '" + root_ + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        std::ofstream(root_ + device_path, std::ios::binary) << content;
    }

    // The result of probe() seen from inside the root (its exit status; -1
    // when it did not exit, 99 when the root could not be entered).
    int run(int (*probe)()) const {
        pid_t pid = fork();
        if (pid == 0) {
            if (!enter())
                _exit(99);
            _exit(probe());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What body() writes to its descriptor, run inside the root.
    std::string run(const std::function<void(int)>& body) const {
        int fds[2];
        if (pipe(fds) != 0)
            return "pipe failed";
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (!enter())
                _exit(99);
            body(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        std::string out;
        char chunk[512];
        ssize_t n = 0;
        while ((n = read(fds[0], chunk, sizeof(chunk))) > 0)
            out.append(chunk, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return out;
    }

   private:
    bool enter() const {
        return unshare(CLONE_NEWNS) == 0 && chroot(root_.c_str()) == 0 && chdir("/") == 0;
    }
    std::string root_;
};
