/*
 * Plays the service application on a local stream socket. Bytes are received into pending_, where
 * next_record cuts 256-byte records and unread shows the rest. Running byte counts in each
 * direction are reported to, or awaited from, the pacer's receipts, keyed by the socket
 * descriptor, so each send matches one receive by the daemon.
 */
#include "service_app_standin.h"

#include "pacer_receipt.h"
#include "pacer_receipts.h"
#include "peer_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

bool ServiceAppStandIn::connect_to(const std::string& path, int timeout_ms) {
    disconnect();
    sockaddr_un address;
    if (!local_address(path, &address))
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // A fresh socket every 20 ms until the deadline, since the daemon may not be listening yet,
    // and a failed socket is closed before the next attempt.
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // The automatic name is the connection's key for the pacer's receipts.
        if (pacer_autobind(fd) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            fd_ = fd;
            // The counts restart with each connection, because receipts count bytes of this socket
            // only.
            pending_.clear();
            sent_total_ = 0;
            taken_total_ = 0;
            return true;
        }
        close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ServiceAppStandIn::disconnect() {
    if (fd_ < 0)
        return;
    close(fd_);
    fd_ = -1;
}

bool ServiceAppStandIn::receive(int timeout_ms) {
    pollfd p = {fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, timeout_ms) != 1)
        return false;
    char buffer[1024];
    ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n <= 0)
        return false;
    pending_.append(buffer, static_cast<size_t>(n));
    // A running total, so the pacer sees every byte taken so far and not just this read.
    taken_total_ += static_cast<uint64_t>(n);
    if (receipts_)
        receipts_->report_taken(fd_, taken_total_);
    return true;
}

std::string ServiceAppStandIn::unread() {
    while (receive(0)) {
    }
    return pending_;
}

std::optional<std::string> ServiceAppStandIn::next_record(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // left is recomputed each pass, so the reads together stay within timeout_ms.
    while (fd_ >= 0 && pending_.size() < SERVICE_APP_RECORD_SIZE) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !receive(static_cast<int>(left)))
            return std::nullopt;
    }
    if (pending_.size() < SERVICE_APP_RECORD_SIZE)
        return std::nullopt;
    std::string record = pending_.substr(0, SERVICE_APP_RECORD_SIZE);
    pending_.erase(0, SERVICE_APP_RECORD_SIZE);
    return record;
}

bool ServiceAppStandIn::send_bytes(std::string_view bytes) {
    if (fd_ < 0)
        return false;
    // A partial send counts as failure, and MSG_NOSIGNAL turns a closed peer into an error return
    // instead of SIGPIPE.
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        return false;
    sent_total_ += bytes.size();
    // Waits up to 10000 ms for the daemon to report taking all sent_total_ bytes.
    return !receipts_ || receipts_->wait_taken(fd_, sent_total_, 10000);
}
