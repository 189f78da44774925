// Receipts between the send pacer (preloaded into the daemon under test) and
// the peer stand-ins. A side that has received on a paced local stream
// connection reports, after its receive has returned, how many bytes it has
// taken on that connection in all; a sender waits for the receipt that
// covers everything it sent. So no send is queued while a receive of the
// one before can still be running, and no two sends meet in one receive.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The directory the test lays out (mode 0777, the daemon runs as user 1000);
// without it the pacer stays out of the way.
inline constexpr char PACER_DIR_DEVICE_PATH[] = "/dev/pacer";
// The peers listen here for the pacer's receipts.
inline constexpr char PACER_PEERS_SOCKET_DEVICE_PATH[] = "/dev/pacer/peers";
// The pacer listens here for the peers' receipts.
inline constexpr char PACER_DAEMON_SOCKET_DEVICE_PATH[] = "/dev/pacer/daemon";

constexpr size_t PACER_KEY_SIZE = 16;

// One receipt, one datagram.
struct PacerReceipt {
    char key[PACER_KEY_SIZE];  // the connection, see pacer_connection_key
    uint64_t taken;            // bytes taken by returned receives on it
};
static_assert(sizeof(PacerReceipt) == 24, "receipt size");
static_assert(offsetof(PacerReceipt, key) == 0, "receipt key offset");
static_assert(offsetof(PacerReceipt, taken) == 16, "receipt count offset");

// The key of a local stream connection, the same at both ends: the abstract
// name its client side was bound to automatically before it connected (the
// pacer binds the daemon's client sockets, the application stand-in its
// own). false when neither end carries such a name.
inline bool pacer_connection_key(int fd, char (&key)[PACER_KEY_SIZE]) {
    for (int end = 0; end < 2; ++end) {
        sockaddr_un address = {};
        socklen_t n = sizeof(address);
        auto* any = reinterpret_cast<sockaddr*>(&address);
        int r = end == 0 ? getsockname(fd, any, &n) : getpeername(fd, any, &n);
        size_t name = n > offsetof(sockaddr_un, sun_path) ? n - offsetof(sockaddr_un, sun_path) : 0;
        if (r == 0 && name > 1 && name <= sizeof(address.sun_path) && address.sun_path[0] == '\0') {
            memset(key, 0, PACER_KEY_SIZE);
            memcpy(key, address.sun_path, name < PACER_KEY_SIZE ? name : PACER_KEY_SIZE);
            return true;
        }
    }
    return false;
}

// Binds an unbound local socket to an automatic abstract name (the kernel
// picks one that is free). 0, or -1 with errno.
inline int pacer_autobind(int fd) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t));
}
