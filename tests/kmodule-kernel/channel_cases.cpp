// The channel against the OVREL_COMM kernel module through real generic
// netlink: both directions of the handshake and of secure messages, plain
// messages, and what only a real kernel shows (its port ids, its ENOBUFS,
// its policy check, the family going away).
#include "channel_fixture.h"
#include "guest_module.h"

#include <kchannel_modulus.h>
#include <linux/netlink.h>
#include <openssl/bn.h>
#include <sys/socket.h>

namespace {

using kchannel_test::LogCapture;
using kchannel_test::reset_channel;

class RealModule : public ::testing::Test {
   protected:
    void SetUp() override {
        unsetenv("TRAMIX_KMODULE_SOCKET");  // the real netlink socket
        reset_channel();
        if (!guest::loaded()) {
            ASSERT_EQ(guest::load(), 0) << "module left unloaded by an earlier case";
        }
        ASSERT_EQ(guest::control("RESET"), 0);
    }
    void TearDown() override {
        reset_channel();
        if (!guest::loaded()) {
            EXPECT_EQ(guest::load(), 0);
        }
    }
    // One receive: its result, the payload as hex (n bytes), nlmsg_pid of the message.
    struct Got {
        int result;
        std::string payload;
        uint32_t nl_pid;
    };
    Got receive(size_t n) {
        void* out = nullptr;
        int r = comm_receive(&out);
        uint32_t pid;
        memcpy(&pid, ans + 12, 4);
        return {r, out ? guest::hex(out, n) : "null", pid};
    }
    std::vector<guest::Record> records_of(int32_t type) {
        std::vector<guest::Record> out;
        for (auto& r : guest::records())
            if (r.type == type)
                out.push_back(r);
        return out;
    }
    // The error the kernel answered with (an NLMSG_ERROR in the receive buffer).
    int32_t nack_error() {
        uint16_t type;
        int32_t err;
        memcpy(&type, ans + 4, 2);
        memcpy(&err, ans + 16, 4);
        return type == NLMSG_ERROR ? err : 0;
    }
    // A channel message with a body of len zero bytes, framed as the channel
    // frames its own, on the channel's socket (its buffer holds no more than
    // the largest body the channel sends).
    bool raw_send(int cmd, int len) {
        std::vector<uint8_t> m(24 + static_cast<size_t>(len), 0);
        uint32_t nl_len = static_cast<uint32_t>(m.size()), seq = 60;
        auto family = static_cast<uint16_t>(comm_impl_ctx.family_id);
        uint16_t flags = NLM_F_REQUEST, nla_len = static_cast<uint16_t>(len + 4);
        auto nla_type = static_cast<uint16_t>(cmd);
        memcpy(&m[0], &nl_len, 4);
        memcpy(&m[4], &family, 2);
        memcpy(&m[6], &flags, 2);
        memcpy(&m[8], &seq, 4);
        memcpy(&m[12], &comm_pid, 4);
        m[16] = static_cast<uint8_t>(cmd);
        memcpy(&m[20], &nla_len, 2);
        memcpy(&m[22], &nla_type, 2);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        return sendto(comm_impl_ctx.socket, m.data(), m.size(), 0,
                      reinterpret_cast<sockaddr*>(&kernel),
                      sizeof(kernel)) == static_cast<ssize_t>(m.size());
    }
    LogCapture log_;
};

std::string pattern(size_t n, int salt) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + salt);
    return s;
}

TEST_F(RealModule, HandshakeAndSecureMessagesBothWays) {
    ASSERT_EQ(comm_init(), 0);
    const std::string me =
        "PORT " + std::to_string(comm_port) + " pid=" + std::to_string(getpid()) + " keys=1";
    EXPECT_EQ(guest::lines("clients").at(0), me);
    auto hs = records_of(COMM_TYPE_HANDSHAKE);
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_EQ(hs[0].len, 512u);
    EXPECT_EQ(hs[0].payload.substr(0, 130), guest::hex(scomm_ctx->pub, 65));

    const std::string full = pattern(SECURE_PAYLOAD_MAX, 3);
    ASSERT_EQ(comm_send_secure(8, full.data(), SECURE_PAYLOAD_MAX), 0);
    ASSERT_EQ(comm_send_secure(11, "\x01\x02", 2), 0);
    auto recs = guest::records();  // the module handles a send inside the send call
    ASSERT_EQ(recs.size(), 3u);
    struct Want {
        int32_t type;
        uint32_t seq;
        std::string payload;
    } want[] = {{8, 1, guest::hex(full)}, {11, 2, "0102"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(recs[i + 1].secure);
        EXPECT_EQ(recs[i + 1].type, want[i].type);
        EXPECT_EQ(recs[i + 1].seq, want[i].seq);
        EXPECT_EQ(recs[i + 1].magic, 0xf00dbeefu);
        EXPECT_EQ(recs[i + 1].len, static_cast<uint32_t>(SECURE_CIPHER_LEN - 12));
        EXPECT_EQ(recs[i + 1].payload.substr(0, want[i].payload.size()), want[i].payload);
    }

    const std::string event = guest::hex(pattern(336, 9));
    struct Case {
        std::string command;
        int result;
        std::string payload;
    } cases[] = {
        {"EVENT secure 6 " + event, 6, event},
        {"EVENT secure 10 c0ffee", 10, "c0ffee"},
        {"EVENT plain 2 41424300", 2, "41424300"},
        {"EVENT secure 7 01 magic=0xdeadbeef", COMM_DECRYPT_ERROR, "null"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(guest::control(c.command), 0) << c.command;
        Got got = receive(c.payload == "null" ? 0 : c.payload.size() / 2);
        EXPECT_EQ(got.result, c.result) << c.command;
        EXPECT_EQ(got.payload, c.payload) << c.command;
    }
    EXPECT_EQ(comm_isready(), 1);
}

// Every message's netlink and generic netlink headers as the kernel handed
// them to the module: what the kernel does not check itself is the channel's
// own wire contract (the request flag alone, sequence number 60, the process
// id as nlmsg_pid, generic netlink version 0 and nothing reserved).
TEST_F(RealModule, WireHeadersAsTheKernelPassesThem) {
    ASSERT_EQ(comm_init(), 0);  // the handshake: plain type 1
    ASSERT_EQ(comm_send_secure(8, "\x01", 1), 0);
    ASSERT_EQ(comm_send_plain(9999, nullptr, 0), 0);
    auto recs = guest::records();
    ASSERT_EQ(recs.size(), 3u);
    for (const guest::Record& r : recs) {
        SCOPED_TRACE("type " + std::to_string(r.type));
        std::vector<uint8_t> h = guest::unhex(r.header);
        ASSERT_EQ(h.size(), 20u);
        uint32_t len, seq, pid;
        uint16_t type, flags;
        memcpy(&len, &h[0], 4);
        memcpy(&type, &h[4], 2);
        memcpy(&flags, &h[6], 2);
        memcpy(&seq, &h[8], 4);
        memcpy(&pid, &h[12], 4);
        EXPECT_EQ(len % 4, 0u);
        EXPECT_EQ(type, comm_impl_ctx.family_id);
        EXPECT_EQ(flags, NLM_F_REQUEST);
        EXPECT_EQ(seq, 60u);
        EXPECT_EQ(pid, static_cast<uint32_t>(getpid()));
        EXPECT_EQ(h[16], r.secure ? 12 : 11) << "command";
        EXPECT_EQ(h[17], 0) << "version";
        EXPECT_EQ(h[18] | h[19], 0) << "reserved";
    }
}

TEST_F(RealModule, PlainMessagesAndTheMappingRecord) {
    ASSERT_EQ(comm_init_unsec(), 0);
    // The version request is answered by the module itself.
    ASSERT_EQ(comm_send_plain(9999, nullptr, 0), 0);
    EXPECT_EQ(receive(4).result, 9999);
    int32_t version;
    memcpy(&version, ans + 28, 4);
    EXPECT_EQ(version, 25);

    // 264-byte mapping records: a short url, and one that fills its field
    // without a terminator (the module stops at the field's end).
    struct Map {
        int32_t uid;
        std::string url;
        int32_t origin;
    } maps[] = {{10123, "http://example.test/a", 8}, {1000, std::string(256, 'u'), 2}};
    for (const auto& m : maps) {
        uint8_t record[264] = {};
        memcpy(record, &m.uid, 4);
        memcpy(record + 4, m.url.data(), m.url.size());
        memcpy(record + 260, &m.origin, 4);
        ASSERT_EQ(comm_send_plain(4, record, sizeof(record)), 0);
    }
    auto lines = guest::lines("maps");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MAP uid=10123 origin=0x8 url=" + guest::hex(maps[0].url));
    EXPECT_EQ(lines[1], "MAP uid=1000 origin=0x2 url=" + guest::hex(maps[1].url));
    auto recs = guest::records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1].type, 4);
    EXPECT_EQ(recs[1].len, 512u);
    EXPECT_FALSE(recs[1].secure);
}

// The kernel gives a socket the process id as its port id only while no
// other netlink socket of the process holds it (a JVM often does); otherwise
// it picks one at random from 0x80000000 to 0xFFFFEFFF.
TEST_F(RealModule, ReplyPortIdsUnderARealBind) {
    for (bool second_first : {false, true}) {
        SCOPED_TRACE(second_first ? "another socket holds the pid" : "first socket");
        reset_channel();
        int other = -1;
        if (second_first) {
            other = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
            sockaddr_nl a{};
            a.nl_family = AF_NETLINK;
            ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        }
        ASSERT_EQ(comm_init(), 0);
        const uint32_t pid = static_cast<uint32_t>(getpid());
        if (second_first) {
            EXPECT_GE(comm_port, 0x80000000u);
            EXPECT_LE(comm_port, 0xFFFFEFFFu);
        } else {
            EXPECT_EQ(comm_port, pid);
        }
        EXPECT_EQ(records_of(COMM_TYPE_HANDSHAKE).back().port, comm_port);
        const uint32_t collision = comm_port == 0x80000000u ? 0x80000001u : 0x80000000u;
        const std::string p = std::to_string(pid);
        struct Case {
            uint32_t nl_pid;
            int result;
            std::string log;
        } cases[] = {
            {pid, 6, ""},        // the module's default: the sender's process id
            {comm_port, 6, ""},  // the socket's own port id
            {collision, 6,
             "Bind collision " + std::to_string(static_cast<int32_t>(collision)) + " on PID " + p},
            {0xFFFFF123u, -1, "Return PID -3805 doesn't match client PID " + p},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.nl_pid);
            comm_error = 0;
            log_.clear();
            std::string option = c.nl_pid == pid ? "" : " pid=" + std::to_string(c.nl_pid);
            ASSERT_EQ(guest::control("EVENT secure 6 01" + option), 0);
            Got got = receive(1);
            EXPECT_EQ(got.result, c.result);
            EXPECT_EQ(got.nl_pid, c.nl_pid);
            auto texts = log_.texts();
            EXPECT_EQ(texts.empty() ? "" : texts[0], c.log);
        }
        if (other >= 0)
            close(other);
    }
}

// Events the socket has no room for make the kernel drop one and fail the
// next receive with ENOBUFS; the channel then sets itself up again.
TEST_F(RealModule, FloodEndsInENOBUFSAndANewSession) {
    ASSERT_EQ(comm_init(), 0);
    ASSERT_EQ(guest::control("FLOOD 100000"), 0) << "the kernel never dropped a message";
    auto state = guest::lines("clients");
    ASSERT_FALSE(state.empty());
    int sent = std::stoi(state.back().substr(state.back().find("flood=") + 6));
    EXPECT_GT(sent, 0);
    int result = 2, receives = 0;
    while (result == 2 && receives <= sent) {
        void* out = reinterpret_cast<void*>(0x1);
        result = comm_receive(&out);
        ++receives;
        if (result == 0) {
            EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
        }
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log_.has("Netlink recv failed with -105"));
    EXPECT_TRUE(log_.has("comm reinit successful"));
    EXPECT_EQ(comm_isready(), 1);
    EXPECT_EQ(records_of(COMM_TYPE_HANDSHAKE).size(), 2u);
    ASSERT_EQ(comm_send_secure(8, "\x07", 1), 0);
    EXPECT_EQ(guest::records().back().seq, 1u);
    ASSERT_EQ(guest::control("EVENT secure 6 07"), 0);
    EXPECT_EQ(receive(1).result, 6);
}

// Bodies longer than the family's policy allows never reach the module: the
// kernel answers the sender with an error message.
TEST_F(RealModule, PolicyRefusesOversizeBodies) {
    ASSERT_EQ(comm_init(), 0);
    struct Case {
        int cmd;
        int len;
    } cases[] = {{COMM_CMD_PLAIN, 520}, {COMM_CMD_SECURE, 1448}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        size_t before = guest::records().size();
        comm_error = 0;
        log_.clear();
        ASSERT_TRUE(raw_send(c.cmd, c.len));
        EXPECT_EQ(receive(0).result, -1);
        EXPECT_EQ(nack_error(), -ERANGE);
        EXPECT_TRUE(log_.has("error received NACK - leaving "));
        EXPECT_EQ(guest::records().size(), before);
    }
    // At the limits the module takes them.
    comm_error = 0;
    ASSERT_TRUE(raw_send(COMM_CMD_PLAIN, 516));
    EXPECT_EQ(guest::records().back().len, 512u);
}

// Public values outside 2 .. p-2 are refused with an error message, and no
// keys are made.
TEST_F(RealModule, HandshakeValuesOutsideTheGroupAreRefused) {
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, KCHANNEL_DHE_MODULUS_TEXT);
    uint8_t p_bytes[65], pm1[65];
    BN_bn2binpad(p, p_bytes, 65);
    BN_sub_word(p, 1);
    BN_bn2binpad(p, pm1, 65);
    BN_free(p);
    uint8_t zero[65] = {}, one[65] = {};
    one[64] = 1;
    const uint8_t* values[] = {zero, one, pm1, p_bytes};
    for (const uint8_t* v : values) {
        SCOPED_TRACE(guest::hex(v, 65));
        reset_channel();
        ASSERT_EQ(comm_init_unsec(), 0);
        ASSERT_EQ(comm_send_plain(COMM_TYPE_HANDSHAKE, v, 65), 0);
        EXPECT_EQ(receive(0).result, -1);
        EXPECT_EQ(nack_error(), -EINVAL);
        EXPECT_NE(guest::lines("clients").at(0).find("keys=0"), std::string::npos);
    }
}

// The module goes away under an open channel: sends still leave, the kernel
// answers them with an error, a new set-up finds no family; once the module
// is back a new set-up works.
TEST_F(RealModule, ModuleUnloadedWhileTheChannelIsOpen) {
    ASSERT_EQ(comm_init(), 0);
    ASSERT_EQ(guest::unload(), 0);
    EXPECT_FALSE(guest::loaded());
    EXPECT_EQ(comm_send_secure(8, nullptr, 0), 0);
    EXPECT_EQ(receive(0).result, -1);
    EXPECT_LT(nack_error(), 0);
    EXPECT_TRUE(log_.has("error received NACK - leaving "));
    EXPECT_EQ(comm_isready(), 0);
    comm_deinit();
    log_.clear();
    EXPECT_EQ(comm_init(), -1);
    EXPECT_TRUE(log_.has("Failed to get netlink family id"));

    ASSERT_EQ(guest::load(), 0);
    ASSERT_EQ(comm_init(), 0);
    ASSERT_EQ(comm_send_secure(8, "\x05", 1), 0);
    EXPECT_EQ(guest::records().back().type, 8);
    ASSERT_EQ(guest::control("EVENT secure 6 05"), 0);
    EXPECT_EQ(receive(1).result, 6);
}

}  // namespace
