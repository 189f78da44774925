// The module's key agreement (OpenSSL BN over the channel's own modulus):
// key pairs drawn ahead of the handshake that takes them, and each client's
// key, derived when first needed.
#pragma once

#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kmodule {

// Numbers of the key agreement are 65 bytes, big-endian.
constexpr size_t kDhLen = 65;

// One client's keys. keyed: a handshake agreed keys; key_pending: the key is
// still to be derived from the module's secret and the client's public value.
struct SessionKey {
    bool keyed = false;
    bool key_pending = false;
    uint8_t key[32] = {};
    uint8_t secret[kDhLen] = {};
    uint8_t peer_public[kDhLen] = {};
};

// The modulus and generator, and the next key pair when one was drawn
// ahead. Its own mutex guards the pair alone: it is taken with the
// stand-in's mutex held (a handshake) and without it (draw_ahead from a
// test's thread), never the other way round.
class KeyPool {
   public:
    KeyPool();
    ~KeyPool();
    KeyPool(const KeyPool&) = delete;
    KeyPool& operator=(const KeyPool&) = delete;

    // Draws the next key pair now unless one is ready; true when one is.
    bool draw_ahead();
    // The ready key pair, or one drawn here when none is ready.
    bool take_pair(uint8_t* secret, uint8_t* pub);
    // The session's key, derived on first use; nullptr without a handshake.
    const uint8_t* key_of(SessionKey& s) const;

   private:
    // A secret in 2 .. p+1 and g to its power, both as 65-byte numbers.
    bool draw_pair(uint8_t* secret, uint8_t* pub) const;

    BIGNUM* p_ = nullptr;
    BIGNUM* g_ = nullptr;
    std::mutex mu_;
    bool pair_ready_ = false;
    uint8_t next_secret_[kDhLen] = {};
    uint8_t next_public_[kDhLen] = {};
};

}  // namespace kmodule
