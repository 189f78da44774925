// Netlink redirector: a test-side interposer that carries a program's generic
// netlink socket to the kernel module stand-in. Tests preload it (the JVM) or
// link it ahead of the C library (native test programs); the shipped
// libraries keep calling the C library's socket functions and never know.
//
// socket(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC) opens a local datagram socket
// instead while KMODULE_SOCKET_ENV names the stand-in's socket; bind connects
// it there and asks the stand-in for a port id; sendto, recv and close on it
// speak the framing of <kmodule/redirect_frame.h>. Every other descriptor and
// every other socket goes to the C library untouched.
#include <kmodule/redirect_frame.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>

extern "C" ssize_t __recv_chk(int fd, void* buf, size_t len, size_t buflen, int flags);

namespace {

// Descriptors at or above this are never redirected (socket() refuses them).
constexpr int kMaxFd = 4096;
// A stand-in that is alive answers a bind at once; this only ends the wait
// when it died between connect and answer.
constexpr int kBindReplyWaitMs = 60000;

constexpr uint64_t kRedirected = 1ull << 32;
constexpr uint64_t kBound = 1ull << 33;
// A descriptor a harness handed over (kmodule_redirect_adopt): its peer is
// the harness itself, which does not take part in the send's wait.
constexpr uint64_t kAdopted = 1ull << 34;
// Per descriptor: 0, or kRedirected (| kBound | kAdopted | port id).
std::atomic<uint64_t> slots[kMaxFd];

uint64_t slot(int fd) {
    if (fd < 0 || fd >= kMaxFd)
        return 0;
    return slots[fd].load(std::memory_order_acquire);
}

template <typename F>
F next_symbol(std::atomic<void*>& cache, const char* name) {
    void* p = cache.load(std::memory_order_acquire);
    if (!p) {
        p = dlsym(RTLD_NEXT, name);
        if (!p)
            abort();
        cache.store(p, std::memory_order_release);
    }
    return reinterpret_cast<F>(p);
}

#define NEXT(name)                                           \
    ([]() {                                                  \
        static std::atomic<void*> cache{nullptr};            \
        return next_symbol<decltype(&::name)>(cache, #name); \
    }())

// Each datagram to the stand-in carries the write end of a fresh pipe, which
// the stand-in closes once it has handled the datagram and queued its
// answers; the send returns only then (or when the stand-in is gone). So an
// answer is already waiting when the channel starts a bounded wait of its
// own, however slowly the machine runs the stand-in.
ssize_t send_framed(int fd, uint32_t op, uint32_t arg0, uint32_t arg1, const void* data,
                    size_t len) {
    bool wait_handled = !(slot(fd) & kAdopted);
    redirect_header h{REDIRECT_MAGIC, op, arg0, arg1};
    iovec iov[2] = {{&h, sizeof(h)}, {const_cast<void*>(data), len}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = len ? 2 : 1;
    int handled[2] = {-1, -1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (wait_handled && pipe2(handled, O_CLOEXEC) == 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &handled[1], sizeof(int));
    }
    ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    int e = errno;
    if (handled[0] >= 0) {
        NEXT(close)(handled[1]);
        char byte;
        while (n >= 0 && read(handled[0], &byte, 1) < 0 && errno == EINTR) {
        }
        NEXT(close)(handled[0]);
    }
    errno = e;
    if (n < 0)
        return -1;
    return n >= static_cast<ssize_t>(sizeof(h)) ? n - static_cast<ssize_t>(sizeof(h)) : 0;
}

// One datagram from the stand-in: header into h, the rest into buf (cut to
// len, as a netlink receive cuts a longer message).
ssize_t recv_framed(int fd, redirect_header* h, void* buf, size_t len, int flags) {
    iovec iov[2] = {{h, sizeof(*h)}, {buf, len}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = len ? 2 : 1;
    ssize_t n = recvmsg(fd, &msg, flags);
    if (n < 0)
        return -1;
    if (n < static_cast<ssize_t>(sizeof(*h)) || h->magic != REDIRECT_MAGIC) {
        errno = EPROTO;
        return -1;
    }
    return n - static_cast<ssize_t>(sizeof(*h));
}

int redirected_bind(int fd, uint32_t requested) {
    const char* path = getenv(KMODULE_SOCKET_ENV);
    if (!path || !*path) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    if (NEXT(bind)(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0)
        return -1;
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    size_t plen = strlen(path);
    if (plen >= sizeof(peer.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(peer.sun_path, path, plen);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0)
        return -1;
    if (send_framed(fd, REDIRECT_OP_BIND, static_cast<uint32_t>(getpid()), requested, nullptr, 0) <
        0)
        return -1;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, kBindReplyWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            if (ready == 0)
                errno = ETIMEDOUT;
            return -1;
        }
        redirect_header h{};
        if (recv_framed(fd, &h, nullptr, 0, 0) < 0)
            return -1;
        if (h.op != REDIRECT_OP_BIND)
            continue;
        if (h.arg1 != 0) {
            errno = static_cast<int>(h.arg1);
            return -1;
        }
        slots[fd].store(kRedirected | kBound | h.arg0, std::memory_order_release);
        return 0;
    }
}

ssize_t redirected_recv(int fd, void* buf, size_t len, int flags) {
    for (;;) {
        redirect_header h{};
        ssize_t n = recv_framed(fd, &h, buf, len, flags);
        if (n < 0)
            return -1;
        if (h.op == REDIRECT_OP_DATA)
            return n;
        if (h.op == REDIRECT_OP_ERRNO) {
            errno = static_cast<int>(h.arg0);
            return -1;
        }
    }
}

void fill_netlink_address(uint32_t port, sockaddr* addr, socklen_t* len) {
    if (!addr || !len)
        return;
    sockaddr_nl a{};
    a.nl_family = AF_NETLINK;
    a.nl_pid = port;
    memcpy(addr, &a, *len < sizeof(a) ? *len : sizeof(a));
    *len = sizeof(a);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int kmodule_redirect_adopt(int fd, uint32_t port) {
    if (fd < 0 || fd >= kMaxFd)
        return -1;
    slots[fd].store(kRedirected | kBound | kAdopted | port, std::memory_order_release);
    return 0;
}

__attribute__((visibility("default"))) int socket(int domain, int type, int protocol) {
    const char* path = getenv(KMODULE_SOCKET_ENV);
    if (domain != AF_NETLINK || protocol != NETLINK_GENERIC || !path || !*path)
        return NEXT(socket)(domain, type, protocol);
    int fd = NEXT(socket)(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | (type & SOCK_NONBLOCK), 0);
    if (fd >= kMaxFd) {
        NEXT(close)(fd);
        errno = EMFILE;
        return -1;
    }
    if (fd >= 0)
        slots[fd].store(kRedirected, std::memory_order_release);
    return fd;
}

__attribute__((visibility("default"))) int bind(int fd, const sockaddr* addr, socklen_t len) {
    if (!(slot(fd) & kRedirected))
        return NEXT(bind)(fd, addr, len);
    sockaddr_nl local{};
    if (!addr || len < sizeof(local)) {
        errno = EINVAL;
        return -1;
    }
    memcpy(&local, addr, sizeof(local));
    return redirected_bind(fd, local.nl_pid);
}

__attribute__((visibility("default"))) int getsockname(int fd, sockaddr* addr, socklen_t* len) {
    uint64_t s = slot(fd);
    if (!(s & kRedirected))
        return NEXT(getsockname)(fd, addr, len);
    fill_netlink_address(static_cast<uint32_t>(s), addr, len);
    return 0;
}

__attribute__((visibility("default"))) ssize_t sendto(int fd, const void* buf, size_t len,
                                                      int flags, const sockaddr* dest,
                                                      socklen_t dest_len) {
    if (!(slot(fd) & kBound))
        return NEXT(sendto)(fd, buf, len, flags, dest, dest_len);
    return send_framed(fd, REDIRECT_OP_DATA, 0, 0, buf, len);
}

__attribute__((visibility("default"))) ssize_t recv(int fd, void* buf, size_t len, int flags) {
    if (!(slot(fd) & kBound))
        return NEXT(recv)(fd, buf, len, flags);
    return redirected_recv(fd, buf, len, flags);
}

// The fortified form a build with _FORTIFY_SOURCE calls for a buffer of known size.
__attribute__((visibility("default"))) ssize_t __recv_chk(int fd, void* buf, size_t len,
                                                          size_t buflen, int flags) {
    if (!(slot(fd) & kBound))
        return NEXT(__recv_chk)(fd, buf, len, buflen, flags);
    if (len > buflen)
        abort();
    return redirected_recv(fd, buf, len, flags);
}

__attribute__((visibility("default"))) ssize_t recvfrom(int fd, void* buf, size_t len, int flags,
                                                        sockaddr* src, socklen_t* src_len) {
    if (!(slot(fd) & kBound))
        return NEXT(recvfrom)(fd, buf, len, flags, src, src_len);
    ssize_t n = redirected_recv(fd, buf, len, flags);
    if (n >= 0)
        fill_netlink_address(0, src, src_len);
    return n;
}

__attribute__((visibility("default"))) int close(int fd) {
    uint64_t s = slot(fd);
    if (s & kRedirected) {
        if (s & kBound)
            send_framed(fd, REDIRECT_OP_CLOSE, 0, 0, nullptr, 0);
        slots[fd].store(0, std::memory_order_release);
    }
    return NEXT(close)(fd);
}
}
