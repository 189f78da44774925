// Socket calls of the transport. Which kind a descriptor is, is asked of the
// descriptor itself (SO_DOMAIN), so the seam keeps no table of its own.
#include "netlink_seam.h"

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

namespace {

// Bounds the wait for the BIND answer; a poll that times out is reported as ETIMEDOUT.
constexpr int kBindReplyTimeoutMs = 5000;

// An unset or empty variable both mean real generic netlink, so nl_socket and standin_bind follow
// one rule.
const char* standin_path() {
    const char* p = getenv(KMODULE_SOCKET_ENV);
    return (p && *p) ? p : nullptr;
}

bool is_standin_fd(int fd) {
    int domain = 0;
    socklen_t len = sizeof(domain);
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_UNIX;
}

// Each datagram carries the write end of a fresh pipe, which the stand-in
// closes once it has handled the datagram and queued its answers; the send
// returns only then (or when the stand-in is gone). So an answer is already
// waiting when the channel starts a wait of its own, however slow the machine.
ssize_t send_framed(int fd, uint32_t op, uint32_t arg0, uint32_t arg1, const void* data,
                    size_t len) {
    seam_header h{SEAM_MAGIC, op, arg0, arg1};
    iovec iov[2] = {{&h, sizeof(h)}, {const_cast<void*>(data), len}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = len ? 2 : 1;
    // If pipe2 fails, the datagram goes out without a descriptor and the send does not wait for it
    // to be handled.
    int handled[2] = {-1, -1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (pipe2(handled, O_CLOEXEC) == 0) {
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
        close(handled[1]);
        char byte;
        // Once our write end is closed, read returns 0 only when the peer has closed its copy too.
        // The read is retried on EINTR only, and skipped when sendmsg failed.
        while (n >= 0 && read(handled[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(handled[0]);
    }
    // close and read may change errno, so the caller still sees the errno from sendmsg.
    errno = e;
    if (n < 0)
        return -1;
    // Counts only the data bytes. For example, a 20-byte DATA payload sends 36 bytes and returns
    // 20.
    return n >= static_cast<ssize_t>(sizeof(h)) ? n - static_cast<ssize_t>(sizeof(h)) : 0;
}

// One datagram from the stand-in: header into h, the rest into buf (cut to len).
ssize_t recv_framed(int fd, seam_header* h, void* buf, size_t len) {
    iovec iov[2] = {{h, sizeof(*h)}, {buf, len}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = len ? 2 : 1;
    ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0)
        return -1;
    // A datagram shorter than the header, or with another magic, is a protocol error rather than
    // data.
    if (n < static_cast<ssize_t>(sizeof(*h)) || h->magic != SEAM_MAGIC) {
        errno = EPROTO;
        return -1;
    }
    return n - static_cast<ssize_t>(sizeof(*h));
}

int standin_bind(int fd, uint32_t* port_out) {
    const char* path = standin_path();
    if (!path) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    // Binding with only the family autobinds an abstract address, which gives the peer an address
    // to answer to.
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0)
        return -1;
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    size_t plen = strlen(path);
    // The zeroed address needs room for the terminating zero after the path.
    if (plen >= sizeof(peer.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(peer.sun_path, path, plen);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0)
        return -1;
    // The BIND request carries this process's id as arg0.
    if (send_framed(fd, SEAM_OP_BIND, static_cast<uint32_t>(getpid()), 0, nullptr, 0) < 0)
        return -1;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, kBindReplyTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            if (ready == 0)
                errno = ETIMEDOUT;
            return -1;
        }
        seam_header h{};
        if (recv_framed(fd, &h, nullptr, 0) < 0)
            return -1;
        // Datagrams other than the BIND answer are read and dropped. With no data buffer, only
        // their header is kept.
        if (h.op != SEAM_OP_BIND)
            continue;
        // A nonzero arg1 is an errno from the peer; otherwise arg0 is the port id.
        if (h.arg1 != 0) {
            errno = static_cast<int>(h.arg1);
            return -1;
        }
        *port_out = h.arg0;
        return 0;
    }
}

}  // namespace

int nl_socket(void) {
    // The environment is read on every call. Later calls on a descriptor ask the descriptor
    // itself, so a socket keeps its kind even if the variable changes.
    if (standin_path())
        return socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return socket(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC);
}

int nl_bind(int fd, uint32_t* port_out) {
    if (is_standin_fd(fd))
        return standin_bind(fd, port_out);
    // A zero port id lets the kernel choose one, and getsockname reads back the chosen id.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    static_assert(sizeof(local) == 12, "netlink address is 12 bytes");
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return -1;
    sockaddr_nl bound{};
    socklen_t len = sizeof(bound);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        return -1;
    *port_out = bound.nl_pid;
    return 0;
}

int nl_getsockopt(int fd, int level, int name, void* value, unsigned int* len) {
    // The value is passed through socklen_t both ways, so *len comes back as the length getsockopt
    // reported.
    socklen_t l = *len;
    int rc = getsockopt(fd, level, name, value, &l);
    *len = l;
    return rc;
}

int nl_setsockopt(int fd, int level, int name, const void* value, unsigned int len) {
    return setsockopt(fd, level, name, value, len);
}

ssize_t nl_send_kernel(int fd, const void* buf, size_t len) {
    if (is_standin_fd(fd))
        return send_framed(fd, SEAM_OP_DATA, 0, 0, buf, len);
    // A netlink address with pid 0 and no groups addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(fd, buf, len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
}

ssize_t nl_recv(int fd, void* buf, size_t len) {
    if (!is_standin_fd(fd))
        return recv(fd, buf, len, 0);
    // Answers other than DATA and ERRNO, such as a late BIND answer, are skipped. An ERRNO answer
    // turns its arg0 into errno.
    for (;;) {
        seam_header h{};
        ssize_t n = recv_framed(fd, &h, buf, len);
        if (n < 0)
            return -1;
        if (h.op == SEAM_OP_DATA)
            return n;
        if (h.op == SEAM_OP_ERRNO) {
            errno = static_cast<int>(h.arg0);
            return -1;
        }
    }
}

int nl_close(int fd) {
    // The CLOSE notice goes out before the descriptor is closed. Its result is ignored, so close
    // always runs.
    if (is_standin_fd(fd))
        send_framed(fd, SEAM_OP_CLOSE, 0, 0, nullptr, 0);
    return close(fd);
}
