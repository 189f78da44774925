// A datagram socket pair that stands for the netlink socket: the netlink
// redirector linked into the target treats the channel's end as a redirected
// socket and frames each message with its 16-byte header
// (<kmodule/redirect_frame.h>).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include <kmodule/redirect_frame.h>

struct ChannelSocket {
    int channel = -1;  // the end the channel uses
    int peer = -1;     // the kernel's end

    ChannelSocket() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0)
            abort();
        channel = fds[0];
        peer = fds[1];
        if (kmodule_redirect_adopt(channel, 0) != 0)
            abort();
    }
    ~ChannelSocket() {
        if (channel >= 0)
            close(channel);
        close(peer);
    }
    ChannelSocket(const ChannelSocket&) = delete;
    ChannelSocket& operator=(const ChannelSocket&) = delete;

    void send(uint32_t op, uint32_t arg0, const std::vector<uint8_t>& bytes) const {
        std::vector<uint8_t> d(sizeof(redirect_header) + bytes.size());
        redirect_header h{REDIRECT_MAGIC, op, arg0, 0};
        memcpy(d.data(), &h, sizeof(h));
        if (!bytes.empty())
            memcpy(d.data() + sizeof(h), bytes.data(), bytes.size());
        if (::send(peer, d.data(), d.size(), 0) != static_cast<ssize_t>(d.size()))
            abort();
    }
    // Reads whatever the channel sent.
    void drain() const {
        static uint8_t sink[4096];
        while (recv(peer, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
        }
    }
};

inline uint32_t get32(const std::vector<uint8_t>& m, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= m.size())
        memcpy(&v, m.data() + at, 4);
    return v;
}
inline uint16_t get16(const std::vector<uint8_t>& m, size_t at) {
    uint16_t v = 0;
    if (at + 2 <= m.size())
        memcpy(&v, m.data() + at, 2);
    return v;
}
inline void put32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
    if (at + 4 <= m.size())
        memcpy(m.data() + at, &v, 4);
}

// The port check by hand: the process id or the socket's own port id are
// accepted, other ids above 0xFFFFEFFF refused, the rest accepted.
inline bool port_accepted(uint32_t msg_pid, uint32_t pid, uint32_t port) {
    return msg_pid == pid || msg_pid == port || msg_pid < 0xFFFFF000u;
}
