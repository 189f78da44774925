/*
 * Runs one AES-256-CBC pass in either direction with a zero IV and padding off, so only whole
 * 16-byte blocks go through.
 */
#include "cipher.h"

#include <openssl/evp.h>

namespace kmodule {

bool aes_cbc(const uint8_t* key, bool encrypt, const uint8_t* in, size_t len, uint8_t* out) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    if (!c)
        return false;
    uint8_t iv[16] = {};
    int n1 = 0, n2 = 0;
    bool ok = EVP_CipherInit_ex(c, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
              EVP_CipherUpdate(c, out, &n1, in, static_cast<int>(len)) == 1 &&
              EVP_CipherFinal_ex(c, out + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(c);
    // Fails unless every OpenSSL step succeeded and exactly len bytes were written.
    return ok && static_cast<size_t>(n1) + static_cast<size_t>(n2) == len;
}

}  // namespace kmodule
