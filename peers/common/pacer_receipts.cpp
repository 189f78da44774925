/*
 * Keeps, for each connection key, the largest byte count the daemon's pacer has reported as taken,
 * and sends the peers' own counts back. open makes the receipt directory, binds the peers socket
 * and starts a reader thread. That thread folds each receipt into taken_ and wakes the waiters.
 * wait_taken and the reader share taken_ under lock_. close shuts the socket down so the reader's
 * recv returns, joins the thread, and only then closes the descriptor.
 */
#include "pacer_receipts.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "pacer_receipt.h"
#include "peer_io.h"

namespace {

// All 16 bytes form the key, zeros included, so both ends produce the same text.
std::string key_text(const char (&key)[PACER_KEY_SIZE]) {
    return std::string(key, PACER_KEY_SIZE);
}

// Asks for no events; poll still reports hang-up, error or a closed descriptor, while a live
// connection gives 0.
bool connection_gone(int fd) {
    pollfd p = {fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

bool PacerReceipts::open(const std::string& sandbox_root) {
    close();
    const std::string dir_path = sandbox_root + PACER_DIR_DEVICE_PATH;
    mkdir(dir_path.c_str(), 0777);
    // The daemon runs as user 1000 and binds its own socket here.
    chmod(dir_path.c_str(), 0777);
    const std::string own_path = sandbox_root + PACER_PEERS_SOCKET_DEVICE_PATH;
    daemon_path_ = sandbox_root + PACER_DAEMON_SOCKET_DEVICE_PATH;
    sockaddr_un address;
    if (!local_address(own_path, &address))
        return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    unlink(own_path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return false;
    }
    chmod(own_path.c_str(), 0666);
    fd_ = fd;
    reader_ = std::thread(&PacerReceipts::read_receipts, this, fd);
    return true;
}

void PacerReceipts::close() {
    if (fd_ < 0)
        return;
    // Shutdown makes the reader's blocked recv return 0, which ends its loop, so the join can
    // finish.
    shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable())
        reader_.join();
    ::close(fd_);
    fd_ = -1;
}

void PacerReceipts::read_receipts(int fd) {
    for (;;) {
        PacerReceipt r;
        ssize_t n = recv(fd, &r, sizeof(r), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // Datagrams of any other size are ignored.
        if (n != static_cast<ssize_t>(sizeof(r)))
            continue;
        std::lock_guard<std::mutex> hold(lock_);
        uint64_t& taken = taken_[key_text(r.key)];
        // Counts only grow: receipts of 300 then 200 keep 300.
        if (r.taken > taken)
            taken = r.taken;
        arrived_.notify_all();
    }
}

void PacerReceipts::report_taken(int fd, uint64_t total) {
    PacerReceipt r = {};
    sockaddr_un address;
    if (fd_ < 0 || !pacer_connection_key(fd, r.key) || !local_address(daemon_path_, &address))
        return;
    r.taken = total;
    sendto(fd_, &r, sizeof(r), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           sizeof(address));
}

bool PacerReceipts::wait_taken(int fd, uint64_t total, int timeout_ms) {
    char key[PACER_KEY_SIZE];
    if (fd_ < 0 || !pacer_connection_key(fd, key))
        return false;
    const std::string k = key_text(key);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        auto found = taken_.find(k);
        if (found != taken_.end() && found->second >= total)
            return true;
        if (connection_gone(fd) || std::chrono::steady_clock::now() >= deadline)
            return false;
        // A daemon that closed the connection sends no receipt: look at the
        // connection again now and then.
        arrived_.wait_for(hold, std::chrono::milliseconds(20));
    }
}
