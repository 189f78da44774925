// Key agreement arithmetic over the fixed 512-bit modulus, generator 5.
#include "dhe.h"

#include <kchannel_modulus.h>

#include <string.h>

extern "C" {

dhe_num dhe_gen;
dhe_num dhe_mod;
uint8_t l_secret[DHE_WORK_LEN];
uint8_t l_gen[DHE_WORK_LEN];
uint8_t X[DHE_WORK_LEN];
uint8_t Y[DHE_WORK_LEN];

// acc = acc + m * b modulo 2^520, m being 1 or -1; acc and b may be one number.
void a(uint8_t* acc, const uint8_t* b, int m) {
    int c = 0;
    for (int i = DHE_NUM_LEN - 1; i >= 0; --i) {
        c = c + m * b[i] + acc[i];
        acc[i] = static_cast<uint8_t>(c & 0xFF);
        c >>= 8;  // arithmetic: a negative carry is a borrow of -1
    }
}

// One conditional subtraction of the modulus.
void s(uint8_t* x) {
    for (int i = 0; i < DHE_NUM_LEN; ++i) {
        if (x[i] != dhe_mod[i]) {
            if (x[i] < dhe_mod[i])
                return;
            break;
        }
    }
    a(x, dhe_mod, -1);
}

// x = x >> 1
void r(uint8_t* x) {
    uint8_t carry = 0;
    for (int i = 0; i < DHE_NUM_LEN; ++i) {
        uint8_t low = x[i] & 1;
        x[i] = static_cast<uint8_t>((x[i] >> 1) | (carry << 7));
        carry = low;
    }
}

// Characters are not validated: a non-digit gives a meaningless digit value.
void hex_convert(const char* text, uint8_t* out) {
    memset(out, 0, DHE_NUM_LEN);
    for (const char* p = text; *p; ++p) {
        for (int k = 0; k < 4; ++k) a(out, out, 1);
        int ch = static_cast<unsigned char>(*p) | 0x20;
        int d = ch - 48;
        if (ch > 0x60)
            d -= 39;
        out[DHE_NUM_LEN - 1] |= static_cast<uint8_t>(d);
    }
}

void dhe_init(void) {
    hex_convert(KCHANNEL_DHE_GENERATOR_TEXT, dhe_gen);
    hex_convert(KCHANNEL_DHE_MODULUS_TEXT, dhe_mod);
}

// p = p * q modulo the modulus, both inputs below it; p and q may be one number.
void M(uint8_t* p, const uint8_t* q) {
    memcpy(X, p, DHE_NUM_LEN);
    memcpy(Y, q, DHE_NUM_LEN);
    memset(p, 0, DHE_NUM_LEN);
    for (int i = 0; i < DHE_NUM_LEN * 8; ++i) {
        if (X[DHE_NUM_LEN - 1] & 1) {
            a(p, Y, 1);
            s(p);
        }
        r(X);
        a(Y, Y, 1);
        s(Y);
    }
}

// out = base ^ exp modulo the modulus; a null base means the generator.
void dhe_calc(const uint8_t* exp, uint8_t* out, const uint8_t* base) {
    memcpy(l_secret, exp, DHE_NUM_LEN);
    memcpy(l_gen, base ? base : dhe_gen, DHE_NUM_LEN);
    memset(out, 0, DHE_NUM_LEN);
    out[DHE_NUM_LEN - 1] = 1;
    for (int i = 0; i < DHE_NUM_LEN * 8; ++i) {
        if (l_secret[DHE_NUM_LEN - 1] & 1)
            M(out, l_gen);
        M(l_gen, l_gen);
        r(l_secret);
    }
}
}
