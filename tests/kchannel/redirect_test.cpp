// The netlink redirector's sends to the kernel module stand-in return once the stand-in has
// handled the message: an answer is waiting before the channel starts a
// bounded wait of its own, so no test races the channel's limits, however
// slowly the machine runs the stand-in.
#include "channel_fixture.h"

namespace {

using namespace kchannel_test;

class Redirector : public StandinTest {};

// The module answers the handshake later than the channel would wait for it:
// the set-up still completes, since its wait starts only after the answer.
TEST_F(Redirector, HandshakeAnsweredLaterThanTheLimitCompletes) {
    ok("ON 1 1 LATE " + std::to_string(COMM_HANDSHAKE_WAIT_MS + 1000));
    ASSERT_EQ(comm_init(), 0);
    EXPECT_EQ(comm_isready(), 1);
    EXPECT_FALSE(
        log_.has("No handshake reply within " + std::to_string(COMM_HANDSHAKE_WAIT_MS) + " ms"));
}

}  // namespace
