// The family lookup's reply walk over any reply bytes: the result and the
// family id against a walk by hand that stays inside the bytes received.
#include <stdlib.h>
#include <unistd.h>

#include "channel_socket.h"
#include "transport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ANDROID_LOG_FILE", "/dev/null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint32_t port = in.u8() & 1 ? 0xFFFFF000u : static_cast<uint32_t>(getpid());
    bool sign_pid = in.u8() & 1;
    std::vector<uint8_t> reply = in.rest();
    if (sign_pid)
        put32(reply, 12, static_cast<uint32_t>(getpid()));

    // The walk by hand, over what the 276-byte receive keeps.
    size_t got = reply.size() < COMM_LOOKUP_REPLY_LEN ? reply.size() : COMM_LOOKUP_REPLY_LEN;
    std::vector<uint8_t> kept(reply.begin(), reply.begin() + static_cast<long>(got));
    uint32_t len = get32(kept, 0);
    int want = -1;
    uint16_t want_id = 0;
    if (got >= 16 && len >= 16 && got >= len && get16(kept, 4) != 2 &&
        port_accepted(get32(kept, 12), static_cast<uint32_t>(getpid()), port) && len >= 24) {
        size_t second = 20 + ((static_cast<size_t>(get16(kept, 20)) + 3) & ~size_t{3});
        if (second + 6 <= len && get16(kept, second + 2) == 1) {
            want = 0;
            want_id = get16(kept, second + 4);
        }
    }

    ChannelSocket s;
    s.send(REDIRECT_OP_DATA, 0, reply);
    uint16_t family = 0xABCD;
    int result = comm_impl_lookup(s.channel, port, "OVREL_COMM", &family);
    FUZZ_CHECK(result == want);
    FUZZ_CHECK(family == (want == 0 ? want_id : 0xABCD));
    s.drain();
    return 0;
}
