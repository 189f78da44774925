#include "am_events.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "peer_io.h"

AmEvents::~AmEvents() {
    if (fd_ >= 0) {
        close(fd_);
        unlink(path_.c_str());
    }
}

bool AmEvents::listen_at(const std::string& path) {
    sockaddr_un address;
    if (!local_address(path, &address))
        return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return false;
    }
    // am runs as the system user without capabilities.
    chmod(path.c_str(), 0666);
    fd_ = fd;
    path_ = path;
    return true;
}

std::optional<std::string> AmEvents::next(int timeout_ms) {
    if (fd_ < 0)
        return std::nullopt;
    pollfd p = {fd_, POLLIN, 0};
    // poll gives 0 on time-out and -1 on error or interruption; both return nothing.
    if (poll(&p, 1, timeout_ms) != 1)
        return std::nullopt;
    // A datagram longer than 4096 bytes is cut to its first 4096.
    char line[4096];
    ssize_t n = recv(fd_, line, sizeof(line), 0);
    if (n < 0)
        return std::nullopt;
    return std::string(line, static_cast<size_t>(n));
}
