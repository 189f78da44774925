// A device sandbox seen from the host: lays out a temporary directory as the
// device's file system, writes the files and properties a case needs, and
// runs programs inside it through devsandbox. The platform stand-ins'
// libraries lie in its /system/lib: the build's own, or those of the
// directory TRAMIX_SANDBOX_PLATFORM_LIBS names (another architecture's).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct SandboxProgram {
    std::string host_binary;            // built binary on the host
    std::string device_path;            // where it lies inside, e.g. /system/bin/tramix
    std::vector<std::string> env;       // extra NAME=VALUE entries
    std::vector<std::string> emulator;  // emulator command prefix, if any
};

class DeviceSandbox {
   public:
    DeviceSandbox() = default;
    DeviceSandbox(const DeviceSandbox&) = delete;
    DeviceSandbox& operator=(const DeviceSandbox&) = delete;
    ~DeviceSandbox();

    // Creates the directory tree under /tmp. false when it cannot.
    bool create();
    const std::string& root() const { return root_; }
    // Host path of a device path: root() + device_path.
    std::string host_path(const std::string& device_path) const;

    bool write_file(const std::string& device_path, const std::string& content,
                    mode_t mode = 0644) const;
    bool copy_file(const std::string& host_source, const std::string& device_path,
                   mode_t mode) const;
    std::string read_file(const std::string& device_path) const;

    // Properties as the device's programs read them (/dev/__properties__).
    void set_property(const std::string& key, const std::string& value);
    void unset_property(const std::string& key);

    // The log lines written inside, and the reboot requests recorded.
    std::string log_text() const { return read_file("/dev/log/main"); }

    // Starts a program inside; returns its pid (-1 on failure).
    pid_t start(const SandboxProgram& program);
    // Sends sig (if not 0) and waits up to timeout_ms for the program to end.
    // Returns the wait status, or -1 when it did not end in time.
    int stop(pid_t pid, int sig, int timeout_ms);

    static void set_launcher(const std::string& devsandbox_binary);

   private:
    void write_properties() const;
    // The platform stand-ins' libraries, in /system/lib as on a device.
    bool copy_platform_libraries() const;

    std::string root_;
    std::map<std::string, std::string> properties_;
    std::vector<pid_t> running_;
};
