// The peers' side of the send pacer's receipts (pacer_receipt.h): one object
// per device sandbox, shared by the router and application stand-ins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class PacerReceipts {
   public:
    PacerReceipts() = default;
    PacerReceipts(const PacerReceipts&) = delete;
    PacerReceipts& operator=(const PacerReceipts&) = delete;
    ~PacerReceipts() { close(); }

    // Makes the receipt directory in the device sandbox at sandbox_root (a
    // host path) and listens on its peers socket. false when it cannot.
    bool open(const std::string& sandbox_root);
    void close();

    // After a receive of ours on fd has returned: tells the daemon's pacer
    // that total bytes of the connection have been taken.
    void report_taken(int fd, uint64_t total);
    // After a send of ours on fd: waits until the daemon has taken total
    // bytes of the connection. false on time-out or when the connection is
    // gone first.
    bool wait_taken(int fd, uint64_t total, int timeout_ms);

   private:
    void read_receipts(int fd);

    int fd_ = -1;
    std::string daemon_path_;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::map<std::string, uint64_t> taken_;
};
