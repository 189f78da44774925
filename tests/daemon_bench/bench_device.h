// The real tramix in a device sandbox for the daemon's benchmarks: a router
// end of our own (plain or paced like the router stand-in), a service
// application that answers every forwarded command, and the daemon's
// resource counts read from /proc.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "am_events.h"
#include "device_sandbox.h"

struct ProcessCounts {
    long rss_kib = -1;
    int descriptors = -1;
    int threads = -1;
    int children = -1;  // zombies included
};

class BenchDevice {
   public:
    // paced: the daemon runs with the send pacer preloaded, and the router
    // and application ends wait after each send until the daemon has read it,
    // as the tests' stand-ins do. Unpaced: every send goes out at once.
    explicit BenchDevice(bool paced) : paced_(paced) {}
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;
    ~BenchDevice();

    // Lays out the device, starts the daemon and accepts its connection.
    bool start(const std::string& daemon_binary);
    pid_t daemon_pid() const { return daemon_pid_; }

    // Sends one command, then reads until `reply_length` bytes arrived; the
    // bytes read (shorter on time-out or a closed connection).
    std::string exchange(std::string_view command, size_t reply_length, int timeout_ms = 5000);
    // Sends one command and collects what arrives until the daemon is quiet
    // for quiet_ms: a command's whole reply, to compare later ones with.
    std::string collect(std::string_view command, int quiet_ms);

    // Closes the router end and accepts the daemon's next connection.
    bool reconnect_router(int timeout_ms = 5000);
    // The service application closes its connection; it connects again on
    // the daemon's next start intent.
    void close_application();
    int application_connections() const { return app_connections_.load(); }

    ProcessCounts counts() const;

   private:
    bool send_all(std::string_view bytes);
    void run_application();

    bool paced_;
    DeviceSandbox sandbox_;
    AmEvents am_events_;
    pid_t daemon_pid_ = -1;
    int listener_ = -1;
    int router_ = -1;
    std::thread app_thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> close_app_{false};
    std::atomic<int> app_connections_{0};
};

// The tramix binary: TRAMIX_BENCH_DAEMON, else the build's own.
std::string bench_daemon_binary();
