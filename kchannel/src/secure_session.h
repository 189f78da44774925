// Secure session: key pair, shared value, AES-256 schedules and the
// handshake states; AES-256-CBC under an all-zero vector.
#pragma once

#include "dhe.h"

#include <openssl/aes.h>
#include <stddef.h>
#include <stdint.h>

#define SCOMM_STATE_KEYPAIR 1
#define SCOMM_STATE_WAITING 2
#define SCOMM_STATE_KEYED 3

extern "C" {

struct secure_comm_context {
    dhe_num priv;  // private exponent
    dhe_num pub;   // generator ^ private
    dhe_num shared;
    AES_KEY enc_key;
    AES_KEY dec_key;
    int32_t state;
};

extern secure_comm_context* scomm_ctx;
extern char hex_buf[1024];

int secure_comm_init(void);
int secure_comm_rst(void);
int secure_comm_generate_key(uint8_t* words, int count);
int secure_comm_user_gen_hs(uint8_t* out);
int secure_comm_user_handle_hs(const uint8_t* peer);
// Exported by every library that links the channel, like secure_comm_seed.
__attribute__((visibility("default"))) int secure_comm_kernel_handle_hs(const uint8_t* peer,
                                                                        uint8_t* out);
int secure_comm_enc(const uint8_t* in, uint8_t* out, int len);
// len must be a whole number of 16-byte blocks, else -1 and out untouched.
int secure_comm_dec(const uint8_t* in, uint8_t* out, int len);
__attribute__((visibility("default"))) int secure_comm_seed(int seed);
int secure_comm_debug(int value);
void print_hex(const uint8_t* data, int len);
}

static_assert(offsetof(secure_comm_context, priv) == 0);
static_assert(offsetof(secure_comm_context, pub) == 65);
static_assert(offsetof(secure_comm_context, shared) == 130);
static_assert(offsetof(secure_comm_context, enc_key) == 196);
static_assert(offsetof(secure_comm_context, dec_key) == 196 + sizeof(AES_KEY));
static_assert(offsetof(secure_comm_context, state) == 196 + 2 * sizeof(AES_KEY));
static_assert(sizeof(AES_KEY) == 244, "AES_KEY as OpenSSL lays it out");
static_assert(sizeof(secure_comm_context) == 688);
