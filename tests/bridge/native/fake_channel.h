// A kernel channel double: records every send, with a hook that runs while
// the send call is under way, and hands out scripted messages on receive.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace fakechannel {

struct Sent {
    bool secure;
    int32_t type;
    std::vector<uint8_t> bytes;
};

struct Received {
    int type;
    std::vector<uint8_t> payload;  // handed out in an exact-size heap buffer
    bool with_payload = true;
};

extern bool ready;
extern std::vector<Sent> sent;
extern std::vector<Received> inbox;
extern std::function<void(const Sent&)> on_send;

void reset();

}  // namespace fakechannel
