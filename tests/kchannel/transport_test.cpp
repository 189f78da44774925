// Generic netlink transport against the kernel module stand-in: the wire
// bytes, the lookup reply checks, the port check and every receive result.
#include "channel_fixture.h"

#include <errno.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using namespace kchannel_test;

class Transport : public StandinTest {
   protected:
    uint32_t pid() const { return static_cast<uint32_t>(getpid()); }
    // Receives one message and returns comp_impl_recv's result.
    int receive(uint8_t** body = nullptr, uint8_t* cmd = nullptr) {
        uint8_t* b = nullptr;
        uint8_t c = 0;
        int n = comp_impl_recv(&b, &c);
        if (body)
            *body = b;
        if (cmd)
            *cmd = c;
        return n;
    }
};

TEST_F(Transport, FamilyLookupRequestBytes) {
    ASSERT_EQ(comm_impl_init(), 0);
    EXPECT_EQ(comm_impl_ctx.family_id, kmodule::kFamilyId);
    auto wire = module_->wire();
    ASSERT_GE(wire.size(), 1u);
    std::vector<uint8_t> want(36, 0);
    uint32_t len = 36, p = pid();
    uint16_t type = 16, flags = 1, nla_len = 15, nla_type = 2;
    memcpy(&want[0], &len, 4);
    memcpy(&want[4], &type, 2);
    memcpy(&want[6], &flags, 2);
    memcpy(&want[12], &p, 4);
    want[16] = 3;
    want[17] = 1;
    memcpy(&want[20], &nla_len, 2);
    memcpy(&want[22], &nla_type, 2);
    memcpy(&want[24], "OVREL_COMM", 10);
    EXPECT_EQ(to_hex(wire[0]), to_hex(want));
    auto texts = log_.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("NETLINK socket rcv buf size ", 0), 0u) << texts[0];
    bool new_size = texts[1].rfind("NETLINK socket new rcv buf size ", 0) == 0;
    EXPECT_TRUE(new_size);
}

TEST_F(Transport, DataMessageFraming) {
    ASSERT_EQ(comm_impl_init(), 0);
    // A body whose length is not a multiple of 4 is padded; the genl command
    // takes the low 8 bits of cmd, the attribute type the low 16.
    const uint8_t body[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(mysend(0x1234, 6, body), 0);
    ASSERT_EQ(comm_impl_send(11, 4, body), 0);
    ASSERT_EQ(module_->wait_wire(3, 10000), 3u);
    std::vector<std::vector<uint8_t>> wire = module_->wire();
    const auto& m = wire[1];
    ASSERT_EQ(m.size(), 32u);
    EXPECT_EQ(u32(m, 0), 32u);
    EXPECT_EQ(u16(m, 4), kmodule::kFamilyId);
    EXPECT_EQ(u16(m, 6), 1);
    EXPECT_EQ(u32(m, 8), 60u);
    EXPECT_EQ(u32(m, 12), pid());
    EXPECT_EQ(m[16], 0x34);
    EXPECT_EQ(m[17], 0);
    EXPECT_EQ(u16(m, 18), 0);
    EXPECT_EQ(u16(m, 20), 10);
    EXPECT_EQ(u16(m, 22), 0x1234);
    EXPECT_EQ(to_hex(m.data() + 24, 8), "0102030405060000");
    EXPECT_EQ(wire[2].size(), 28u);
    EXPECT_EQ(u32(wire[2], 8), 60u);
    EXPECT_EQ(u16(wire[2], 22), 11);
    EXPECT_EQ(wire[2][16], 11);
    // A body larger than the outgoing buffer is refused, not cut.
    std::vector<uint8_t> big(COMM_REQ_LEN);
    EXPECT_EQ(mysend(11, static_cast<int>(big.size()), big.data()), -1);
}

TEST_F(Transport, LookupFailuresCloseTheSocketAndKeepTheContext) {
    struct Case {
        const char* fault;
        std::vector<std::string> log;
    } cases[] = {
        {"wrongtype", {"Wrong nla type, expect 1, got 2", "Failed to get netlink family id"}},
        {"error", {"received error", "Failed to get netlink family id"}},
        {"unknown", {"received error", "Failed to get netlink family id"}},
        {"short", {"invalid reply message", "Failed to get netlink family id"}},
        {"tiny", {"invalid reply message", "Failed to get netlink family id"}},
        {"walk", {"invalid reply message", "Failed to get netlink family id"}},
        {"pid=0xFFFFF001",
         {"Return PID -4095 doesn't match client PID " + std::to_string(getpid()),
          "Failed to get netlink family id"}},
    };
    comm_impl_ctx = {77, 4321};
    for (const auto& c : cases) {
        log_.clear();
        ok(std::string("LOOKUP ") + c.fault);
        EXPECT_EQ(comm_impl_init(), -1) << c.fault;
        auto texts = log_.texts();
        ASSERT_GE(texts.size(), c.log.size()) << c.fault;
        EXPECT_EQ(std::vector<std::string>(texts.end() - c.log.size(), texts.end()), c.log)
            << c.fault;
        EXPECT_EQ(comm_impl_ctx.socket, 77) << c.fault;
        EXPECT_EQ(comm_impl_ctx.family_id, 4321u) << c.fault;
        EXPECT_EQ(module_->wait_clients_at_most(0, 10000), 0u) << c.fault << ": socket left open";
    }
    comm_impl_ctx.socket = -1;
}

TEST_F(Transport, LookupReceiveOrSendFailing) {
    ok("LOOKUP errno");
    EXPECT_EQ(comm_impl_init(), -1);
    EXPECT_EQ(log_.texts().back(), "Failed to get netlink family id");
    EXPECT_EQ(module_->wait_clients_at_most(0, 10000), 0u) << "socket left open";
    log_.clear();
    uint16_t family = 0;
    EXPECT_EQ(comm_impl_lookup(-1, 0, "OVREL_COMM", &family), -1) << "the request cannot be sent";
    EXPECT_TRUE(log_.texts().empty());
}

// No descriptor left for the socket: set-up fails with both lines.
TEST_F(Transport, SocketThatCannotBeOpened) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("ANDROID_LOG_FILE");  // the log goes to standard error
        dup2(err[1], 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        rlimit lim{3, 3};
        setrlimit(RLIMIT_NOFILE, &lim);
        _exit(comm_impl_init() == -1 ? 0 : 1);
    }
    close(err[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(err[0], buf, sizeof(buf))) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string pid = std::to_string(child);
    EXPECT_EQ(text, "E/Ovrel(" + std::string(5 - std::min<size_t>(5, pid.size()), ' ') + pid +
                        "): Could not open socket\nE/Ovrel(" +
                        std::string(5 - std::min<size_t>(5, pid.size()), ' ') + pid +
                        "): Could not create netlink socket\\n\n");
}

TEST_F(Transport, StandinMissingFailsTheBind) {
    setenv("TRAMIX_KMODULE_SOCKET", (dir_ + "/nobody.sock").c_str(), 1);
    EXPECT_EQ(comm_impl_init(), -1);
    EXPECT_TRUE(log_.has("Bind failed, errno: " + std::to_string(ENOENT)));
    EXPECT_TRUE(log_.has("Could not create netlink socket"));
}

TEST_F(Transport, ReceiveResults) {
    ASSERT_EQ(comm_impl_init(), 0);
    const std::string p = std::to_string(getpid());
    struct Case {
        const char* script;
        int result;
        std::vector<std::string> log;
    } cases[] = {
        {"EVENT plain 2 aabb", 12, {}},
        {"EVENT plain 2 - len=20", 0, {}},
        {"EVENT plain 2 - len=19", -1, {}},
        {"EVENT plain 2 - len=16", -1, {}},
        {"EVENT plain 2 - len=15", -1, {"invalid reply message received via Netlink"}},
        {"EVENT plain 2 - len=600", -1, {"invalid reply message received via Netlink"}},
        {"EVENT plain 2 - size=2068", 2048, {}},
        {"EVENT plain 2 - size=2069", -1, {"invalid reply message received via Netlink"}},
        {"EVENT plain 2 - pid=12345", 8, {"Bind collision 12345 on PID " + p}},
        {"EVENT plain 2 - pid=0xFFFFEFFF", 8, {"Bind collision -4097 on PID " + p}},
        {"EVENT plain 2 - pid=0xFFFFF000", -1, {"Return PID -4096 doesn't match client PID " + p}},
        {"NACK 22", -1, {"error received NACK - leaving "}},
        {"ERRNO 105", -105, {"error -1 receiving reply message via Netlink 105"}},
        {"ERRNO 5", -5, {"error -1 receiving reply message via Netlink 5"}},
    };
    for (const auto& c : cases) {
        log_.clear();
        ok(c.script);
        uint8_t* body = nullptr;
        uint8_t cmd = 0;
        EXPECT_EQ(receive(&body, &cmd), c.result) << c.script;
        EXPECT_EQ(log_.texts(), c.log) << c.script;
        if (c.result >= 0) {
            EXPECT_EQ(body, ans + 24) << c.script;
            EXPECT_EQ(cmd, 11) << c.script;
        }
    }
}

TEST_F(Transport, PortCheck) {
    (void)comm_impl_port_check(0, 0);  // fills comm_pid
    const uint32_t pid = static_cast<uint32_t>(getpid());
    struct Case {
        uint32_t msg_pid, port;
        int result;
    } cases[] = {
        {pid, pid, 0},
        {pid, 0xFFFFF000u, 0},          // our socket lost the pid to another one
        {0xFFFFF000u, 0xFFFFF000u, 0},  // the kernel answers to our own port id
        {0xFFFFF000u, pid, -1},         // another socket's port id
        {0xFFFFFFFFu, pid, -1},
        {0xFFFFEFFFu, pid, 0},  // collision: accepted with a log line
        {1, pid, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comm_impl_port_check(c.msg_pid, c.port), c.result)
            << std::hex << c.msg_pid << " " << c.port;
}

// A netlink socket of this process already holds the pid as its port id (a
// JVM may keep one): ours gets 0xFFFFF000 from the stand-in, and replies
// carry that.
TEST_F(Transport, SocketThatLostThePidStillReceives) {
    ok("HOLD " + std::to_string(getpid()));
    ASSERT_EQ(comm_impl_init(), 0);
    EXPECT_EQ(comm_port, 0xFFFFF000u);
    ASSERT_EQ(clients().size(), 1u);
    EXPECT_EQ(clients()[0].rfind("PORT 4294963200 ", 0), 0u) << clients()[0];
    ok("EVENT plain 2 aabb");
    EXPECT_EQ(receive(), 12);
    ok("EVENT plain 2 aabb pid=0xFFFFF001");
    EXPECT_EQ(receive(), -1);
}

// Port ids as the module stand-in gives them: a second socket of the
// process, while the first is open, gets 0xFFFFF000, the next 0xFFFFEFFF.
// (The real kernel gives it a random one from 0x80000000 to 0xFFFFEFFF.)
TEST_F(Transport, StandInGivesLaterSocketsPortIdsFromTheTopDown) {
    ASSERT_EQ(comm_impl_init(), 0);
    int first = comm_impl_ctx.socket;
    EXPECT_EQ(comm_port, static_cast<uint32_t>(getpid()));
    ASSERT_EQ(comm_impl_init(), 0);
    int second = comm_impl_ctx.socket;
    EXPECT_EQ(comm_port, 0xFFFFF000u);
    ASSERT_EQ(comm_impl_init(), 0);
    EXPECT_EQ(comm_port, 0xFFFFEFFFu);
    comm_impl_deinit();
    comm_impl_ctx.socket = second;
    comm_impl_deinit();
    comm_impl_ctx.socket = first;
}

}  // namespace
