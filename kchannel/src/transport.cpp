// Generic netlink transport of the kernel channel. It takes no locks: the
// channel interface serialises the sends and set-up above it. The fields a
// receiving thread reads beside a set-up are read and written atomically.
#include "transport.h"

#include "log.h"

#include <kchannel/comm.h>

#include <atomic>
#include <errno.h>
#include <linux/netlink.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

extern "C" {
comm_impl_context comm_impl_ctx;
int32_t comm_pid = -1;
uint8_t req[COMM_REQ_LEN];
uint8_t ans[COMM_ANS_LEN];
uint32_t comm_port;
int32_t comm_impl_open;
int32_t comm_impl_wake_fd = -1;
}

namespace {

constexpr int RCV_BUF_SIZE = 204800;

int32_t own_pid() {
    std::atomic_ref<int32_t> pid(comm_pid);
    int32_t v = pid.load(std::memory_order_relaxed);
    if (v < 0) {
        v = static_cast<int32_t>(getpid());
        pid.store(v, std::memory_order_relaxed);
    }
    return v;
}

uint16_t read16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

uint32_t read32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void invalid_lookup_reply() {
    fputs("invalid reply message\n", stderr);
    LOGE("invalid reply message\n");
}

void enlarge_rcvbuf(int sock) {
    int size = 0;
    socklen_t len = sizeof(size);
    getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, &len);
    LOGE("NETLINK socket rcv buf size %d\n", size);
    int want = RCV_BUF_SIZE;
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &want, sizeof(want)) != 0)
        setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof(want));
    size = 0;
    len = sizeof(size);
    getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, &len);
    LOGE("NETLINK socket new rcv buf size %d\n", size);
}

// Binds for a port id chosen by the kernel and reports it.
int bind_kernel_chosen(int sock, uint32_t* port_out) {
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    static_assert(sizeof(local) == 12, "netlink address is 12 bytes");
    if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return -1;
    sockaddr_nl bound{};
    socklen_t len = sizeof(bound);
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        return -1;
    *port_out = bound.nl_pid;
    return 0;
}

// One message to the kernel (netlink address {16, 0, 0, 0}).
ssize_t send_kernel(int sock, const void* buf, size_t len) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(sock, buf, len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
}

// Waits until sock is readable (1), wake_fd (-1: none) is readable (2), the
// deadline passes (0), or the wait fails (-1).
int wait_readable(int sock, int timeout_ms, int wake_fd) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + timeout_ms;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        if (left <= 0)
            return 0;
        pollfd fds[2] = {{sock, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int n = poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            continue;  // the deadline is checked above
        if (wake_fd >= 0 && (fds[1].revents & POLLIN))
            return 2;
        if (fds[0].revents)
            return 1;  // a message, or an error that the receive reports
    }
}

}  // namespace

extern "C" {

int comm_impl_build_lookup(uint8_t* out, size_t cap, const char* name, uint32_t pid) {
    size_t name_len = strlen(name) + 1;
    size_t nla_len = 4 + name_len;
    size_t total = 20 + ((nla_len + 3) & ~static_cast<size_t>(3));
    if (nla_len > 0xFFFF || total > cap)
        return -1;
    memset(out, 0, total);
    comm_genl_header h{};
    h.nlmsg_len = static_cast<uint32_t>(total);
    h.nlmsg_type = GENL_ID_CTRL_TYPE;
    h.nlmsg_flags = 1;  // NLM_F_REQUEST
    h.nlmsg_seq = 0;
    h.nlmsg_pid = pid;
    h.cmd = CTRL_CMD_GETFAMILY_CMD;
    h.version = 1;
    memcpy(out, &h, sizeof(h));
    uint16_t attr[2] = {static_cast<uint16_t>(nla_len), CTRL_ATTR_FAMILY_NAME_TYPE};
    memcpy(out + 20, attr, sizeof(attr));
    memcpy(out + 24, name, name_len);
    return static_cast<int>(total);
}

// Equal to the process id, or (mended) to the socket's own port id: accepted.
// A JVM may already hold a netlink socket on the process id, so ours gets
// another port id, and the kernel answers to that one. The real kernel picks
// a random free one from 0x80000000 to 0xFFFFEFFF (a "Bind collision",
// accepted); the module stand-in hands out 0xFFFFF000 and downwards, and its
// first one lies in the refused range, so only the own port id lets it in.
int comm_impl_port_check(uint32_t msg_pid, uint32_t port) {
    int32_t pid = own_pid();
    if (msg_pid == static_cast<uint32_t>(pid) || msg_pid == port)
        return 0;
    if (msg_pid >= COMM_FOREIGN_PORT_MIN) {
        LOGE("Return PID %d doesn't match client PID %d\n", static_cast<int>(msg_pid), pid);
        return -1;
    }
    LOGE("Bind collision %d on PID %d\n", static_cast<int>(msg_pid), pid);
    return 0;
}

int comm_impl_lookup(int sock, uint32_t port, const char* name, uint16_t* family_id) {
    uint8_t request[64];
    int total = comm_impl_build_lookup(request, sizeof(request), name, own_pid());
    if (total < 0)
        return -1;
    int sent = 0;
    while (sent < total) {
        errno = 0;
        ssize_t n = send_kernel(sock, request + sent, static_cast<size_t>(total - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (errno == EAGAIN)
            continue;
        return -1;
    }

    // A module that never answers must not hold the set-up (and the channel
    // lock above it) for ever: the wait is bounded, and a close ends it.
    int w = wait_readable(sock, COMM_LOOKUP_WAIT_MS,
                          std::atomic_ref<int32_t>(comm_impl_wake_fd).load());
    if (w != 1) {
        if (w == 2)
            LOGE("Family lookup abandoned, the channel is being closed\n");
        else if (w == 0)
            LOGE("No family lookup reply within %d ms\n", COMM_LOOKUP_WAIT_MS);
        return -1;
    }
    uint8_t reply[COMM_LOOKUP_REPLY_LEN];
    ssize_t got = recv(sock, reply, sizeof(reply), 0);
    if (got < 0) {
        perror("recv");
        return -1;
    }
    uint32_t msg_len = got >= 16 ? read32(reply) : 0;
    if (got < 16 || msg_len < 16 || static_cast<size_t>(got) < msg_len) {
        invalid_lookup_reply();
        return -1;
    }
    if (read16(reply + 4) == NLMSG_TYPE_ERROR) {
        fputs("received error\n", stderr);
        LOGE("received error\n");
        return -1;
    }
    if (comm_impl_port_check(read32(reply + 12), port) != 0)
        return -1;

    // The first attribute (the name) is skipped by its own length; the walk
    // stays inside the message, and a second attribute that does not fit is
    // a failed lookup.
    if (msg_len < 24) {
        invalid_lookup_reply();
        return -1;
    }
    size_t skip = (static_cast<size_t>(read16(reply + 20)) + 3) & ~static_cast<size_t>(3);
    size_t second = 20 + skip;
    if (second + 6 > msg_len) {
        invalid_lookup_reply();
        return -1;
    }
    uint16_t type = read16(reply + second + 2);
    if (type != CTRL_ATTR_FAMILY_ID_TYPE) {
        LOGE("Wrong nla type, expect %d, got %d", CTRL_ATTR_FAMILY_ID_TYPE, type);
        return -1;
    }
    *family_id = read16(reply + second + 4);
    return 0;
}

int comm_impl_init(void) {
    int sock = socket(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC);
    if (sock < 0) {
        LOGE("Could not open socket");
        LOGE("Could not create netlink socket\n");
        return -1;
    }
    enlarge_rcvbuf(sock);
    uint32_t port = 0;
    if (bind_kernel_chosen(sock, &port) != 0) {
        int e = errno;
        LOGE("Bind failed, errno: %d\n", e);
        close(sock);
        LOGE("Could not create netlink socket\n");
        return -1;
    }
    own_pid();
    uint16_t family = 0;
    if (comm_impl_lookup(sock, port, COMM_FAMILY_NAME, &family) != 0) {
        LOGE("Failed to get netlink family id");
        close(sock);
        return -1;
    }
    std::atomic_ref<int32_t>(comm_impl_ctx.socket).store(sock, std::memory_order_release);
    comm_impl_ctx.family_id = family;
    std::atomic_ref<uint32_t>(comm_port).store(port, std::memory_order_relaxed);
    comm_impl_open = 1;
    return 0;
}

int comm_impl_send(int cmd, int len, const void* body) {
    return mysend(cmd, len, body);
}

int mysend(int cmd, int len, const void* body) {
    int32_t pid = own_pid();
    if (len < 0)
        return -1;
    size_t msg_len = 20 + ((static_cast<size_t>(len) + 4 + 3) & ~static_cast<size_t>(3));
    if (msg_len > sizeof(req))
        return -1;  // larger than any body the channel sends
    comm_msg_header h{};
    h.genl.nlmsg_len = static_cast<uint32_t>(msg_len);
    h.genl.nlmsg_type = static_cast<uint16_t>(comm_impl_ctx.family_id);
    h.genl.nlmsg_flags = 1;  // NLM_F_REQUEST
    h.genl.nlmsg_seq = COMM_NL_SEQ;
    h.genl.nlmsg_pid = static_cast<uint32_t>(pid);
    h.genl.cmd = static_cast<uint8_t>(cmd);
    h.genl.version = 0;
    h.nla_len = static_cast<uint16_t>(len + 4);
    h.nla_type = static_cast<uint16_t>(cmd);
    memcpy(req, &h, sizeof(h));
    if (len)
        memcpy(req + sizeof(h), body, static_cast<size_t>(len));
    memset(req + sizeof(h) + len, 0, msg_len - sizeof(h) - static_cast<size_t>(len));
    int sock = std::atomic_ref<int32_t>(comm_impl_ctx.socket).load(std::memory_order_acquire);
    ssize_t n = send_kernel(sock, req, msg_len);
    return n > 0 ? 0 : -1;
}

int comp_impl_recv(uint8_t** body_out, uint8_t* cmd_out) {
    int sock = std::atomic_ref<int32_t>(comm_impl_ctx.socket).load(std::memory_order_acquire);
    ssize_t n = recv(sock, ans, sizeof(ans), 0);
    if (n < 0) {
        int e = errno ? errno : EIO;
        LOGE("error %d receiving reply message via Netlink %d\n", static_cast<int>(n), e);
        return -e;
    }
    uint32_t msg_len = read32(ans);
    if (n < 16 || msg_len < 16 || static_cast<size_t>(n) < msg_len) {
        LOGE("invalid reply message received via Netlink\n");
        return -1;
    }
    if (read16(ans + 4) == NLMSG_TYPE_ERROR) {
        LOGE("error received NACK - leaving \n");
        return -1;
    }
    uint32_t port = std::atomic_ref<uint32_t>(comm_port).load(std::memory_order_relaxed);
    if (comm_impl_port_check(read32(ans + 12), port) != 0)
        return -1;
    if (msg_len < 20)
        return -1;
    *body_out = ans + COMM_MSG_HDR_LEN;
    *cmd_out = ans[16];
    return static_cast<int>(msg_len - 20);
}

// Only an open socket is closed: a second close would hit whatever
// descriptor the process has since been given under the same number.
int comm_impl_deinit(void) {
    if (comm_impl_open) {
        comm_impl_open = 0;
        close(std::atomic_ref<int32_t>(comm_impl_ctx.socket).load(std::memory_order_acquire));
    }
    return 0;
}

int comm_impl_wait(int timeout_ms, int wake_fd) {
    if (!comm_impl_open)
        return -1;
    int sock = std::atomic_ref<int32_t>(comm_impl_ctx.socket).load(std::memory_order_acquire);
    return wait_readable(sock, timeout_ms, wake_fd);
}
}
