// comm_receive over a sequence of datagrams on a channel set up without
// keys: messages of any length and header, receive errors and ENOBUFS (its
// new set-up fails here: the stand-in path names nothing). Every result,
// payload pointer and length, and the error state against a model.
#include <stdlib.h>
#include <unistd.h>

#include "channel.h"
#include "channel_socket.h"
#include "transport.h"

namespace {

struct Want {
    int result;
    enum { kUntouched, kNull, kPlain } out;
    int payload_len;
    bool error;
};

Want model(const std::vector<uint8_t>& m, uint32_t port) {
    size_t got = m.size() < COMM_ANS_LEN ? m.size() : COMM_ANS_LEN;
    std::vector<uint8_t> kept(m.begin(), m.begin() + static_cast<long>(got));
    uint32_t len = get32(kept, 0);
    Want fail{-1, Want::kUntouched, -1, true};
    if (got < 16 || len < 16 || got < len || get16(kept, 4) == 2 ||
        !port_accepted(get32(kept, 12), static_cast<uint32_t>(getpid()), port) || len < 20)
        return fail;
    int body = len >= 24 ? static_cast<int>(len) - 24 : 0;
    uint8_t cmd = kept[16];
    if (cmd == COMM_CMD_PLAIN) {
        if (body < 4)
            return fail;
        return {static_cast<int32_t>(get32(kept, 24)), Want::kPlain, body - 4, false};
    }
    if (cmd == COMM_CMD_SECURE) {
        if (body < SECURE_RX_LEN)
            return fail;
        return {COMM_DECRYPT_ERROR, Want::kNull, 0, false};  // no keys
    }
    return {-1, Want::kUntouched, -1, false};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ANDROID_LOG_FILE", "/dev/null", 1);
    setenv("TRAMIX_KMODULE_SOCKET", "/nonexistent/kmodule.sock", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    ChannelSocket s;
    uint32_t port = in.u8() & 1 ? 0xFFFFF000u : static_cast<uint32_t>(getpid());
    comm_impl_ctx.socket = s.channel;
    comm_impl_open = 1;
    comm_port = port;
    comm_ready = COMM_READY_MAGIC;
    comm_error = 0;
    comm_pid = static_cast<int32_t>(getpid());

    while (!in.empty()) {
        uint8_t op = in.u8();
        void* out = reinterpret_cast<void*>(0x1);
        comm_error = 0;
        if ((op & 7) == 7) {  // a failing receive
            uint32_t e = in.u8() & 1 ? 105 : 1 + in.u8() % 130;
            s.send(REDIRECT_OP_ERRNO, e, {});
            int r = comm_receive(&out);
            FUZZ_CHECK(r == -1 && out == reinterpret_cast<void*>(0x1) && comm_error == 1);
            if (e == 105) {
                // The new set-up failed: the old socket is closed, the channel idle.
                FUZZ_CHECK(comm_ready == 0 && comm_impl_open == 0);
                s.channel = -1;
                break;
            }
            continue;
        }
        std::vector<uint8_t> m = in.bytes(in.u16() % (COMM_ANS_LEN + 64));
        if (op & 8)
            put32(m, 0, static_cast<uint32_t>(m.size()));  // a consistent length
        if (op & 16)
            put32(m, 12, static_cast<uint32_t>(getpid()));
        if (m.size() > 16 && (op & 32))
            m[16] = op & 64 ? COMM_CMD_SECURE : COMM_CMD_PLAIN;
        Want want = model(m, port);
        s.send(REDIRECT_OP_DATA, 0, m);
        int r = comm_receive(&out);
        FUZZ_CHECK(r == want.result);
        FUZZ_CHECK((comm_error == 1) == want.error);
        switch (want.out) {
            case Want::kUntouched:
                FUZZ_CHECK(out == reinterpret_cast<void*>(0x1));
                break;
            case Want::kNull:
                FUZZ_CHECK(out == nullptr && comm_payload_len() == 0);
                break;
            case Want::kPlain:
                FUZZ_CHECK(out == ans + 28 && comm_payload_len() == want.payload_len);
                FUZZ_CHECK(28 + comm_payload_len() <= COMM_ANS_LEN);
                break;
        }
    }
    if (comm_impl_open)
        comm_impl_deinit();  // closes s.channel through the redirector
    s.channel = -1;
    s.drain();
    return 0;
}
