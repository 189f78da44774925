// Secure session of the kernel channel.
#include "secure_session.h"

#include "log.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

extern "C" {
secure_comm_context* scomm_ctx = nullptr;
// Text filled by print_hex: two uppercase hex digits per input byte, at most 511 bytes, so 1022
// characters and a terminating zero fit in the 1024 bytes.
char hex_buf[1024];
}

namespace {

// Key set-up writes the context; encryption and decryption only read it, so
// a sender and a receiver never wait for each other here.
pthread_rwlock_t scomm_lock = PTHREAD_RWLOCK_INITIALIZER;

// Takes the shared lock for the guard's lifetime, so every return path of the encrypt and decrypt
// calls releases it.
struct ReadGuard {
    ReadGuard() { pthread_rwlock_rdlock(&scomm_lock); }
    ~ReadGuard() { pthread_rwlock_unlock(&scomm_lock); }
};
struct WriteGuard {
    WriteGuard() { pthread_rwlock_wrlock(&scomm_lock); }
    ~WriteGuard() { pthread_rwlock_unlock(&scomm_lock); }
};

// Fills len bytes from the kernel's random source.
int random_bytes(uint8_t* out, size_t len) {
    // done carries over to the device loop, so bytes already drawn from getrandom are kept and
    // only the rest is read from the device.
    size_t done = 0;
    while (done < len) {
        ssize_t n = getrandom(out + done, len - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOSYS)
            break;  // old kernels and emulators: use the device
        // Any other error, or a zero-length result while bytes remain, fails without trying the
        // device.
        return -1;
    }
    if (done == len)
        return 0;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (done < len) {
        ssize_t n = read(fd, out + done, len - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return 0;
}

// A peer's public value must lie in 2 .. p-2: 0, 1 and p-1 would force the
// shared value, and values at or above p are not reduced by the arithmetic.
bool peer_value_valid(const uint8_t* peer) {
    // Values are big-endian byte strings of equal length, so memcmp orders them numerically: low
    // holds 2 in its last byte.
    dhe_num low = {};
    low[DHE_NUM_LEN - 1] = 2;
    dhe_num high;
    memcpy(high, dhe_mod, DHE_NUM_LEN);
    dhe_num one = {};
    one[DHE_NUM_LEN - 1] = 1;
    a(high, one, -1);
    a(high, one, -1);  // p - 2
    if (memcmp(peer, low, DHE_NUM_LEN) < 0)
        return false;
    if (memcmp(peer, high, DHE_NUM_LEN) > 0)
        return false;
    return true;
}

// Caller holds the write lock and scomm_ctx is non-null. The old shared value is cleared before
// the new pair is made; if key generation fails, the fields stay zeroed and state is left as it
// was.
int rst_locked() {
    secure_comm_context* ctx = scomm_ctx;
    memset(ctx->priv, 0, DHE_NUM_LEN);
    memset(ctx->pub, 0, DHE_NUM_LEN);
    memset(ctx->shared, 0, DHE_NUM_LEN);
    if (secure_comm_generate_key(ctx->priv, DHE_NUM_LEN) != 0) {
        LOGE("Could not generate private key");
        return -1;
    }
    dhe_calc(ctx->priv, ctx->pub, nullptr);
    ctx->state = SCOMM_STATE_KEYPAIR;
    return 0;
}

// Shared value from the peer's public value, then both schedules.
int derive_keys_locked(const uint8_t* peer) {
    // Both schedules come from the same 256-bit shared value, one for each direction of AES.
    secure_comm_context* ctx = scomm_ctx;
    dhe_calc(ctx->priv, ctx->shared, peer);
    memset(&ctx->enc_key, 0, sizeof(ctx->enc_key));
    memset(&ctx->dec_key, 0, sizeof(ctx->dec_key));
    if (AES_set_encrypt_key(ctx->shared, 256, &ctx->enc_key) != 0) {
        LOGE("Could not set encryption key");
        return -1;
    }
    if (AES_set_decrypt_key(ctx->shared, 256, &ctx->dec_key) != 0) {
        LOGE("Could not set decryption key");
        return -1;
    }
    return 0;
}

int cbc_locked(const uint8_t* in, uint8_t* out, int len, int enc) {
    secure_comm_context* ctx = scomm_ctx;
    if (!ctx || ctx->state != SCOMM_STATE_KEYED || len < 0)
        return -1;
    // A fresh zero vector each call, since AES_cbc_encrypt updates the vector it is given; every
    // message therefore starts its own chain.
    unsigned char iv[AES_BLOCK_SIZE] = {};
    AES_cbc_encrypt(in, out, static_cast<size_t>(len), enc ? &ctx->enc_key : &ctx->dec_key, iv,
                    enc ? AES_ENCRYPT : AES_DECRYPT);
    return 0;
}

}  // namespace

extern "C" {

int secure_comm_init(void) {
    // Repeated calls keep the one context and only make a new key pair; between calloc and
    // rst_locked, state is 0.
    WriteGuard guard;
    dhe_init();
    if (!scomm_ctx) {
        scomm_ctx = static_cast<secure_comm_context*>(calloc(1, sizeof(secure_comm_context)));
        if (!scomm_ctx) {
            LOGE("Could not allocate context");
            return -1;
        }
    }
    return rst_locked();
}

int secure_comm_rst(void) {
    WriteGuard guard;
    if (!scomm_ctx)
        return -1;
    return rst_locked();
}

// count / 4 words, each below 2^31 and stored little-endian, as the exponent's
// layout has always been; drawn from the kernel's random source.
int secure_comm_generate_key(uint8_t* words, int count) {
    // With a count of 65, n is 16 and 64 bytes are filled; the 65th byte is not written, and
    // rst_locked has zeroed it beforehand.
    int n = count / 4;
    if (n <= 0)
        return 0;
    uint8_t raw[256];
    // n above 64 (count above 259) would overrun raw, so it is refused.
    if (static_cast<size_t>(n) * 4 > sizeof(raw))
        return -1;
    if (random_bytes(raw, static_cast<size_t>(n) * 4) != 0)
        return -1;
    // Bytes are read as a little-endian word and the top bit is cleared: raw bytes 0xFF 0xFF 0xFF
    // 0xFF give w = 0x7FFFFFFF.
    for (int i = 0; i < n; ++i) {
        uint32_t w = (raw[4 * i] | (raw[4 * i + 1] << 8) | (raw[4 * i + 2] << 16) |
                      (static_cast<uint32_t>(raw[4 * i + 3]) << 24)) &
                     0x7FFFFFFFu;
        words[4 * i] = static_cast<uint8_t>(w);
        words[4 * i + 1] = static_cast<uint8_t>(w >> 8);
        words[4 * i + 2] = static_cast<uint8_t>(w >> 16);
        words[4 * i + 3] = static_cast<uint8_t>(w >> 24);
    }
    memset(raw, 0, sizeof(raw));
    return 0;
}

int secure_comm_user_gen_hs(uint8_t* out) {
    WriteGuard guard;
    if (!scomm_ctx)
        return -1;
    // A pair left over from an earlier session (any state other than KEYPAIR) is replaced, so each
    // handshake offers a fresh public value; in KEYPAIR the existing pair is reused.
    if (scomm_ctx->state != SCOMM_STATE_KEYPAIR && rst_locked() != 0)
        return -1;
    memcpy(out, scomm_ctx->pub, DHE_NUM_LEN);
    scomm_ctx->state = SCOMM_STATE_WAITING;
    return 0;
}

int secure_comm_user_handle_hs(const uint8_t* peer) {
    WriteGuard guard;
    // Only valid after secure_comm_user_gen_hs has moved the state to WAITING.
    if (!scomm_ctx || scomm_ctx->state != SCOMM_STATE_WAITING) {
        LOGE("Not expecting handshake \n");
        return -1;
    }
    if (!peer_value_valid(peer)) {
        LOGE("Invalid handshake value from peer\n");
        return -1;
    }
    scomm_ctx->state = SCOMM_STATE_KEYED;
    if (derive_keys_locked(peer) != 0)
        return -1;
    secure_comm_debug(0);
    return 0;
}

int secure_comm_kernel_handle_hs(const uint8_t* peer, uint8_t* out) {
    WriteGuard guard;
    if (!scomm_ctx)
        return -1;
    if (!peer_value_valid(peer)) {
        LOGE("Invalid handshake value from peer\n");
        return -1;
    }
    // The peer value is checked before any key material changes, so a refused handshake leaves the
    // current session intact.
    if (scomm_ctx->state != SCOMM_STATE_KEYPAIR && rst_locked() != 0)
        return -1;
    memcpy(out, scomm_ctx->pub, DHE_NUM_LEN);
    if (derive_keys_locked(peer) != 0)
        return -1;
    // KEYED is set only after both schedules are in place.
    scomm_ctx->state = SCOMM_STATE_KEYED;
    secure_comm_debug(0);
    return 0;
}

int secure_comm_enc(const uint8_t* in, uint8_t* out, int len) {
    ReadGuard guard;
    return cbc_locked(in, out, len, 1);
}

// Whole blocks only: a partial last block would be read past the input.
int secure_comm_dec(const uint8_t* in, uint8_t* out, int len) {
    // Checked before taking the lock: 352 bytes (22 blocks) pass, 350 fail. A negative multiple of
    // 16 passes here and is refused by cbc_locked.
    if (len % AES_BLOCK_SIZE != 0)
        return -1;
    ReadGuard guard;
    return cbc_locked(in, out, len, 0);
}

int secure_comm_seed(int seed) {
    // Returns its argument unchanged.
    return seed;
}

int secure_comm_debug(int value) {
    return value;
}

void print_hex(const uint8_t* data, int len) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Negative lengths print nothing; a length of 600 is cut to 511, and the terminator goes to
    // hex_buf[1022].
    int n = len < 0 ? 0 : (len > 511 ? 511 : len);
    for (int i = 0; i < n; ++i) {
        hex_buf[2 * i] = digits[data[i] >> 4];
        hex_buf[2 * i + 1] = digits[data[i] & 0xF];
    }
    hex_buf[2 * n] = 0;
}
}
