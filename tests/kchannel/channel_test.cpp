// Channel interface against the kernel module stand-in, in the size profile
// of the library this binary links.
#include "channel_fixture.h"

#include <fcntl.h>
#include <kchannel_modulus.h>
#include <openssl/bn.h>

#include <thread>

namespace {

using namespace kchannel_test;

class Channel : public StandinTest {
   protected:
    void init() { ASSERT_EQ(comm_init(), 0); }
    // Records of one inner type, in order.
    std::vector<kmodule::Record> records_of(int32_t type) {
        std::vector<kmodule::Record> out;
        for (auto& r : module_->records())
            if (r.type == type)
                out.push_back(r);
        return out;
    }
    // Caps n at the vector's size, so a payload shorter than requested is shown whole rather than
    // read past its end.
    std::string hex_of(const std::vector<uint8_t>& v, size_t n) {
        return to_hex(v.data(), std::min(n, v.size()));
    }
};

// The handshake request is expected in this layout. Bytes 0–15 are the 16-byte netlink header:
// length, family id, flags, a fixed sequence field of 60, and the pid. Bytes 16–19 are the 4-byte
// generic netlink header, with the command at 16. At 20 comes one attribute of length 520, which
// holds a 4-byte inner type (1) and 512 payload bytes. The first 65 payload bytes are the public
// value. Altogether 16 + 4 + 520 = 540.
TEST_F(Channel, HandshakeOnTheWire) {
    init();
    EXPECT_EQ(comm_isready(), 1);
    // After the handshake the counter stands at 1, the number the first secure send carries in the
    // next test.
    EXPECT_EQ(comm_seq, 1u);
    EXPECT_EQ(comm_ready, COMM_READY_MAGIC);
    EXPECT_EQ(memcmp(&comm_ready, "7sD", 4), 0);
    EXPECT_EQ(scomm_ctx->state, SCOMM_STATE_KEYED);
    auto wire = module_->wire();
    ASSERT_EQ(wire.size(), 2u);  // the family lookup, then the handshake request
    const auto& m = wire[1];
    ASSERT_EQ(m.size(), 540u);
    EXPECT_EQ(u32(m, 0), 540u);
    EXPECT_EQ(u16(m, 4), kmodule::kFamilyId);
    EXPECT_EQ(u16(m, 6), 1);
    EXPECT_EQ(u32(m, 8), 60u);
    EXPECT_EQ(u32(m, 12), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(m[16], COMM_CMD_PLAIN);
    EXPECT_EQ(u16(m, 20), 520);
    EXPECT_EQ(u16(m, 22), COMM_CMD_PLAIN);
    EXPECT_EQ(u32(m, 24), 1u);
    EXPECT_EQ(to_hex(m.data() + 28, 65), to_hex(scomm_ctx->pub, 65));
    auto hs = records_of(COMM_TYPE_HANDSHAKE);
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_EQ(hs[0].payload.size(), 512u);
}

// Three sends succeed, and the oversized one is refused before anything goes out without using a
// sequence number. The three records therefore carry 1, 2 and 3, and comm_seq ends at 4.
TEST_F(Channel, SecureSendsCarrySequenceNumbersFromOne) {
    init();
    std::vector<uint8_t> full(SECURE_PAYLOAD_MAX);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 13 + 5);
    EXPECT_EQ(comm_send_secure(8, full.data(), SECURE_PAYLOAD_MAX), 0);
    log_.clear();
    EXPECT_EQ(comm_send_secure(8, full.data(), SECURE_PAYLOAD_MAX + 1), -1);
    EXPECT_EQ(log_.texts(), std::vector<std::string>{"Data is too large"});
    EXPECT_EQ(comm_send_secure(10, nullptr, 0), 0);
    const uint8_t small[3] = {0xAB, 0xCD, 0xEF};
    EXPECT_EQ(comm_send_secure(11, small, 3), 0);

    ASSERT_EQ(module_->wait_records(4, 10000), 4u);
    auto recs = module_->records();
    struct Want {
        int32_t type;
        uint32_t seq;
    } want[] = {{8, 1}, {10, 2}, {11, 3}};
    // Index i + 1 skips record 0, the handshake.
    for (size_t i = 0; i < 3; ++i) {
        const auto& r = recs[i + 1];
        EXPECT_TRUE(r.secure);
        EXPECT_EQ(r.type, want[i].type);
        EXPECT_EQ(r.seq, want[i].seq);
        EXPECT_EQ(r.magic, 0xf00dbeefu);
        // Every secure record has the same payload and wire sizes, whatever length was sent: a
        // zero-length send has the same sizes as a full one. The 24 counts the netlink, generic
        // netlink and attribute headers.
        EXPECT_EQ(r.payload.size(), static_cast<size_t>(SECURE_CIPHER_LEN - 12));
        EXPECT_EQ(r.wire.size(), static_cast<size_t>(24 + SECURE_BODY_LEN));
        EXPECT_EQ(u32(r.wire, 0), static_cast<uint32_t>(24 + SECURE_BODY_LEN));
        EXPECT_EQ(r.wire[16], COMM_CMD_SECURE);
        EXPECT_EQ(u16(r.wire, 22), COMM_CMD_SECURE);
        EXPECT_EQ(u32(r.wire, r.wire.size() - 4), 0u) << "4 zero bytes behind the ciphertext";
    }
    // Only the sent length is compared; the decrypted bytes beyond it are padding.
    EXPECT_EQ(hex_of(recs[1].payload, full.size()), to_hex(full));
    EXPECT_EQ(hex_of(recs[3].payload, 3), "abcdef");
    EXPECT_EQ(comm_seq, 4u);
}

// A secure send refused for lack of keys still consumes a number: it takes 1, so comm_seq is 2 and
// the next successful send, record 1 after the handshake, carries 2.
TEST_F(Channel, SecureSendWithoutKeysUsesASequenceNumber) {
    init();
    scomm_ctx->state = SCOMM_STATE_WAITING;  // as if keys were being replaced
    EXPECT_EQ(comm_send_secure(8, nullptr, 0), -1);
    EXPECT_EQ(comm_seq, 2u);
    scomm_ctx->state = SCOMM_STATE_KEYED;
    EXPECT_EQ(comm_send_secure(8, nullptr, 0), 0);
    EXPECT_EQ(wait_record(1).seq, 2u);
}

// Uses comm_init_unsec, so there is no handshake and the records start at index 0. 512 bytes is
// the plain limit. Every plain record is 540 bytes on the wire, whether it carries 512 bytes or
// none.
TEST_F(Channel, PlainSends) {
    ASSERT_EQ(comm_init_unsec(), 0);
    std::vector<uint8_t> full(512, 0x77);
    EXPECT_EQ(comm_send_plain(4, full.data(), 512), 0);
    EXPECT_EQ(comm_send_plain(4, full.data(), 513), -1);
    EXPECT_TRUE(log_.has("Data is too large"));
    EXPECT_EQ(comm_send_plain(9999, nullptr, 0), 0);
    EXPECT_EQ(comm_send_plain(2, full.data(), 0), 0);
    ASSERT_EQ(module_->wait_records(3, 10000), 3u);
    auto recs = module_->records();
    EXPECT_EQ(recs[0].type, 4);
    EXPECT_EQ(to_hex(recs[0].payload), to_hex(full));
    EXPECT_EQ(recs[1].type, 9999);
    EXPECT_EQ(recs[2].type, 2);
    for (const auto& r : recs) {
        EXPECT_FALSE(r.secure);
        EXPECT_EQ(r.wire.size(), 540u);
        EXPECT_EQ(u32(r.wire, 8), 60u);
    }
}

TEST_F(Channel, ReceiveResults) {
    init();
    std::string payload336(336 * 2, '0');
    payload336.replace(0, 8, "0a0b0c0d");
    payload336.replace(670, 2, "ff");
    // Each case scripts one event, then checks the return value, where out points, the first
    // payload bytes, the error lines and comm_payload_len. payload336 is 672 hex digits, i.e. 336
    // bytes, starting 0a0b0c0d and ending ff.
    struct Case {
        std::string script;
        int result;
        enum { kPlainPayload, kSecurePayload, kNull, kUntouched } out;
        std::string payload_hex;
        std::vector<std::string> log;
        int payload_len = -1;  // comm_payload_len afterwards; -1: not checked
    } cases[] = {
        {"EVENT plain 2 11223344", 2, Case::kPlainPayload, "11223344", {}, 4},
        {"EVENT plain 9999 -", 9999, Case::kPlainPayload, "", {}, 0},
        {"EVENT plain 0 55", 0, Case::kPlainPayload, "55", {}, 4},  // with the padding
        {"EVENT plain 2 " + std::string(4080, 'a'), 2, Case::kPlainPayload, "aaaa", {}, 2040},
        {"EVENT secure 6 " + payload336, 6, Case::kSecurePayload, payload336, {}, 336},
        {"EVENT secure 9 01", 9, Case::kSecurePayload, "01", {}, 336},
        {"EVENT secure 7 01 magic=0xdeadbeef",
         9,
         Case::kNull,
         "",
         {"Decryption error, type 7, magic deadbeef"},
         0},
        {"EVENT plain 2 - cmd=13", -1, Case::kUntouched, "", {}},
    };
    for (const auto& c : cases) {
        log_.clear();
        ok(c.script);
        // out starts as the sentinel 0x1, so that a path that leaves it alone (kUntouched) can be
        // told apart from one that sets it to null (kNull).
        void* out = reinterpret_cast<void*>(0x1);
        int result = comm_receive(&out);
        EXPECT_EQ(result, c.result) << c.script;
        EXPECT_EQ(log_.texts(), c.log) << c.script;
        switch (c.out) {
            case Case::kPlainPayload:
                // A plain payload is returned in place, 28 bytes into the answer buffer: behind
                // the 24 header bytes and the 4-byte inner type, as in the outgoing layout.
                EXPECT_EQ(out, ans + 28) << c.script;
                EXPECT_EQ(to_hex(static_cast<uint8_t*>(out), c.payload_hex.size() / 2),
                          c.payload_hex);
                break;
            case Case::kSecurePayload:
                EXPECT_EQ(out, comm_rx_buf + 16) << c.script;
                EXPECT_EQ(to_hex(static_cast<uint8_t*>(out), c.payload_hex.size() / 2),
                          c.payload_hex);
                break;
            case Case::kNull:
                EXPECT_EQ(out, nullptr) << c.script;
                break;
            case Case::kUntouched:
                EXPECT_EQ(out, reinterpret_cast<void*>(0x1)) << c.script;
                break;
        }
        if (c.payload_len >= 0) {
            EXPECT_EQ(comm_payload_len(), c.payload_len) << c.script;
        }
        // Every case keeps the channel ready, including the refused cmd=13 event that returns -1;
        // the failures in the next test do not.
        EXPECT_EQ(comm_isready(), 1) << c.script;
    }
}

// The pid case shows the port printed as a signed number: 0xFFFFF123 is -(4096 - 291) = -3805.
// Body bytes are counted past the first 24: cut=26 gives 2, cut=64 gives 40, cut=375 gives 351
// (one short of 352), and cut=20 reports 0.
TEST_F(Channel, FailedReceivePutsTheChannelInError) {
    init();
    const std::string p = std::to_string(getpid());
    struct Case {
        const char* script;
        std::string first_log;
    } cases[] = {
        {"ERRNO 104", "error -1 receiving reply message via Netlink 104"},
        {"NACK 1", "error received NACK - leaving "},
        {"EVENT plain 2 - size=3000", "invalid reply message received via Netlink"},
        {"EVENT plain 2 - len=400", "invalid reply message received via Netlink"},
        {"EVENT plain 2 - pid=0xFFFFF123", "Return PID -3805 doesn't match client PID " + p},
        {"EVENT plain 2 - len=18", ""},  // nlmsg_len 16 to 19: refused without a line of its own
        // Too short for what is read of them: a plain message without its
        // type, a secure one under 352 body bytes (a first block with a
        // valid magic would otherwise bring the previous payload back).
        {"EVENT plain 2 - cut=20", "Message too short: 0 body bytes for command 11"},
        {"EVENT plain 2 - cut=26", "Message too short: 2 body bytes for command 11"},
        {"EVENT secure 6 0102 cut=64", "Message too short: 40 body bytes for command 12"},
        {"EVENT secure 6 0102 cut=375", "Message too short: 351 body bytes for command 12"},
    };
    for (const auto& c : cases) {
        // The previous case left the channel in error, so the flag is cleared to start each case
        // from a ready channel.
        comm_error = 0;
        log_.clear();
        // A whole message first, so that a short one could reuse its bytes.
        ok("EVENT secure 6 " + std::string(672, 'e'));
        void* first = nullptr;
        ASSERT_EQ(comm_receive(&first), 6);
        ok(c.script);
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(comm_receive(&out), -1) << c.script;
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
        auto texts = log_.texts();
        if (c.first_log.empty())
            texts.insert(texts.begin(), "");
        ASSERT_EQ(texts.size(), 3u) << c.script;
        EXPECT_EQ(texts[0], c.first_log);
        EXPECT_EQ(texts[1].rfind("Netlink recv failed with -", 0), 0u) << texts[1];
        EXPECT_EQ(texts[2], "Comm connection is in error");
        EXPECT_EQ(comm_isready(), 0) << c.script;
        // comm_ready keeps its magic, so it is the error flag alone that makes comm_isready return
        // 0.
        EXPECT_EQ(comm_ready, COMM_READY_MAGIC);
    }
    // Only a new set-up clears the error.
    init();
    EXPECT_EQ(comm_isready(), 1);
}

// ERRNO 105 on the receive makes it set the channel up again. The receive returns 0, out stays
// untouched, a second handshake record appears, and comm_seq restarts at 1.
TEST_F(Channel, LostMessageSetsTheChannelUpAgain) {
    init();
    ASSERT_EQ(comm_send_secure(8, nullptr, 0), 0);
    ok("ERRNO 105");
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(comm_receive(&out), 0);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_TRUE(log_.has("Netlink recv failed with -105"));
    EXPECT_TRUE(log_.has("comm reinit successful"));
    EXPECT_EQ(comm_isready(), 1);
    EXPECT_EQ(comm_seq, 1u);
    EXPECT_EQ(records_of(COMM_TYPE_HANDSHAKE).size(), 2u);
    // The old socket was closed first, so the new one has the pid again.
    ASSERT_EQ(clients().size(), 1u);
    EXPECT_EQ(clients()[0].rfind("PORT " + std::to_string(getpid()) + " ", 0), 0u);
    // The new session works both ways.
    ASSERT_EQ(comm_send_secure(8, nullptr, 0), 0);
    // Records so far are the handshake, the send, the new handshake and the new send, so index 3
    // carries sequence number 1.
    auto r = wait_record(3);
    EXPECT_EQ(r.magic, 0xf00dbeefu);
    EXPECT_EQ(r.seq, 1u);
    ok("EVENT secure 6 c0ffee");
    EXPECT_EQ(comm_receive(&out), 6);
}

// The new set-up's handshake is answered once with a plain type-5 event and fails. Unlike the
// failed receives above, this clears comm_ready as well as setting comm_error.
TEST_F(Channel, FailedReinitialisationLeavesTheChannelIdleInError) {
    init();
    ok("ON 1 1 EVENT plain 5 -");
    ok("ERRNO 105");
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(comm_receive(&out), -1);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_TRUE(log_.has("Hand shake failed, did not receive proper reply"));
    EXPECT_TRUE(log_.has("comm reinit failed"));
    EXPECT_EQ(comm_ready, 0);
    EXPECT_EQ(comm_error, 1);
    EXPECT_EQ(comm_isready(), 0);
}

// Every handshake answered with ENOBUFS: set-ups nest, but only so deep.
TEST_F(Channel, RepeatedLostHandshakesNestABoundedNumberOfSetUps) {
    // Count 0 answers every handshake: each lost reply starts a nested set-up until
    // COMM_REINIT_DEPTH_MAX handshakes have gone out.
    ok("ON 1 0 ERRNO 105");
    EXPECT_EQ(comm_init(), -1);
    EXPECT_EQ(records_of(COMM_TYPE_HANDSHAKE).size(), static_cast<size_t>(COMM_REINIT_DEPTH_MAX));
    EXPECT_EQ(comm_isready(), 0);

    ok("RESET");
    ok("ON 1 0 ERRNO 105");
    // RESET has emptied the record list. Forcing the ready state without a handshake makes the
    // chain start inside a receive, and the handshake count still stops at the same bound.
    comm_ready = COMM_READY_MAGIC;
    comm_error = 0;
    ok("ERRNO 105");
    void* out = nullptr;
    EXPECT_EQ(comm_receive(&out), -1);
    EXPECT_EQ(records_of(COMM_TYPE_HANDSHAKE).size(), static_cast<size_t>(COMM_REINIT_DEPTH_MAX));
    EXPECT_TRUE(log_.has("comm reinit failed"));
    EXPECT_EQ(comm_isready(), 0);
}

// One lost handshake reply: the inner set-up succeeds, the outer reports -1.
TEST_F(Channel, LostHandshakeReplyIsReplacedByANestedSetUp) {
    // Count 1 loses only the first handshake's reply. The nested set-up is answered, so the
    // channel ends ready even though comm_init returns -1. Record 2 follows the two handshakes.
    ok("ON 1 1 ERRNO 105");
    EXPECT_EQ(comm_init(), -1);
    EXPECT_TRUE(log_.has("comm reinit successful"));
    EXPECT_TRUE(log_.has("Hand shake failed, did not receive proper reply"));
    EXPECT_EQ(comm_isready(), 1);
    EXPECT_EQ(comm_send_secure(8, nullptr, 0), 0);
    EXPECT_EQ(wait_record(2).magic, 0xf00dbeefu);
}

TEST_F(Channel, HandshakeFailures) {
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, KCHANNEL_DHE_MODULUS_TEXT);
    // pm1 is the modulus minus one. That value and the value 1 (128 zero digits then 01, 65 bytes)
    // are peer values the handshake must refuse.
    uint8_t pm1[65];
    BN_sub_word(p, 1);
    BN_bn2binpad(p, pm1, 65);
    BN_free(p);
    struct Case {
        std::string rule;
        std::string log;
    } cases[] = {
        {"ON 1 1 EVENT plain 2 -", "Hand shake failed, did not receive proper reply"},
        {"ON 1 1 EVENT secure 1 -", "Hand shake failed, did not receive proper reply"},
        {"ON 1 1 NACK 1", "Hand shake failed, did not receive proper reply"},
        {"ON 1 1 EVENT plain 1 " + std::string(128, '0') + "01",
         "Invalid handshake value from peer"},
        {"ON 1 1 EVENT plain 1 " + to_hex(pm1, 65), "Invalid handshake value from peer"},
    };
    for (const auto& c : cases) {
        log_.clear();
        ok(c.rule);
        EXPECT_EQ(comm_init(), -1) << c.rule;
        EXPECT_TRUE(log_.has(c.log)) << c.rule;
        EXPECT_EQ(comm_isready(), 0) << c.rule;
        comm_deinit();  // a failed handshake leaves the transport open
    }
    log_.clear();
    // The family lookup is answered with the wrong type, so the set-up stops before any handshake.
    ok("LOOKUP wrongtype");
    EXPECT_EQ(comm_init(), -1);
    EXPECT_TRUE(log_.has("Failed to get netlink family id"));
    EXPECT_EQ(comm_isready(), 0);
}

// The calls are made in sequence on one channel, and each step depends on the state the previous
// ones left.
TEST_F(Channel, ReadyStateTable) {
    EXPECT_EQ(comm_isready(), 0);
    EXPECT_EQ(comm_send_secure(8, nullptr, 0), -1) << "no transport, no keys";
    ASSERT_EQ(comm_init_unsec(), 0);
    EXPECT_EQ(comm_isready(), 1);
    ASSERT_EQ(comm_init_unsec(), 0);
    int lookups = 0;
    // Type 16 is the generic netlink controller, so this counts family lookups.
    for (const auto& m : module_->wire()) lookups += u16(m, 4) == 16;
    EXPECT_EQ(lookups, 1) << "the second call opens nothing";
    EXPECT_EQ(clients().size(), 1u);

    // Plain only: secure sends fail, secure events fail their check.
    if (scomm_ctx)
        scomm_ctx->state = SCOMM_STATE_KEYPAIR;
    EXPECT_EQ(comm_send_secure(8, nullptr, 0), -1);
    ok("EVENT secure 6 01");
    void* out = reinterpret_cast<void*>(0x1);
    log_.clear();
    EXPECT_EQ(comm_receive(&out), COMM_DECRYPT_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(log_.texts(), std::vector<std::string>{"Decryption error, type 0, magic 0"});
    EXPECT_EQ(comm_send_plain(4, "x", 1), 0);

    // Close keeps the answer; sends then fail, and set-up without keys
    // returns at once without reopening.
    EXPECT_EQ(comm_deinit(), 0);
    EXPECT_EQ(comm_isready(), 1);
    EXPECT_EQ(comm_send_plain(4, "x", 1), -1);
    EXPECT_EQ(comm_init_unsec(), 0);
    EXPECT_EQ(comm_send_plain(4, "x", 1), -1);

    // In error, comm_init_unsec still changes nothing.
    comm_error = 1;
    EXPECT_EQ(comm_init_unsec(), 0);
    EXPECT_EQ(comm_isready(), 0);
    // comm_init clears it.
    init();
    EXPECT_EQ(comm_isready(), 1);
}

// Counts the process's open descriptors from /proc/self/fd.
size_t open_descriptors() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        n += !e.path().empty();
    return n;
}

// A repeated set-up closes the socket it replaces, and a repeated close does
// not close a descriptor that has since taken the old number.
TEST_F(Channel, RepeatedSetUpClosesWhatItReplaces) {
    init();
    size_t before = open_descriptors();
    for (int i = 0; i < 3; ++i) init();
    ok("ON 1 1 EVENT plain 2 -");
    EXPECT_EQ(comm_init(), -1) << "a failed handshake leaves its socket open";
    init();
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(module_->wait_clients_at_most(1, 10000), 1u);

    int old_socket = comm_impl_ctx.socket;
    ASSERT_EQ(comm_deinit(), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // pipe takes the lowest free descriptor number, which is the socket just closed.
    ASSERT_EQ(fds[0], old_socket) << "the lowest free number is taken again";
    ASSERT_EQ(comm_deinit(), 0);
    // F_GETFD returns -1 on a closed descriptor, so 0 shows that the pipe end is still open.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), 0) << "the second close hit the pipe";
    close(fds[0]);
    close(fds[1]);
}

// A handshake that the module never answers: the set-up gives up after the
// named limit, and a close meanwhile makes it give up at once, whether the
// set-up is n2's or the new set-up after a lost message inside a receive.
TEST_F(Channel, UnansweredHandshakeIsBoundedAndNeverBlocksClose) {
    // DROP never answers the handshake, so comm_init waits the full COMM_HANDSHAKE_WAIT_MS and
    // then fails.
    ok("ON 1 0 DROP");
    EXPECT_EQ(comm_init(), -1);
    EXPECT_TRUE(
        log_.has("No handshake reply within " + std::to_string(COMM_HANDSHAKE_WAIT_MS) + " ms"));
    EXPECT_TRUE(log_.has("Hand shake failed, did not receive proper reply"));
    ASSERT_EQ(comm_deinit(), 0);

    for (bool in_receive : {false, true}) {
        ok("RESET");
        if (in_receive)
            init();  // a ready channel whose receive then loses a message
        log_.clear();
        // The second RESET clears the record of init's handshake, so the single record awaited
        // below is the new set-up's handshake.
        ok("RESET");
        ok("ON 1 0 DROP");
        int result = 1;
        std::thread setup([&] {
            if (in_receive) {
                void* out = nullptr;
                result = comm_receive(&out);
            } else {
                result = comm_init();
            }
        });
        if (in_receive)
            ok("ERRNO 105");
        // The handshake request is out: the set-up now waits for its answer.
        ASSERT_EQ(module_->wait_records(1, kmodule::kNoLimit), 1u);
        // The close runs while the other thread still waits for the handshake answer; it must
        // return and end that wait, closing the socket.
        EXPECT_EQ(comm_deinit(), 0);
        setup.join();
        EXPECT_EQ(result, -1) << in_receive;
        EXPECT_TRUE(log_.has("Hand shake abandoned, the channel is being closed")) << in_receive;
        EXPECT_EQ(comm_isready(), 0);
        EXPECT_EQ(module_->wait_clients_at_most(0, 10000), 0u) << "socket left open";
    }
}

// A family lookup that the controller never answers: either set-up gives up
// after the named limit, and a close meanwhile makes it give up at once;
// neither leaves its socket open.
TEST_F(Channel, UnansweredLookupIsBoundedAndNeverBlocksClose) {
    struct SetUp {
        const char* name;
        int (*call)();
    };
    static constexpr SetUp kSetUps[] = {{"comm_init", comm_init},
                                        {"comm_init_unsec", comm_init_unsec}};
    for (const SetUp& c : kSetUps) {
        SCOPED_TRACE(c.name);
        log_.clear();
        // The controller never answers the lookup, so the first call runs into the
        // COMM_LOOKUP_WAIT_MS limit.
        ok("LOOKUP silent");
        EXPECT_EQ(c.call(), -1);
        EXPECT_TRUE(log_.has("No family lookup reply within " +
                             std::to_string(COMM_LOOKUP_WAIT_MS) + " ms"));
        EXPECT_TRUE(log_.has("Failed to get netlink family id"));
        EXPECT_EQ(comm_isready(), 0);
        EXPECT_EQ(module_->wait_clients_at_most(0, 10000), 0u) << "socket left open";

        log_.clear();
        ok("LOOKUP silent");
        size_t before = module_->wire().size();
        int result = 1;
        std::thread setup([&] { result = c.call(); });
        // The lookup is out: the set-up holds the channel and waits for the reply.
        ASSERT_GT(module_->wait_wire(before + 1, 10000), before);
        EXPECT_EQ(comm_deinit(), 0);
        setup.join();
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(log_.has("Family lookup abandoned, the channel is being closed"));
        // The close ended the wait before the timer did, so no timeout line is expected.
        EXPECT_FALSE(log_.has("No family lookup reply within " +
                              std::to_string(COMM_LOOKUP_WAIT_MS) + " ms"));
        EXPECT_EQ(comm_isready(), 0);
        EXPECT_EQ(module_->wait_clients_at_most(0, 10000), 0u) << "socket left open";
    }
    init();  // the next set-up is answered
}

TEST_F(Channel, JvmHeldPortIdDoesNotBlockTheChannel) {
    ok("HOLD " + std::to_string(getpid()));
    init();
    EXPECT_EQ(comm_port, 0xFFFFF000u);
    ok("EVENT secure 6 0102");
    void* out = nullptr;
    EXPECT_EQ(comm_receive(&out), 6);
    EXPECT_EQ(comm_isready(), 1);
}

}  // namespace
