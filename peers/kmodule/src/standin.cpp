// Kernel module stand-in: the generic netlink controller's family lookup,
// port ids as the kernel assigns them, and the "OVREL_COMM" module with its
// own key agreement (OpenSSL BN) and cipher (OpenSSL EVP). This file holds
// the public class, its threads and sockets; the other concerns have files
// of their own (standin_impl.h lists them).
//
// The module can keep its arithmetic off the handshake's path, so that the
// channel's own cost is what a handshake measures: a key pair drawn ahead
// (Standin::draw_key_pair; the handshake draws one itself when none is
// ready), and the shared key derived when a secure message first needs it,
// after the reply has gone out.
//
// A datagram may carry a descriptor (the write end of the sender's pipe): it
// is closed once the datagram has been handled and every answer to it is
// queued, which is what the sender waits for.
//
// Threads: OpenSSL's one-time set-up (configuration, random source, cipher)
// runs in the constructor, so that the stand-in's threads never read the
// process environment while a test changes it.
#include "cipher.h"
#include "standin_impl.h"

#include <kmodule/redirect_frame.h>
#include <peer_io.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kmodule {
namespace {

// The sender's descriptors: closing them tells it the datagram has been
// handled.
void close_passed(msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            close(fd);
        }
    }
}

}  // namespace

void Standin::Impl::send_raw(const Client& c, uint32_t op, uint32_t a0, uint32_t a1,
                             const std::vector<uint8_t>& data) {
    uint32_t h[4] = {REDIRECT_MAGIC, op, a0, a1};
    iovec iov[2] = {{h, sizeof(h)}, {const_cast<uint8_t*>(data.data()), data.size()}};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_un*>(&c.addr);
    msg.msg_namelen = c.addr_len;
    msg.msg_iov = iov;
    msg.msg_iovlen = data.empty() ? 1 : 2;
    if (c.overrun && op != kOpErrno) {
        send_raw(c, kOpErrno, ENOBUFS, 0, {});
        if (c.overrun)
            return;
    }
    // A full queue is waited on for a second; a client that went away
    // loses the message, as with netlink.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ssize_t n = sendmsg(dgram, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            if (op == kOpErrno && a0 == ENOBUFS)
                c.overrun = false;
            return;
        }
        if (errno != EAGAIN && errno != ENOBUFS)
            return;
        usleep(1000);
    }
    c.overrun = true;
}
void Standin::Impl::send_data(const Client& c, const std::vector<uint8_t>& m) {
    send_raw(c, kOpData, 0, 0, m);
}

void Standin::Impl::on_datagram(const uint8_t* buf, size_t n, const sockaddr_un& from,
                                socklen_t from_len) {
    if (n < 16 || get32(buf) != REDIRECT_MAGIC)
        return;
    uint32_t op = get32(buf + 4), a0 = get32(buf + 8), a1 = get32(buf + 12);
    std::unique_lock<std::mutex> lock(mu);
    if (op == kOpBarrier) {
        barrier_seen = a0;
        cv.notify_all();
        return;
    }
    if (op == kOpBind) {
        Client c;
        c.addr = from;
        c.addr_len = from_len;
        c.pid = a0;
        uint32_t err = 0;
        c.port = ports.alloc(a0, a1, err);
        if (err == 0)
            ports.bind(c);
        send_raw(c, kOpBind, err ? 0 : c.port, err, {});
        return;
    }
    Client* c = ports.find_addr(from, from_len);
    if (!c)
        return;
    if (op == kOpClose) {
        ports.close(c);
        cv.notify_all();
        return;
    }
    if (op != kOpData)
        return;
    std::vector<uint8_t> m(buf + 16, buf + n);
    wires.push_back(m);
    cv.notify_all();
    if (m.size() < 20)
        return;
    uint16_t type = get16(m.data() + 4);
    if (type == kGenlIdCtrl)
        on_lookup(*c, m);
    else if (type == kFamilyId)
        on_module_message(c->port, m, lock);
}

// Waits until the net thread has handled every datagram queued so far
// (not on the net thread itself, which handles them in order anyway).
void Standin::Impl::drain_queue(std::unique_lock<std::mutex>& lock) {
    if (barrier_fd < 0 || std::this_thread::get_id() == net_thread.get_id())
        return;
    uint32_t token = ++barrier_sent;
    uint32_t h[4] = {REDIRECT_MAGIC, kOpBarrier, token, 0};
    if (send(barrier_fd, h, sizeof(h), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(h)))
        return;
    // A bound against a net thread that is gone, not a test's verdict.
    cv.wait_for(lock, std::chrono::seconds(30),
                [&] { return stopping.load() || static_cast<int32_t>(barrier_seen - token) >= 0; });
}

void Standin::Impl::net_loop() {
    std::vector<uint8_t> buf(1 << 16);
    while (!stopping.load()) {
        pollfd fds[2] = {{dgram, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_un from{};
        iovec iov{buf.data(), buf.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof(from);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n = recvmsg(dgram, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n > 0)
            on_datagram(buf.data(), static_cast<size_t>(n), from, msg.msg_namelen);
        // The sender's descriptors: closing them tells it the datagram
        // has been handled.
        if (n >= 0)
            close_passed(msg);
    }
}

void Standin::Impl::ctl_loop(Standin* self) {
    struct Conn {
        int fd;
        std::string in;
    };
    std::vector<Conn> conns;
    while (!stopping.load()) {
        std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
        for (auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                conns.push_back({fd, {}});
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Conn& c = conns[i - 2];
            char chunk[4096];
            ssize_t n = read(c.fd, chunk, sizeof(chunk));
            if (n <= 0) {
                close(c.fd);
                c.fd = -1;
                continue;
            }
            c.in.append(chunk, static_cast<size_t>(n));
            size_t nl;
            while ((nl = c.in.find('\n')) != std::string::npos) {
                std::string line = c.in.substr(0, nl);
                c.in.erase(0, nl + 1);
                std::string reply = self->command(line);
                for (size_t off = 0; off < reply.size();) {
                    ssize_t k = write(c.fd, reply.data() + off, reply.size() - off);
                    if (k <= 0)
                        break;
                    off += static_cast<size_t>(k);
                }
            }
        }
        conns.erase(
            std::remove_if(conns.begin(), conns.end(), [](const Conn& c) { return c.fd < 0; }),
            conns.end());
    }
    for (auto& c : conns) close(c.fd);
}
namespace {

int listen_unix(const std::string& path, int type) {
    sockaddr_un a;
    if (!local_address(path, &a))
        return -1;
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        (type == SOCK_STREAM && listen(fd, 8) != 0)) {
        close(fd);
        return -1;
    }
    if (type == SOCK_DGRAM) {
        int size = 1 << 20;  // room for bursts of channel messages
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    return fd;
}

}  // namespace

Standin::Standin(std::string socket_path, std::string control_path) : impl_(new Impl) {
    Impl& m = *impl_;
    m.sock_path = std::move(socket_path);
    m.ctl_path = std::move(control_path);
    // OpenSSL sets itself up on first use, reading the environment: done
    // here, before any thread of the stand-in runs, by drawing the first key
    // pair and running the cipher once.
    m.keys.draw_ahead();
    uint8_t block[16] = {}, key[32] = {};
    aes_cbc(key, true, block, sizeof(block), block);
    m.quit_efd = eventfd(0, EFD_CLOEXEC);
    if (pipe2(m.wake, O_CLOEXEC) != 0)
        return;
    m.dgram = listen_unix(m.sock_path, SOCK_DGRAM);
    if (m.dgram < 0)
        return;
    sockaddr_un self_addr;
    m.barrier_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m.barrier_fd < 0 || !local_address(m.sock_path, &self_addr) ||
        connect(m.barrier_fd, reinterpret_cast<sockaddr*>(&self_addr), sizeof(self_addr)) != 0)
        return;
    if (!m.ctl_path.empty()) {
        m.listen_fd = listen_unix(m.ctl_path, SOCK_STREAM);
        if (m.listen_fd < 0)
            return;
    }
    m.started = true;
    m.net_thread = std::thread([&m] { m.net_loop(); });
    if (m.listen_fd >= 0)
        m.ctl_thread = std::thread([this] { impl_->ctl_loop(this); });
}

Standin::~Standin() {
    Impl& m = *impl_;
    m.stopping.store(true);
    {
        std::lock_guard<std::mutex> lock(m.mu);
        m.cv.notify_all();
    }
    if (m.wake[1] >= 0) {
        char c = 1;
        ssize_t k = write(m.wake[1], &c, 1);
        (void)k;
    }
    if (m.net_thread.joinable())
        m.net_thread.join();
    if (m.ctl_thread.joinable())
        m.ctl_thread.join();
    for (int fd : {m.dgram, m.barrier_fd, m.listen_fd, m.wake[0], m.wake[1], m.quit_efd})
        if (fd >= 0)
            close(fd);
    if (m.dgram >= 0)
        unlink(m.sock_path.c_str());
    if (m.listen_fd >= 0)
        unlink(m.ctl_path.c_str());
}

bool Standin::ok() const {
    return impl_->started;
}
const std::string& Standin::socket_path() const {
    return impl_->sock_path;
}
int Standin::quit_fd() const {
    return impl_->quit_efd;
}

std::string Standin::command(std::string_view line) {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->execute(line, lock);
}

std::vector<Record> Standin::records() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->recs;
}

std::vector<std::vector<uint8_t>> Standin::wire() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->wires;
}

namespace {

// Waits on the stand-in's condition until done() or the stand-in stops; at
// most ms, or without a bound for kNoLimit.
template <typename Done>
void wait_on(Standin::Impl& m, std::unique_lock<std::mutex>& lock, int ms, Done done) {
    auto until = [&] { return m.stopping.load() || done(); };
    if (ms == kNoLimit)
        m.cv.wait(lock, until);
    else
        m.cv.wait_for(lock, std::chrono::milliseconds(ms), until);
}

}  // namespace

size_t Standin::wait_wire(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(impl_->mu);
    wait_on(*impl_, lock, ms, [&] { return impl_->wires.size() >= n; });
    return impl_->wires.size();
}

size_t Standin::wait_clients_at_most(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(impl_->mu);
    wait_on(*impl_, lock, ms, [&] { return impl_->ports.clients.size() <= n; });
    return impl_->ports.clients.size();
}

bool Standin::draw_key_pair() {
    return impl_->keys.draw_ahead();
}

size_t Standin::wait_records(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(impl_->mu);
    wait_on(*impl_, lock, ms, [&] { return impl_->recs.size() >= n; });
    return impl_->recs.size();
}

}  // namespace kmodule
