// Key agreement arithmetic: fixed-width 520-bit big-endian numbers, modular
// multiplication by shift-and-add and exponentiation by square-and-multiply
// over the channel's fixed modulus.
#pragma once

#include <stdint.h>

#define DHE_NUM_LEN 65
#define DHE_WORK_LEN 512

extern "C" {

// Byte 0 most significant, byte 64 least significant.
typedef uint8_t dhe_num[DHE_NUM_LEN];

extern dhe_num dhe_gen;
extern dhe_num dhe_mod;

// Work areas: l_secret and l_gen of dhe_calc, X and Y of M. Only the first
// 65 bytes of each are used. Every library that links the channel exports
// them (kchannel/CMakeLists.txt lists them).
__attribute__((visibility("default"))) extern uint8_t l_secret[DHE_WORK_LEN];
__attribute__((visibility("default"))) extern uint8_t l_gen[DHE_WORK_LEN];
__attribute__((visibility("default"))) extern uint8_t X[DHE_WORK_LEN];
__attribute__((visibility("default"))) extern uint8_t Y[DHE_WORK_LEN];

void a(uint8_t* acc, const uint8_t* b, int m);
void s(uint8_t* x);
void r(uint8_t* x);
void hex_convert(const char* text, uint8_t* out);
void dhe_init(void);
void M(uint8_t* p, const uint8_t* q);
// out = base ^ exp modulo the modulus in time that does not depend on exp
// (OpenSSL's constant-time Montgomery exponentiation). A base at or above the
// modulus is reduced first. A null base means dhe_gen.
void dhe_calc(const uint8_t* exp, uint8_t* out, const uint8_t* base);
// The same by byte-serial square-and-multiply over M: the reference form,
// used when OpenSSL cannot compute (no memory, dhe_init not yet run) and by
// the tests. Its time depends on exp, and its inputs must be below the
// modulus (a larger base gives a value that is not base ^ exp).
void dhe_calc_serial(const uint8_t* exp, uint8_t* out, const uint8_t* base);
}

static_assert(sizeof(dhe_num) == 65, "dhe_num is 65 bytes");
