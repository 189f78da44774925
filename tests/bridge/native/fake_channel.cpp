/*
 * Implements the comm_* C interface over shared state that tests script and inspect. Both send
 * calls copy the bytes into a Sent record, run on_send with it, then append it to sent.
 * comm_receive pops the front of inbox into a fresh heap buffer, and comm_payload_len reports that
 * buffer's size. reset restores ready, empties both queues, drops the hook and frees the last
 * buffer.
 */
#include "fake_channel.h"

#include <kchannel/comm.h>

#include <cstdlib>
#include <cstring>

namespace fakechannel {

bool ready = true;
std::vector<Sent> sent;
std::vector<Received> inbox;
std::function<void(const Sent&)> on_send;

namespace {
// Buffer handed out by the latest comm_receive; it stays valid until the next receive or reset,
// which free it.
uint8_t* last_payload = nullptr;
int last_len = 0;

// The hook runs before the record is appended, so while it runs sent does not yet hold this send.
// Returns 0 in every case.
int send(bool secure, int32_t type, const void* data, unsigned int len) {
    Sent s{secure, type, {}};
    if (data && len)
        s.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
    if (on_send)
        on_send(s);
    sent.push_back(std::move(s));
    return 0;
}
}  // namespace

void reset() {
    ready = true;
    sent.clear();
    inbox.clear();
    on_send = nullptr;
    free(last_payload);
    last_payload = nullptr;
    last_len = 0;
}

}  // namespace fakechannel

using namespace fakechannel;

extern "C" int comm_init(void) {
    return 0;
}
extern "C" int comm_init_unsec(void) {
    return 0;
}
extern "C" int comm_isready(void) {
    return ready ? 1 : 0;
}
extern "C" int comm_deinit(void) {
    return 0;
}

extern "C" int comm_send_plain(int32_t type, const void* data, unsigned int len) {
    return send(false, type, data, len);
}

extern "C" int comm_send_secure(int32_t type, const void* data, unsigned int len) {
    return send(true, type, data, len);
}

extern "C" int comm_receive(void** out) {
    if (inbox.empty())
        return -1;
    Received r = inbox.front();
    inbox.erase(inbox.begin());
    free(last_payload);
    last_payload = nullptr;
    // A message without payload reports length 0 and leaves no buffer, because the previous buffer
    // has already been freed.
    last_len = r.with_payload ? static_cast<int>(r.payload.size()) : 0;
    if (r.with_payload) {
        // Exactly the payload's size: a decoder that reads past it is caught.
        last_payload = static_cast<uint8_t*>(malloc(r.payload.size() ? r.payload.size() : 1));
        if (!r.payload.empty())
            memcpy(last_payload, r.payload.data(), r.payload.size());
        *out = last_payload;
    } else if (r.type == 9) {
        *out = nullptr;
    }
    return r.type;
}

extern "C" int comm_payload_len(void) {
    return last_len;
}
