// The secure receive on a keyed session: messages encrypted under the
// session's key (with OpenSSL EVP, independently of the channel), cut to any
// length; and the decryption itself with any length. A message shorter than
// the 352 bytes decrypted is refused; a whole one gives its type and
// payload, or 9 when its magic is wrong.
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>

#include "channel.h"
#include "channel_socket.h"
#include "secure_session.h"
#include "transport.h"

namespace {

std::array<uint8_t, DHE_NUM_LEN> peer_value() {
    std::array<uint8_t, DHE_NUM_LEN> v{};
    for (int i = 2; i < DHE_NUM_LEN; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

std::vector<uint8_t> encrypt(const std::vector<uint8_t>& plain) {
    // With a private exponent of 1 the shared value is the peer's value: its
    // first 32 bytes are the key.
    std::array<uint8_t, DHE_NUM_LEN> key = peer_value();
    uint8_t iv[16] = {};
    std::vector<uint8_t> out(plain.size() + 16);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key.data(), iv);
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, out.data(), &n1, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(c, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(c);
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ANDROID_LOG_FILE", "/dev/null", 1);
    if (secure_comm_init() != 0)
        abort();
    uint8_t pub[DHE_NUM_LEN];
    secure_comm_user_gen_hs(pub);
    memset(scomm_ctx->priv, 0, DHE_NUM_LEN);
    scomm_ctx->priv[DHE_NUM_LEN - 1] = 1;
    if (secure_comm_user_handle_hs(peer_value().data()) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The decryption alone, over an exact-size input.
    {
        int len = static_cast<int16_t>(in.u16()) % 1500;
        std::vector<uint8_t> cipher(len > 0 ? static_cast<size_t>(len) : 1, 0x5A);
        std::vector<uint8_t> out(1504, 0xEE);
        int r = secure_comm_dec(cipher.data(), out.data(), len);
        FUZZ_CHECK(r == ((len >= 0 && len % 16 == 0) ? 0 : -1));
        if (r != 0)
            FUZZ_CHECK(out[0] == 0xEE);
    }

    ChannelSocket s;
    comm_impl_ctx.socket = s.channel;
    comm_impl_open = 1;
    comm_port = static_cast<uint32_t>(getpid());
    comm_ready = COMM_READY_MAGIC;
    comm_pid = static_cast<int32_t>(getpid());
    while (!in.empty()) {
        uint8_t flags = in.u8();
        int32_t type = static_cast<int32_t>(in.u32());
        size_t body_len = in.u16() % (COMM_ANS_LEN - 24 + 40);
        std::vector<uint8_t> plain = in.bytes(SECURE_RX_LEN);
        plain.resize(SECURE_RX_LEN, 0);
        uint32_t magic = flags & 1 ? SECURE_MAGIC_IN : get32(plain, 4);
        put32(plain, 4, magic);
        put32(plain, 8, static_cast<uint32_t>(type));
        std::vector<uint8_t> body = encrypt(plain);
        body.resize(body_len, static_cast<uint8_t>(flags));
        std::vector<uint8_t> m(24, 0);
        put32(m, 0, static_cast<uint32_t>(24 + body.size()));
        put32(m, 4, 33);
        put32(m, 12, static_cast<uint32_t>(getpid()));
        m[16] = COMM_CMD_SECURE;
        m.insert(m.end(), body.begin(), body.end());

        comm_error = 0;
        s.send(REDIRECT_OP_DATA, 0, m);
        void* out = reinterpret_cast<void*>(0x1);
        int r = comm_receive(&out);
        if (m.size() > COMM_ANS_LEN || body_len < SECURE_RX_LEN) {
            FUZZ_CHECK(r == -1 && comm_error == 1 && out == reinterpret_cast<void*>(0x1));
        } else if (magic == SECURE_MAGIC_IN) {
            FUZZ_CHECK(r == type && out == comm_rx_buf + 16);
            FUZZ_CHECK(comm_payload_len() == SECURE_RX_PAYLOAD_LEN);
            FUZZ_CHECK(memcmp(out, plain.data() + 16, SECURE_RX_PAYLOAD_LEN) == 0);
        } else {
            FUZZ_CHECK(r == COMM_DECRYPT_ERROR && out == nullptr && comm_payload_len() == 0);
        }
    }
    comm_impl_deinit();
    s.channel = -1;
    s.drain();
    return 0;
}
