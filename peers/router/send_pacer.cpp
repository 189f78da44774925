// Send pacer, preloaded into the daemon under test. On local stream sockets
// it makes each send reach the peer as one receive of its own and each
// receive take exactly one send of the peer:
// - connect binds the daemon's client socket to an automatic abstract name,
//   the connection's key (pacer_receipt.h);
// - after each receive it sends the peers a receipt with the bytes taken on
//   that connection so far; the peer sends its next bytes only after it;
// - after each send it waits (at most two seconds, or until the peer has
//   gone) for the peer's receipt covering every byte sent on the connection.
// Without the directory /dev/pacer it does nothing beyond the calls.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "pacer_receipt.h"

namespace {

using SendFunction = ssize_t (*)(int, const void*, size_t, int);
using RecvFunction = ssize_t (*)(int, void*, size_t, int);
using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

constexpr int FD_LIMIT = 1024;
constexpr int KNOWN_RECEIPTS = 16;
constexpr long WAIT_LIMIT_MS = 2000;

struct Count {
    ino_t socket;  // the socket the count belongs to (descriptors are reused)
    uint64_t bytes;
};

struct Known {
    char key[PACER_KEY_SIZE];
    uint64_t taken;
};

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
int state = 0;  // 0 not set up, 1 active, -1 off
int receipt_fd = -1;
sockaddr_un peers_address;
Count sent_counts[FD_LIMIT];
Count received_counts[FD_LIMIT];
Known known[KNOWN_RECEIPTS];
int next_known = 0;

template <typename F>
F next_function(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool is_local_stream(int fd) {
    int domain = 0;
    int type = 0;
    socklen_t n = sizeof(domain);
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &n) != 0 || domain != AF_UNIX)
        return false;
    n = sizeof(type);
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &n) == 0 && type == SOCK_STREAM;
}

void fill_address(sockaddr_un* address, const char* path) {
    *address = {};
    address->sun_family = AF_UNIX;
    strncpy(address->sun_path, path, sizeof(address->sun_path) - 1);
}

// Called with the lock held.
bool active() {
    if (state != 0)
        return state > 0;
    state = -1;
    struct stat st;
    if (stat(PACER_DIR_DEVICE_PATH, &st) != 0)
        return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un own;
    fill_address(&own, PACER_DAEMON_SOCKET_DEVICE_PATH);
    unlink(PACER_DAEMON_SOCKET_DEVICE_PATH);
    if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof(own)) != 0) {
        close(fd);
        return false;
    }
    chmod(PACER_DAEMON_SOCKET_DEVICE_PATH, 0666);
    fill_address(&peers_address, PACER_PEERS_SOCKET_DEVICE_PATH);
    receipt_fd = fd;
    state = 1;
    return true;
}

bool paced(int fd) {
    if (fd < 0 || fd >= FD_LIMIT || !is_local_stream(fd))
        return false;
    pthread_mutex_lock(&lock);
    bool on = active();
    pthread_mutex_unlock(&lock);
    return on;
}

ino_t socket_inode(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// Adds n bytes to the connection's count and returns the new total.
uint64_t add(Count* counts, int fd, size_t n) {
    ino_t socket = socket_inode(fd);
    pthread_mutex_lock(&lock);
    Count& c = counts[fd];
    if (c.socket != socket)
        c = {socket, 0};
    c.bytes += n;
    uint64_t total = c.bytes;
    pthread_mutex_unlock(&lock);
    return total;
}

// Takes every receipt that has arrived. Called with the lock held.
void take_receipts() {
    PacerReceipt r;
    while (recvfrom(receipt_fd, &r, sizeof(r), MSG_DONTWAIT, nullptr, nullptr) ==
           static_cast<ssize_t>(sizeof(r))) {
        int slot = -1;
        for (int i = 0; i < KNOWN_RECEIPTS; ++i)
            if (memcmp(known[i].key, r.key, PACER_KEY_SIZE) == 0)
                slot = i;
        if (slot < 0) {
            slot = next_known;
            next_known = (next_known + 1) % KNOWN_RECEIPTS;
            memcpy(known[slot].key, r.key, PACER_KEY_SIZE);
            known[slot].taken = 0;
        }
        if (r.taken > known[slot].taken)
            known[slot].taken = r.taken;
    }
}

bool covered(const char (&key)[PACER_KEY_SIZE], uint64_t total) {
    pthread_mutex_lock(&lock);
    take_receipts();
    bool done = false;
    for (const Known& k : known)
        if (memcmp(k.key, key, PACER_KEY_SIZE) == 0 && k.taken >= total)
            done = true;
    pthread_mutex_unlock(&lock);
    return done;
}

long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

void wait_for_receipt(int fd, uint64_t total) {
    char key[PACER_KEY_SIZE];
    if (!pacer_connection_key(fd, key))
        return;
    long deadline = now_ms() + WAIT_LIMIT_MS;
    while (!covered(key, total) && now_ms() < deadline) {
        // Another thread may take our receipt: look again after a short
        // while even when nothing arrives here.
        pollfd p[2] = {{receipt_fd, POLLIN, 0}, {fd, 0, 0}};
        poll(p, 2, 2);
        if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            return;
    }
}

void send_receipt(int fd, uint64_t total) {
    PacerReceipt r = {};
    if (!pacer_connection_key(fd, r.key))
        return;
    r.taken = total;
    sendto(receipt_fd, &r, sizeof(r), MSG_DONTWAIT | MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&peers_address), sizeof(peers_address));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int connect(int fd, const sockaddr* address,
                                                              socklen_t length) {
    static auto real_connect = next_function<ConnectFunction>("connect");
    if (!real_connect) {
        errno = ENOSYS;
        return -1;
    }
    if (paced(fd)) {
        sockaddr_un own = {};
        socklen_t n = sizeof(own);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &n) == 0 && n <= sizeof(sa_family_t))
            pacer_autobind(fd);
    }
    return real_connect(fd, address, length);
}

extern "C" __attribute__((visibility("default"))) ssize_t send(int fd, const void* data,
                                                               size_t count, int flags) {
    static auto real_send = next_function<SendFunction>("send");
    if (!real_send) {
        errno = ENOSYS;
        return -1;
    }
    ssize_t sent = real_send(fd, data, count, flags);
    if (sent > 0) {
        int saved = errno;
        if (paced(fd))
            wait_for_receipt(fd, add(sent_counts, fd, static_cast<size_t>(sent)));
        errno = saved;
    }
    return sent;
}

extern "C" __attribute__((visibility("default"))) ssize_t recv(int fd, void* data, size_t count,
                                                               int flags) {
    static auto real_recv = next_function<RecvFunction>("recv");
    if (!real_recv) {
        errno = ENOSYS;
        return -1;
    }
    ssize_t n = real_recv(fd, data, count, flags);
    if (n > 0 && (flags & MSG_PEEK) == 0) {
        int saved = errno;
        if (paced(fd))
            send_receipt(fd, add(received_counts, fd, static_cast<size_t>(n)));
        errno = saved;
    }
    return n;
}
