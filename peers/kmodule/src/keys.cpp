/*
 * Keeps the group parsed from hex text in the constructor and does modular-exponent key agreement
 * in it. draw_ahead fills a single cached pair under mu_. take_pair hands that pair out once,
 * cleansing the cached secret, or draws a fresh pair when none is cached. key_of later turns a
 * session's stored secret and the peer's public value into a 32-byte key on its first call, wiping
 * the stored secret whether that derivation succeeds or not.
 */
#include "keys.h"

#include <kchannel_modulus.h>

#include <openssl/crypto.h>

#include <cstring>

namespace kmodule {

KeyPool::KeyPool() {
    BN_hex2bn(&p_, KCHANNEL_DHE_MODULUS_TEXT);
    BN_hex2bn(&g_, KCHANNEL_DHE_GENERATOR_TEXT);
}

KeyPool::~KeyPool() {
    BN_free(p_);
    BN_free(g_);
}

bool KeyPool::draw_pair(uint8_t* secret, uint8_t* pub) const {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    // The secret is drawn from [0, p) and then 2 is added. Either conversion fails unless the
    // number fits in 65 bytes, which makes ok false.
    bool ok = ctx && x && y && BN_priv_rand_range(x, p_) == 1 && BN_add_word(x, 2) == 1 &&
              BN_mod_exp(y, g_, x, p_, ctx) == 1 &&
              BN_bn2binpad(x, secret, kDhLen) == static_cast<int>(kDhLen) &&
              BN_bn2binpad(y, pub, kDhLen) == static_cast<int>(kDhLen);
    BN_clear_free(x);
    BN_free(y);
    BN_CTX_free(ctx);
    return ok;
}

bool KeyPool::draw_ahead() {
    std::lock_guard<std::mutex> lock(mu_);
    // A pair already waiting is kept, so repeated calls draw only once until take_pair consumes
    // it.
    if (!pair_ready_)
        pair_ready_ = draw_pair(next_secret_, next_public_);
    return pair_ready_;
}

bool KeyPool::take_pair(uint8_t* secret, uint8_t* pub) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (pair_ready_) {
            memcpy(secret, next_secret_, kDhLen);
            memcpy(pub, next_public_, kDhLen);
            OPENSSL_cleanse(next_secret_, sizeof(next_secret_));
            pair_ready_ = false;
            return true;
        }
    }
    // This fallback draw runs after mu_ is released; draw_pair reads only p_ and g_, which are set
    // once in the constructor.
    return draw_pair(secret, pub);
}

const uint8_t* KeyPool::key_of(SessionKey& s) const {
    if (!s.keyed)
        return nullptr;
    // The shared value is the peer's public value raised to the session secret, mod p.
    if (s.key_pending) {
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* x = BN_bin2bn(s.secret, kDhLen, nullptr);
        BIGNUM* peer = BN_bin2bn(s.peer_public, kDhLen, nullptr);
        BIGNUM* shared = BN_new();
        uint8_t bytes[kDhLen] = {};
        bool ok = ctx && x && peer && shared && BN_mod_exp(shared, peer, x, p_, ctx) == 1 &&
                  BN_bn2binpad(shared, bytes, kDhLen) == static_cast<int>(kDhLen);
        BN_clear_free(x);
        BN_free(peer);
        BN_clear_free(shared);
        BN_CTX_free(ctx);
        // The secret is wiped and key_pending cleared even on failure, so a failed derivation
        // leaves the session unkeyed and later calls return nullptr without retrying.
        OPENSSL_cleanse(s.secret, sizeof(s.secret));
        s.key_pending = false;
        if (!ok) {
            s.keyed = false;
            return nullptr;
        }
        memcpy(s.key, bytes, sizeof(s.key));  // first 32 of the 65-byte form
        OPENSSL_cleanse(bytes, sizeof(bytes));
    }
    return s.key;
}

}  // namespace kmodule
