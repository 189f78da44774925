// Secure session: states, key derivation, the cipher and print_hex.
#include "secure_session.h"

#include "channel_fixture.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using kchannel_test::LogCapture;

// Reference AES-256-CBC encryption with an all-zero IV and padding turned off. The plaintext is
// taken by value and zero-filled up to a multiple of 16 (1428 becomes 1440), so the session's
// output can be compared byte for byte.
std::vector<uint8_t> evp_cbc(const uint8_t* key, std::vector<uint8_t> plain) {
    plain.resize((plain.size() + 15) / 16 * 16, 0);
    std::vector<uint8_t> out(plain.size());
    uint8_t iv[16] = {};
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, out.data(), &n1, plain.data(), static_cast<int>(plain.size()));
    // With padding off and a whole number of blocks, the final call adds no bytes.
    EVP_EncryptFinal_ex(c, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(c);
    return out;
}

class Session : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_EQ(secure_comm_init(), 0); }
    // Keys from a peer value with a private exponent of 1: shared = peer.
    void key_with_shared(const std::array<uint8_t, DHE_NUM_LEN>& peer) {
        uint8_t pub[DHE_NUM_LEN];
        ASSERT_EQ(secure_comm_user_gen_hs(pub), 0);
        memset(scomm_ctx->priv, 0, DHE_NUM_LEN);
        // Overwriting the private exponent after gen_hs leaves the state WAITING, as handle_hs
        // needs. With an exponent of 1 the shared value is peer mod p, which is the peer itself
        // for the small values the tests use.
        scomm_ctx->priv[DHE_NUM_LEN - 1] = 1;
        ASSERT_EQ(secure_comm_user_handle_hs(peer.data()), 0);
    }
    LogCapture log_;
};

TEST_F(Session, NoCipherBeforeKeys) {
    uint8_t in[32] = {1, 2, 3}, out[32];
    for (int state : {SCOMM_STATE_KEYPAIR, SCOMM_STATE_WAITING}) {
        if (state == SCOMM_STATE_WAITING) {
            uint8_t pub[DHE_NUM_LEN];
            ASSERT_EQ(secure_comm_user_gen_hs(pub), 0);
        }
        ASSERT_EQ(scomm_ctx->state, state);
        // Filling out with 0xA5 beforehand shows that a refused call writes nothing.
        memset(out, 0xA5, sizeof(out));
        EXPECT_EQ(secure_comm_enc(in, out, 32), -1);
        EXPECT_EQ(secure_comm_dec(in, out, 32), -1);
        for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
    }
}

TEST_F(Session, NewKeyPairForEveryHandshakeRequest) {
    uint8_t first[DHE_NUM_LEN], second[DHE_NUM_LEN];
    ASSERT_EQ(secure_comm_user_gen_hs(first), 0);
    EXPECT_EQ(scomm_ctx->state, SCOMM_STATE_WAITING);
    ASSERT_EQ(secure_comm_user_gen_hs(second), 0);
    // Two handshake requests in a row give different public values, so each request draws a new
    // private exponent.
    EXPECT_NE(memcmp(first, second, DHE_NUM_LEN), 0);
    // The public value is generator ^ private.
    uint8_t want[DHE_NUM_LEN];
    dhe_calc(scomm_ctx->priv, want, nullptr);
    EXPECT_EQ(memcmp(second, want, DHE_NUM_LEN), 0);
}

TEST_F(Session, PrivateExponentLayoutFromTheKernelsRandomSource) {
    uint8_t a1[DHE_NUM_LEN], a2[DHE_NUM_LEN];
    for (uint8_t* k : {a1, a2}) {
        memset(k, 0xFF, DHE_NUM_LEN);
        ASSERT_EQ(secure_comm_generate_key(k, DHE_NUM_LEN), 0);
        // After a fresh draw over a 0xFF-filled buffer, every fourth byte (3, 7, ..., 63) has its
        // top bit clear.
        EXPECT_EQ(k[64], 0xFF) << "count 65 writes 16 words only";
        for (int i = 3; i < 64; i += 4) EXPECT_EQ(k[i] & 0x80, 0) << "byte " << i;
    }
    EXPECT_NE(memcmp(a1, a2, 64), 0);
    ASSERT_EQ(secure_comm_rst(), 0);
    // After a reset, the last byte of the private exponent is zero. That makes it a multiple of
    // 256, the form dhe_test's session_like exponent copies.
    EXPECT_EQ(scomm_ctx->priv[64], 0);
}

TEST_F(Session, KeyIsTheFirst32BytesOfTheSharedValue) {
    std::array<uint8_t, DHE_NUM_LEN> peer{};
    for (int i = 1; i < DHE_NUM_LEN; ++i) peer[i] = static_cast<uint8_t>(i * 7);
    peer[1] = 0x12;
    key_with_shared(peer);
    EXPECT_EQ(scomm_ctx->state, SCOMM_STATE_KEYED);
    EXPECT_EQ(memcmp(scomm_ctx->shared, peer.data(), DHE_NUM_LEN), 0);
    uint8_t key[32];
    memcpy(key, peer.data(), 32);
    // key[0] is zero because peer[0] is zero. The key starts at the top byte of the shared value,
    // including a zero one.
    ASSERT_EQ(key[0], 0x00);
    ASSERT_EQ(key[1], 0x12);

    // 1428 bytes encrypt to 1440: the last block is the last 4 bytes and 12
    // zero bytes, chained as CBC; the same plaintext gives the same output.
    std::vector<uint8_t> plain(1428);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31 + 1);
    // c1 has 16 spare bytes of 0xEE to catch writes past 1440. c2 encrypts the same plaintext a
    // second time, so any state carried between calls would show as a difference.
    std::vector<uint8_t> c1(1440 + 16, 0xEE), c2(1440, 0);
    ASSERT_EQ(secure_comm_enc(plain.data(), c1.data(), 1428), 0);
    ASSERT_EQ(secure_comm_enc(plain.data(), c2.data(), 1428), 0);
    EXPECT_EQ(std::vector<uint8_t>(c1.begin(), c1.begin() + 1440), evp_cbc(key, plain));
    EXPECT_EQ(std::vector<uint8_t>(c1.begin(), c1.begin() + 1440), c2);
    EXPECT_EQ(c1[1440], 0xEE) << "nothing past the rounded-up length";
    std::vector<uint8_t> back(1440);
    // Decrypting the 1440 bytes gives the 1428 plaintext bytes followed by the 12 zero bytes that
    // padded the final block.
    ASSERT_EQ(secure_comm_dec(c1.data(), back.data(), 1440), 0);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
    for (size_t i = 1428; i < 1440; ++i) EXPECT_EQ(back[i], 0);
}

// Decryption takes whole blocks: a partial last block would be read past
// the input (an exact-size heap buffer here, so ASan would see it).
TEST_F(Session, DecryptionTakesWholeBlocksOnly) {
    std::array<uint8_t, DHE_NUM_LEN> peer{};
    peer[5] = 0x33;
    key_with_shared(peer);
    // Lengths that are not multiples of 16, and a negative length, must all be refused. For -16 a
    // one-byte input buffer stands in, since nothing may be read.
    for (int len : {1, 15, 17, 40, 351, -16}) {
        std::vector<uint8_t> in(len > 0 ? len : 1, 0x5A);
        std::vector<uint8_t> out(400, 0xEE);
        EXPECT_EQ(secure_comm_dec(in.data(), out.data(), len), -1) << len;
        EXPECT_EQ(out, std::vector<uint8_t>(400, 0xEE)) << len << ": output touched";
    }
    std::vector<uint8_t> in(32, 0x5A), out(32);
    EXPECT_EQ(secure_comm_dec(in.data(), out.data(), 32), 0);
    // A length of zero is accepted and returns 0.
    EXPECT_EQ(secure_comm_dec(in.data(), out.data(), 0), 0);
}

TEST_F(Session, SecondHandshakeAnswerIsRefusedAndKeysKept) {
    std::array<uint8_t, DHE_NUM_LEN> peer{};
    peer[10] = 0x42;
    key_with_shared(peer);
    uint8_t block[16] = {9}, before[16], after[16];
    ASSERT_EQ(secure_comm_enc(block, before, 16), 0);
    log_.clear();
    std::array<uint8_t, DHE_NUM_LEN> other{};
    other[20] = 0x99;
    EXPECT_EQ(secure_comm_user_handle_hs(other.data()), -1);
    EXPECT_TRUE(log_.has("Not expecting handshake "));
    // Encrypting the same block again and getting the same bytes shows that the refused answer
    // left the key unchanged.
    ASSERT_EQ(secure_comm_enc(block, after, 16), 0);
    EXPECT_EQ(memcmp(before, after, 16), 0);
}

TEST_F(Session, PeerValueOutside2ToPMinus2IsRefused) {
    std::array<uint8_t, DHE_NUM_LEN> p{};
    memcpy(p.data(), dhe_mod, DHE_NUM_LEN);
    // Returns v - k for a small k.
    auto minus = [](std::array<uint8_t, DHE_NUM_LEN> v, unsigned k) {
        std::array<uint8_t, DHE_NUM_LEN> kk{};
        kk[DHE_NUM_LEN - 1] = static_cast<uint8_t>(k);
        a(v.data(), kk.data(), -1);
        return v;
    };
    std::array<uint8_t, DHE_NUM_LEN> zero{}, one{}, two{}, all{};
    // Byte 64 is the last byte, so one and two hold the values 1 and 2.
    one[64] = 1;
    two[64] = 2;
    all.fill(0xFF);
    struct Case {
        const char* name;
        std::array<uint8_t, DHE_NUM_LEN> value;
        int result;
    } cases[] = {
        {"0", zero, -1},      {"1", one, -1}, {"p-1", minus(p, 1), -1}, {"p", p, -1},
        {"2^520-1", all, -1}, {"2", two, 0},  {"p-2", minus(p, 2), 0},
    };
    // Each value is tried from both sides. The initiator path keeps the state WAITING on refusal,
    // and after a reset the responder path must give the same result.
    for (const auto& c : cases) {
        uint8_t pub[DHE_NUM_LEN];
        ASSERT_EQ(secure_comm_user_gen_hs(pub), 0);
        EXPECT_EQ(secure_comm_user_handle_hs(c.value.data()), c.result) << c.name;
        EXPECT_EQ(scomm_ctx->state, c.result == 0 ? SCOMM_STATE_KEYED : SCOMM_STATE_WAITING)
            << c.name;
        ASSERT_EQ(secure_comm_rst(), 0);
        uint8_t out[DHE_NUM_LEN];
        EXPECT_EQ(secure_comm_kernel_handle_hs(c.value.data(), out), c.result) << c.name;
    }
}

TEST_F(Session, ResponderHalfAgreesWithTheInitiator) {
    // Initiator's public value from an exponent we keep, responder in the
    // same context: both sides must arrive at the same shared value.
    uint8_t init_pub[DHE_NUM_LEN];
    ASSERT_EQ(secure_comm_user_gen_hs(init_pub), 0);
    uint8_t init_priv[DHE_NUM_LEN];
    memcpy(init_priv, scomm_ctx->priv, DHE_NUM_LEN);
    // The reset lets the same context act as a fresh responder. The initiator's private exponent
    // was copied out before the reset, so its side can still be recomputed afterwards.
    ASSERT_EQ(secure_comm_rst(), 0);
    uint8_t resp_pub[DHE_NUM_LEN];
    ASSERT_EQ(secure_comm_kernel_handle_hs(init_pub, resp_pub), 0);
    EXPECT_EQ(scomm_ctx->state, SCOMM_STATE_KEYED);
    EXPECT_EQ(memcmp(resp_pub, scomm_ctx->pub, DHE_NUM_LEN), 0);
    uint8_t init_shared[DHE_NUM_LEN];
    dhe_calc(init_priv, init_shared, resp_pub);
    EXPECT_EQ(memcmp(init_shared, scomm_ctx->shared, DHE_NUM_LEN), 0);
}

TEST(PrintHex, UppercaseDigitsUpTo511Bytes) {
    const uint8_t three[] = {0x01, 0xAB, 0xFF};
    print_hex(three, 3);
    EXPECT_STREQ(hex_buf, "01ABFF");
    std::vector<uint8_t> many(600, 0x5C);
    memset(hex_buf, 'x', sizeof(hex_buf));
    // 600 bytes are cut to 511, which gives 1022 digits and a terminator at index 1022. Index 1023
    // keeps its 'x'.
    print_hex(many.data(), 600);
    EXPECT_EQ(strlen(hex_buf), 1022u);
    EXPECT_EQ(hex_buf[1023], 'x');
    print_hex(three, 0);
    EXPECT_STREQ(hex_buf, "");
    // Both calls are expected to return their argument unchanged.
    EXPECT_EQ(secure_comm_seed(77), 77);
    EXPECT_EQ(secure_comm_debug(-3), -3);
}

}  // namespace
