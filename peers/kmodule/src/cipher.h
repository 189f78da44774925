// The module's cipher: AES-256-CBC with an all-zero IV and no padding
// (OpenSSL EVP), over whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmodule {

// Encrypts or decrypts len bytes (a multiple of 16) of in into out.
bool aes_cbc(const uint8_t* key, bool encrypt, const uint8_t* in, size_t len, uint8_t* out);

}  // namespace kmodule
