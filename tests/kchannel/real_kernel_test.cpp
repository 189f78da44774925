// The transport's family lookup against the host's own generic netlink
// controller: "OVREL_COMM" is unknown there, "nlctrl" resolves to 16.
#include "channel_fixture.h"

#include <errno.h>
#include <linux/netlink.h>
#include <sys/socket.h>

namespace {

using kchannel_test::LogCapture;

// A bound generic netlink socket of the host, or -1 (then the test skips).
int open_generic(uint32_t* port) {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    if (fd < 0)
        return -1;
    sockaddr_nl a{};
    a.nl_family = AF_NETLINK;
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = a.nl_pid;
    return fd;
}

class RealKernel : public ::testing::Test {
   protected:
    void SetUp() override {
        unsetenv("TRAMIX_KMODULE_SOCKET");
        fd_ = open_generic(&port_);
        if (fd_ < 0)
            GTEST_SKIP() << "no generic netlink here: " << strerror(errno);
    }
    void TearDown() override {
        if (fd_ >= 0)
            close(fd_);
    }
    int fd_ = -1;
    uint32_t port_ = 0;
    LogCapture log_;
};

TEST_F(RealKernel, ControllerRefusesOvrelCommAsUnknown) {
    uint8_t request[64];
    int len = comm_impl_build_lookup(request, sizeof(request), "OVREL_COMM",
                                     static_cast<uint32_t>(getpid()));
    ASSERT_EQ(len, 36);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ASSERT_EQ(sendto(fd_, request, 36, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)),
              36);
    uint8_t reply[1024];
    ssize_t n = recv(fd_, reply, sizeof(reply), 0);
    ASSERT_GE(n, 20);
    nlmsghdr h;
    memcpy(&h, reply, sizeof(h));
    EXPECT_EQ(h.nlmsg_type, NLMSG_ERROR);
    EXPECT_EQ(h.nlmsg_pid, port_);
    int32_t error;
    memcpy(&error, reply + 16, 4);
    EXPECT_EQ(error, -ENOENT) << "an EINVAL would mean the request itself is malformed";
    // The transport's own lookup reports it as an error reply.
    uint16_t family = 0;
    EXPECT_EQ(comm_impl_lookup(fd_, port_, "OVREL_COMM", &family), -1);
    EXPECT_TRUE(log_.has("received error"));
}

TEST_F(RealKernel, ControllerResolvesItsOwnFamily) {
    uint16_t family = 0;
    ASSERT_EQ(comm_impl_lookup(fd_, port_, "nlctrl", &family), 0);
    EXPECT_EQ(family, 16);
}

// Another socket of this process already holds the pid as its port id, as a
// JVM may: the kernel gives ours another one and answers to it.
TEST_F(RealKernel, ReplyToASocketThatLostThePidIsAccepted) {
    uint32_t port2 = 0;
    int second = open_generic(&port2);
    ASSERT_GE(second, 0);
    uint32_t first_owner = port_;
    EXPECT_NE(port2, first_owner);
    log_.clear();
    uint16_t family = 0;
    EXPECT_EQ(comm_impl_lookup(second, port2, "nlctrl", &family), 0);
    EXPECT_EQ(family, 16);
    for (const auto& t : log_.texts()) EXPECT_EQ(t.find("Return PID"), std::string::npos) << t;
    close(second);
}

}  // namespace

namespace {

// Header fields and attribute types, in order, of a family lookup reply.
struct ReplyShape {
    uint16_t type = 0, flags = 0;
    uint32_t seq = 0;
    uint8_t cmd = 0, version = 0;
    std::vector<uint16_t> attrs;
};

ReplyShape shape_of(const uint8_t* m, size_t n) {
    ReplyShape s;
    nlmsghdr h;
    memcpy(&h, m, sizeof(h));
    s.type = h.nlmsg_type;
    s.flags = h.nlmsg_flags;
    s.seq = h.nlmsg_seq;
    s.cmd = m[16];
    s.version = m[17];
    size_t end = std::min<size_t>(h.nlmsg_len, n);
    for (size_t off = 20; off + 4 <= end;) {
        uint16_t len, type;
        memcpy(&len, m + off, 2);
        memcpy(&type, m + off + 2, 2);
        if (len < 4)
            break;
        s.attrs.push_back(type & 0x3FFF);
        off += (len + 3u) & ~3u;
    }
    return s;
}

// The stand-in lays out its lookup reply as the host's controller does:
// same header values and the same leading attributes in the same order.
TEST_F(RealKernel, StandinLookupReplyHasTheControllersLayout) {
    uint8_t request[64];
    int len =
        comm_impl_build_lookup(request, sizeof(request), "nlctrl", static_cast<uint32_t>(getpid()));
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ASSERT_EQ(sendto(fd_, request, static_cast<size_t>(len), 0,
                     reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)),
              len);
    uint8_t real[4096];
    ssize_t n = recv(fd_, real, sizeof(real), 0);
    ASSERT_GT(n, 20);
    ReplyShape want = shape_of(real, static_cast<size_t>(n));

    char tmpl[] = "/tmp/kchannel-shape-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    {
        setenv("TRAMIX_KMODULE_SOCKET", (dir + "/kmodule.sock").c_str(), 1);
        kmodule::Standin module(dir + "/kmodule.sock");
        ASSERT_TRUE(module.ok());
        // The same calls, carried to the stand-in by the netlink redirector.
        uint32_t port = 0;
        int sock = open_generic(&port);
        ASSERT_GE(sock, 0);
        len = comm_impl_build_lookup(request, sizeof(request), "OVREL_COMM",
                                     static_cast<uint32_t>(getpid()));
        ASSERT_EQ(sendto(sock, request, static_cast<size_t>(len), 0,
                         reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)),
                  len);
        uint8_t fake[4096];
        ssize_t k = recv(sock, fake, sizeof(fake), 0);
        close(sock);
        unsetenv("TRAMIX_KMODULE_SOCKET");
        ASSERT_GT(k, 20);
        ReplyShape got = shape_of(fake, static_cast<size_t>(k));
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_EQ(got.seq, want.seq);
        EXPECT_EQ(got.cmd, want.cmd);
        EXPECT_EQ(got.version, want.version);
        ASSERT_GE(want.attrs.size(), 5u);
        ASSERT_GE(got.attrs.size(), 6u);
        EXPECT_EQ(std::vector<uint16_t>(got.attrs.begin(), got.attrs.begin() + 5),
                  std::vector<uint16_t>(want.attrs.begin(), want.attrs.begin() + 5));
        EXPECT_EQ(got.attrs[5], 6) << "the operations follow";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
