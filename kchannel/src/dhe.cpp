// Key agreement arithmetic over the fixed 512-bit modulus, generator 5.
#include "dhe.h"

#include <kchannel_modulus.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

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

// Each digit multiplies by 16 modulo 2^520 (one 4-bit shift, the same as four
// doublings) and ORs the digit value into the last byte. Characters are not
// validated: a non-digit gives a meaningless digit value.
void hex_convert(const char* text, uint8_t* out) {
    memset(out, 0, DHE_NUM_LEN);
    for (const char* p = text; *p; ++p) {
        for (int i = 0; i < DHE_NUM_LEN - 1; ++i)
            out[i] = static_cast<uint8_t>((out[i] << 4) | (out[i + 1] >> 4));
        out[DHE_NUM_LEN - 1] = static_cast<uint8_t>(out[DHE_NUM_LEN - 1] << 4);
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

// out = base ^ exp, right to left over all 520 exponent bits.
void dhe_calc_serial(const uint8_t* exp, uint8_t* out, const uint8_t* base) {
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

}  // extern "C"

namespace {

// One byte more than a number: the exponent with a multiple of p - 1 added.
constexpr int WIDE_LEN = DHE_NUM_LEN + 1;

// The channel's modulus in OpenSSL's form with its Montgomery constants, and
// (p - 1) * 2^9, made once per process. Only one computation runs at a time
// (the work areas' rule), so nothing guards it.
struct Modulus {
    bool ready = false;
    dhe_num bytes = {};
    BIGNUM* p = nullptr;
    BN_MONT_CTX* mont = nullptr;
    uint8_t order_multiple[WIDE_LEN] = {};
};
Modulus modulus;

const Modulus* channel_modulus(BN_CTX* ctx) {
    if (modulus.ready)
        return &modulus;
    hex_convert(KCHANNEL_DHE_MODULUS_TEXT, modulus.bytes);
    BIGNUM* p = BN_bin2bn(modulus.bytes, DHE_NUM_LEN, nullptr);
    BIGNUM* k = BN_new();
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    bool ok = p && k && mont && BN_MONT_CTX_set(mont, p, ctx) == 1 && BN_copy(k, p) &&
              BN_sub_word(k, 1) == 1 && BN_lshift(k, k, 9) == 1 &&
              BN_bn2binpad(k, modulus.order_multiple, WIDE_LEN) == WIDE_LEN;
    BN_free(k);
    if (!ok) {
        BN_MONT_CTX_free(mont);
        BN_free(p);
        return nullptr;
    }
    modulus.p = p;
    modulus.mont = mont;
    modulus.ready = true;
    return &modulus;
}

// wide = exp + (p - 1) * 2^9, byte by byte over the full width. The sum lies
// in [2^520, 2^522): its leading byte is never zero, so OpenSSL sees the same
// number length for every exponent and runs the same number of windows. By
// Fermat (p prime) base^wide = base^exp for every base not divisible by p.
void widen_exponent(const uint8_t* exp, const uint8_t* order_multiple, uint8_t* wide) {
    unsigned carry = 0;
    for (int i = WIDE_LEN - 1; i >= 0; --i) {
        unsigned e = i > 0 ? exp[i - 1] : 0;
        unsigned sum = e + order_multiple[i] + carry;
        wide[i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
}

// 1 when all 65 bytes are zero, else 0, without a branch on the bytes.
unsigned is_zero(const uint8_t* n) {
    unsigned acc = 0;
    for (int i = 0; i < DHE_NUM_LEN; ++i) acc |= n[i];
    return (acc - 1U) >> 31;
}

// The constant-time form; -1 when OpenSSL cannot compute it or dhe_mod is
// not the channel's modulus (then the serial form computes the result).
int calc_constant_time(const uint8_t* exp, uint8_t* out, const uint8_t* base) {
    BN_CTX* ctx = BN_CTX_secure_new();  // its numbers are cleared when freed
    if (!ctx)
        return -1;
    const Modulus* m = channel_modulus(ctx);
    if (!m || memcmp(m->bytes, dhe_mod, DHE_NUM_LEN) != 0) {
        BN_CTX_free(ctx);
        return -1;
    }
    BN_CTX_start(ctx);
    BIGNUM* b = BN_CTX_get(ctx);
    BIGNUM* e = BN_CTX_get(ctx);
    BIGNUM* result = BN_CTX_get(ctx);
    uint8_t wide[WIDE_LEN];
    dhe_num value = {};
    bool ok = result && BN_bin2bn(base, DHE_NUM_LEN, b);
    // The base is public (the generator or the peer's value): reducing it
    // and testing it for zero may take time that depends on it.
    if (ok && BN_ucmp(b, m->p) >= 0)
        ok = BN_nnmod(b, b, m->p, ctx) == 1;
    if (ok && BN_is_zero(b)) {
        // 0^0 = 1, 0^exp = 0 otherwise.
        value[DHE_NUM_LEN - 1] = static_cast<uint8_t>(is_zero(exp));
    } else if (ok) {
        widen_exponent(exp, m->order_multiple, wide);
        ok = BN_bin2bn(wide, WIDE_LEN, e) != nullptr;
        if (ok) {
            BN_set_flags(e, BN_FLG_CONSTTIME);
            ok = BN_mod_exp_mont_consttime(result, b, e, m->p, ctx, m->mont) == 1 &&
                 BN_bn2binpad(result, value, DHE_NUM_LEN) == DHE_NUM_LEN;
        }
    }
    if (ok)
        memcpy(out, value, DHE_NUM_LEN);
    OPENSSL_cleanse(wide, sizeof(wide));
    OPENSSL_cleanse(value, sizeof(value));
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    return ok ? 0 : -1;
}

}  // namespace

extern "C" void dhe_calc(const uint8_t* exp, uint8_t* out, const uint8_t* base) {
    if (calc_constant_time(exp, out, base ? base : dhe_gen) != 0)
        dhe_calc_serial(exp, out, base);
}
