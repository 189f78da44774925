/*
 * Runs the daemon inside a device sandbox and plays both of its peers. start lays out the sandbox
 * files, listens on the router socket, launches the daemon and a thread that acts as the service
 * application, then accepts the daemon's connection. exchange and collect drive commands over that
 * router connection. Meanwhile run_application, on its own thread, connects to the daemon's
 * application socket on each start intent reported through am_events_ and answers every record.
 * That thread and the destructor share stopping_, and close_app_ carries a close request to the
 * thread.
 */
#include "bench_device.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "peer_io.h"
#include "router_standin.h"
#include "service_app_standin.h"

namespace {

constexpr int TAKEN_TIMEOUT_MS = 10000;

// Parses the integer after the first line starting with "field:", skipping blanks as strtol does;
// e.g. "VmRSS:\t  1234 kB" gives 1234. An unreadable file or a missing field gives -1, the unknown
// value that ProcessCounts starts with.
long status_number(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            return strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

int count_entries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.')
            ++n;
    }
    closedir(d);
    return n;
}

// Processes whose parent is pid, zombies included.
int count_children(pid_t pid) {
    DIR* d = opendir("/proc");
    if (!d)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long child = strtol(e->d_name, &end, 10);
        // Only all-digit names under /proc are processes, so names such as "self" fail the *end
        // check.
        if (child <= 0 || *end)
            continue;
        if (status_number(static_cast<pid_t>(child), "PPid") == pid)
            ++n;
    }
    closedir(d);
    return n;
}

// True only when poll reports the descriptor ready in time. A time-out or an error (EINTR
// included) counts as not readable. A hang-up also yields 1, and the caller then sees recv return
// 0.
bool wait_readable_ms(int fd, int timeout_ms) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

}  // namespace

std::string bench_daemon_binary() {
    const char* v = getenv("TRAMIX_BENCH_DAEMON");
    return v && *v ? v : TRAMIX_BINARY;
}

BenchDevice::~BenchDevice() {
    // Set before the join so that run_application, which checks it on every pass, leaves its loop.
    // The thread must end before the members it reads are destroyed.
    stopping_ = true;
    if (app_thread_.joinable())
        app_thread_.join();
    if (router_ >= 0)
        close(router_);
    if (listener_ >= 0)
        close(listener_);
    if (daemon_pid_ > 0)
        sandbox_.stop(daemon_pid_, SIGKILL, 2000);
}

bool BenchDevice::start(const std::string& daemon_binary) {
    DeviceSandbox::set_launcher(DEVSANDBOX_BINARY);
    if (!sandbox_.create() ||
        !sandbox_.copy_file(ROUTER_SEND_PACER_BINARY, ROUTER_SEND_PACER_DEVICE_PATH, 0755) ||
        !sandbox_.copy_file(AM_STANDIN_BINARY, AM_DEVICE_PATH, 0755) ||
        !sandbox_.write_file(AM_LOG_DEVICE_PATH, "", 0666) ||
        !sandbox_.write_file("/efs/FactoryApp/serial_no", "R58M1234567", 0644))
        return false;
    chmod(sandbox_.host_path(AM_PEER_DIR).c_str(), 0777);
    sandbox_.set_property("ro.product.model", "SM-T000");
    if (!am_events_.listen_at(sandbox_.host_path(AM_EVENTS_DEVICE_PATH)))
        return false;

    sockaddr_un address;
    std::string path = sandbox_.host_path("/data/.socket_stream");
    if (!local_address(path, &address))
        return false;
    // The listener must exist before the daemon starts, since the daemon connects to this path as
    // its router; chmod 0666 then lets any user connect.
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ||
        listen(listener_, 4))
        return false;
    chmod(path.c_str(), 0666);

    SandboxProgram program;
    program.host_binary = daemon_binary;
    program.device_path = "/system/bin/tramix";
    if (paced_)
        program.env = {std::string("LD_PRELOAD=") + ROUTER_SEND_PACER_DEVICE_PATH};
    daemon_pid_ = sandbox_.start(program);
    if (daemon_pid_ <= 0)
        return false;
    // The application thread starts first, so it is already waiting for am's start intent; then up
    // to 10 s are allowed for the daemon's first router connection.
    app_thread_ = std::thread(&BenchDevice::run_application, this);
    return reconnect_router(10000);
}

bool BenchDevice::reconnect_router(int timeout_ms) {
    if (router_ >= 0) {
        close(router_);
        router_ = -1;
    }
    // A readable listener means a connection is queued, so accept4 does not block.
    if (!wait_readable_ms(listener_, timeout_ms))
        return false;
    router_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return router_ >= 0;
}

bool BenchDevice::send_all(std::string_view bytes) {
    if (send(router_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size()))
        return false;
    return !paced_ || wait_until_taken(router_, TAKEN_TIMEOUT_MS);
}

std::string BenchDevice::exchange(std::string_view command, size_t reply_length, int timeout_ms) {
    std::string got;
    if (!send_all(command))
        return got;
    // No reply to wait for: wait until the daemon has read the command, so
    // that the next one is a receive of its own.
    if (reply_length == 0 && !paced_)
        wait_until_taken(router_, TAKEN_TIMEOUT_MS);
    // A single recv may overshoot: with reply_length 6, reads of 4 and 4 bytes return 8. With
    // reply_length 0 nothing is read.
    char buffer[8192];
    while (got.size() < reply_length) {
        // Each wait restarts the time-out, so a reply arriving in pieces can take longer than
        // timeout_ms in total.
        if (!wait_readable_ms(router_, timeout_ms))
            break;
        ssize_t n = recv(router_, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

std::string BenchDevice::collect(std::string_view command, int quiet_ms) {
    std::string got;
    if (!send_all(command))
        return got;
    char buffer[8192];
    // Ends only when quiet_ms pass with nothing readable, or on close; with quiet_ms 300 the call
    // lasts at least 300 ms past the last byte.
    while (wait_readable_ms(router_, quiet_ms)) {
        ssize_t n = recv(router_, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void BenchDevice::close_application() {
    // Spins in 1 ms steps until the thread clears the flag, so the old connection is closed on
    // return; stopping_ cuts the wait short.
    close_app_ = true;
    while (close_app_ && !stopping_) usleep(1000);
}

// Answers each forwarded command "<n> <text>" with the text and OK, in two
// sends (paced: each waits until the daemon has read it).
void BenchDevice::run_application() {
    const std::string path = sandbox_.host_path(SERVICE_APP_SOCKET_DEVICE_PATH);
    int fd = -1;
    std::string pending;
    while (!stopping_) {
        if (close_app_) {
            if (fd >= 0)
                close(fd);
            fd = -1;
            close_app_ = false;
        }
        // Without a connection the events wait lasts 20 ms, so the loop does not spin; once
        // connected it only polls, so records are not delayed.
        if (auto line = am_events_.next(fd < 0 ? 20 : 0); line && *line == AM_START_SERVICE_LINE) {
            sockaddr_un address;
            if (!local_address(path, &address))
                return;
            // Up to 300 attempts 10 ms apart, about 3 s, since the application socket may not be
            // listening yet. A new connection replaces any old one and drops its half-read bytes.
            for (int i = 0; i < 300 && !stopping_; ++i) {
                int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                    if (fd >= 0)
                        close(fd);
                    fd = s;
                    pending.clear();
                    ++app_connections_;
                    break;
                }
                close(s);
                usleep(10000);
            }
        }
        if (fd < 0 || !wait_readable_ms(fd, 20))
            continue;
        char buffer[1024];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            close(fd);
            fd = -1;
            continue;
        }
        pending.append(buffer, static_cast<size_t>(n));
        // Records have the fixed size SERVICE_APP_RECORD_SIZE, and the text used is what precedes
        // the first NUL. E.g. "3 AT+CTSA\r" gives the command "AT+CTSA", answered with
        // "\r\nAT+CTSA: handled\r\n" and then "\r\nOK\r\n".
        while (pending.size() >= SERVICE_APP_RECORD_SIZE) {
            std::string text(pending.c_str());
            pending.erase(0, SERVICE_APP_RECORD_SIZE);
            size_t blank = text.find(' ');
            std::string command = blank == std::string::npos ? text : text.substr(blank + 1);
            while (!command.empty() && (command.back() == '\r' || command.back() == '\n'))
                command.pop_back();
            std::string body = "\r\n" + command + ": handled\r\n";
            const char ok[] = "\r\nOK\r\n";
            send(fd, body.data(), body.size(), MSG_NOSIGNAL);
            if (paced_)
                wait_until_taken(fd, TAKEN_TIMEOUT_MS);
            send(fd, ok, sizeof(ok) - 1, MSG_NOSIGNAL);
            if (paced_)
                wait_until_taken(fd, TAKEN_TIMEOUT_MS);
        }
    }
    if (fd >= 0)
        close(fd);
}

ProcessCounts BenchDevice::counts() const {
    ProcessCounts c;
    c.rss_kib = status_number(daemon_pid_, "VmRSS");
    c.threads = static_cast<int>(status_number(daemon_pid_, "Threads"));
    c.descriptors = count_entries("/proc/" + std::to_string(daemon_pid_) + "/fd");
    c.children = count_children(daemon_pid_);
    return c;
}
