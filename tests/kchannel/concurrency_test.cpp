// One receiving thread beside sending threads, as the adapter runs the
// channel; built also under ThreadSanitizer (tools/run-tsan-kchannel.sh).
#include "channel_fixture.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace kchannel_test;

constexpr int kSenders = 3;
constexpr int kPerSender = 40;

class Concurrency : public StandinTest {};

// Every request of type 8 is answered with a secure event: the receiver
// sees one event per request while the senders keep sending.
TEST_F(Concurrency, SendersBesideOneReceiver) {
    ASSERT_EQ(comm_init(), 0);
    ok("ON 8 0 EVENT secure 6 a1a2a3");
    std::atomic<int> received{0}, bad{0};
    std::thread receiver([&] {
        while (received.load() < kSenders * kPerSender) {
            void* out = nullptr;
            int t = comm_receive(&out);
            if (t != 6 || !out || static_cast<uint8_t*>(out)[0] != 0xa1)
                bad++;
            received++;
        }
    });
    std::atomic<int> failed{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) {
                uint32_t tag = static_cast<uint32_t>(s * 1000 + i);
                if (comm_send_secure(8, &tag, sizeof(tag)) != 0)
                    failed++;
                if (i % 10 == 0 && comm_send_plain(2, nullptr, 0) != 0)
                    failed++;
                if (comm_isready() != 1)
                    failed++;
            }
        });
    }
    for (auto& t : senders) t.join();
    receiver.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(bad.load(), 0);

    auto recs = module_->records();
    std::set<uint32_t> seqs, tags;
    for (const auto& r : recs) {
        if (!r.secure)
            continue;
        EXPECT_EQ(r.magic, 0xf00dbeefu);
        seqs.insert(r.seq);
        uint32_t tag;
        memcpy(&tag, r.payload.data(), 4);
        tags.insert(tag);
    }
    // Serialised sends: every sequence number used once, 1 to N.
    EXPECT_EQ(seqs.size(), static_cast<size_t>(kSenders * kPerSender));
    EXPECT_EQ(*seqs.begin(), 1u);
    EXPECT_EQ(*seqs.rbegin(), static_cast<uint32_t>(kSenders * kPerSender));
    EXPECT_EQ(tags.size(), static_cast<size_t>(kSenders * kPerSender));
}

// A lost message on the receiving thread sets the channel up again while
// the senders keep sending: no send goes out under a session that is being
// replaced, so the module decrypts every one of them.
TEST_F(Concurrency, ReinitialisationBesideSenders) {
    ASSERT_EQ(comm_init(), 0);
    ok("ON 8 1 ERRNO 105");          // the first request makes the next receive fail
    ok("ON 11 1 EVENT plain 77 -");  // the end marker
    std::atomic<int> zero_results{0};
    std::thread receiver([&] {
        for (;;) {
            void* out = nullptr;
            int t = comm_receive(&out);
            if (t == 0) {
                zero_results++;
                zero_results.notify_all();
            }
            if (t == 77 || t < 0)
                return;
        }
    });
    std::atomic<int> failed{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&] {
            for (int i = 0; i < kPerSender; ++i)
                if (comm_send_secure(8, &i, sizeof(i)) != 0)
                    failed++;
        });
    }
    for (auto& t : senders) t.join();
    // The end marker goes out once the receiver has set the channel up again.
    zero_results.wait(0);
    EXPECT_EQ(comm_send_secure(11, nullptr, 0), 0);
    receiver.join();
    EXPECT_EQ(zero_results.load(), 1);
    EXPECT_EQ(failed.load(), 0);
    size_t handshakes = 0, secure = 0;
    for (const auto& r : module_->records()) {
        if (!r.secure) {
            handshakes += r.type == COMM_TYPE_HANDSHAKE;
            continue;
        }
        ++secure;
        EXPECT_EQ(r.magic, 0xf00dbeefu) << "sent under a key the module does not hold";
    }
    EXPECT_EQ(handshakes, 2u);
    EXPECT_EQ(secure, static_cast<size_t>(kSenders * kPerSender + 1));
}

}  // namespace
