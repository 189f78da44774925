// Key agreement arithmetic, checked against OpenSSL BN.
#include "dhe.h"

#include <kchannel_modulus.h>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

using Num = std::array<uint8_t, DHE_NUM_LEN>;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// BN_bin2bn reads the bytes as a big-endian number and allocates a new BIGNUM, which the returned
// Bn then owns and frees.
Bn to_bn(const Num& n) {
    return Bn(BN_bin2bn(n.data(), DHE_NUM_LEN, nullptr));
}
Num from_bn(const BIGNUM* b) {
    Num n{};
    // BN_bn2binpad left-pads with zero bytes to exactly DHE_NUM_LEN and returns -1 when the value
    // needs more bytes, so the check also catches an out-of-range reference result.
    EXPECT_EQ(BN_bn2binpad(b, n.data(), DHE_NUM_LEN), DHE_NUM_LEN);
    return n;
}
// Places v big-endian in the last four bytes with zeros above. For example, small(0x100) leaves
// every byte zero except n[DHE_NUM_LEN - 2], which is 1.
Num small(unsigned v) {
    Num n{};
    for (int i = 0; i < 4; ++i) n[DHE_NUM_LEN - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    return n;
}
Num modulus() {
    Num n;
    memcpy(n.data(), dhe_mod, DHE_NUM_LEN);
    return n;
}
// Parses the modulus text with OpenSSL rather than hex_convert, so the reference side does not
// share the parser under test.
Bn bn_modulus() {
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, KCHANNEL_DHE_MODULUS_TEXT);
    return Bn(p);
}
// BN_rand_range draws 0 <= x < p, so these bases are already reduced.
Num random_below_modulus() {
    Bn p = bn_modulus();
    Bn x(BN_new());
    EXPECT_EQ(BN_rand_range(x.get(), p.get()), 1);
    return from_bn(x.get());
}
// Any 65-byte value, possibly above the modulus. It is used for exponents and for edge cases that
// need the full width.
Num random_520() {
    Num n;
    EXPECT_EQ(RAND_bytes(n.data(), DHE_NUM_LEN), 1);
    return n;
}
Num bn_mod_exp(const Num& base, const Num& exp) {
    BN_CTX* ctx = BN_CTX_new();
    Bn r(BN_new());
    Bn p = bn_modulus();
    EXPECT_EQ(BN_mod_exp(r.get(), to_bn(base).get(), to_bn(exp).get(), p.get(), ctx), 1);
    BN_CTX_free(ctx);
    return from_bn(r.get());
}
Num calc(const Num& exp, const Num* base) {
    Num out{};
    dhe_calc(exp.data(), out.data(), base ? base->data() : nullptr);
    return out;
}

class Dhe : public ::testing::Test {
   protected:
    // dhe_init runs before every test, ahead of any helper that reads dhe_mod or dhe_gen.
    void SetUp() override { dhe_init(); }
};

TEST_F(Dhe, HexConvertParsesDigitsOfEitherCase) {
    Num n;
    hex_convert("5", n.data());
    EXPECT_EQ(n, small(5));
    hex_convert("", n.data());
    EXPECT_EQ(n, Num{});
    Num upper, lower;
    hex_convert("9FE0aBcD", upper.data());
    hex_convert("9fe0AbCd", lower.data());
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(upper, small(0x9FE0ABCD));
    // Both parses of the modulus text must give the same bytes.
    EXPECT_EQ(modulus(), from_bn(bn_modulus().get()));
    Num g;
    memcpy(g.data(), dhe_gen, DHE_NUM_LEN);
    EXPECT_EQ(g, small(5));
}

TEST_F(Dhe, AddSubtractWrapsModulo2To520) {
    Num x = small(1), y = small(2);
    a(x.data(), y.data(), -1);
    Num all_ff;
    all_ff.fill(0xFF);
    EXPECT_EQ(x, all_ff);
    a(x.data(), small(1).data(), 1);  // and back round to zero
    EXPECT_EQ(x, Num{});
    Num d = small(0x80);
    a(d.data(), d.data(), 1);  // doubling in place carries into the next byte
    EXPECT_EQ(d, small(0x100));
}

TEST_F(Dhe, ConditionalSubtractionReducesOnlyAtOrAboveTheModulus) {
    Num p = modulus();
    s(p.data());
    EXPECT_EQ(p, Num{});
    Num below = modulus();
    a(below.data(), small(1).data(), -1);
    Num keep = below;
    s(below.data());
    EXPECT_EQ(below, keep);
    Num above = modulus();
    a(above.data(), small(7).data(), 1);
    s(above.data());
    EXPECT_EQ(above, small(7));
}

TEST_F(Dhe, ShiftRightMovesBitsAcrossBytes) {
    Num one = small(1);
    r(one.data());
    EXPECT_EQ(one, Num{});
    Num v = small(256);
    r(v.data());
    EXPECT_EQ(v, small(128));
    Num top{};
    top[0] = 0x01;
    r(top.data());
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[1], 0x80);
}

TEST_F(Dhe, MultiplyAgreesWithBnAndSquaresInPlace) {
    Bn p = bn_modulus();
    BN_CTX* ctx = BN_CTX_new();
    for (int i = 0; i < 4; ++i) {
        Num x = random_below_modulus(), y = random_below_modulus();
        Bn want(BN_new());
        BN_mod_mul(want.get(), to_bn(x).get(), to_bn(y).get(), p.get(), ctx);
        Num got = x;
        M(got.data(), y.data());
        EXPECT_EQ(got, from_bn(want.get()));
        // The second check passes one buffer as both operands, so an in-place square must match
        // BN_mod_sqr.
        BN_mod_sqr(want.get(), to_bn(x).get(), p.get(), ctx);
        M(x.data(), x.data());
        EXPECT_EQ(x, from_bn(want.get()));
    }
    BN_CTX_free(ctx);
}

// hex_convert's rule written out step by step: four doublings, then the
// digit value ORed into the last byte.
Num hex_by_doubling(const std::string& text) {
    Num n{};
    for (char c : text) {
        for (int k = 0; k < 4; ++k) a(n.data(), n.data(), 1);
        // ORing with 0x20 lowercases A to F and leaves 0 to 9 unchanged. For 'F', 0x46 | 0x20 is
        // 0x66 (102), and 102 - 48 - 39 gives 15. For "fF", the first digit gives 15, then four
        // doublings give 240, and ORing 15 gives 255.
        int ch = static_cast<unsigned char>(c) | 0x20;
        // Characters that are not hex digits go through the same arithmetic. '-' (0x2D) gives 45 -
        // 48 = -3, so 0xFD is ORed into the last byte, and 'g' gives 16, which reaches into the
        // next hex place.
        int d = ch - 48 - (ch > 0x60 ? 39 : 0);
        n[DHE_NUM_LEN - 1] |= static_cast<uint8_t>(d);
    }
    return n;
}

TEST_F(Dhe, HexConvertFollowsTheDoublingRuleForAnyText) {
    const std::string texts[] = {
        "0",
        "fF",
        KCHANNEL_DHE_MODULUS_TEXT,
        std::string(140, '9'),  // longer than 130 digits: wraps modulo 2^520
        "g-Z 7~",               // not digits: their values as the rule gives them
    };
    for (const std::string& t : texts) {
        Num n;
        hex_convert(t.c_str(), n.data());
        EXPECT_EQ(n, hex_by_doubling(t)) << t;
    }
}

// The byte-serial counterpart of calc, with the same zeroed output and the same null-base passing.
Num serial(const Num& exp, const Num* base) {
    Num out{};
    dhe_calc_serial(exp.data(), out.data(), base ? base->data() : nullptr);
    return out;
}

TEST_F(Dhe, NullBaseIsTheGeneratorAndOutMayBeAnInput) {
    Num g;
    memcpy(g.data(), dhe_gen, DHE_NUM_LEN);
    Num e = random_520(), base = random_below_modulus();
    Num want = bn_mod_exp(base, e);
    // Passing null and passing a copy of dhe_gen must give the same result, and both must match
    // OpenSSL's generator power.
    EXPECT_EQ(calc(e, nullptr), calc(e, &g));
    EXPECT_EQ(calc(e, nullptr), bn_mod_exp(g, e));
    // exp and base are read before out is written.
    Num b = base;
    dhe_calc(e.data(), b.data(), b.data());
    EXPECT_EQ(b, want);
    Num x = e;
    // Here the exponent buffer is also the output.
    dhe_calc(x.data(), x.data(), base.data());
    EXPECT_EQ(x, want);
    b = base;
    dhe_calc_serial(e.data(), b.data(), b.data());
    EXPECT_EQ(b, want);
}

// The constant-time form against the byte-serial one and OpenSSL on the
// inputs where the arithmetic has edges. The serial form is compared only for
// bases up to the modulus: above it its shift-and-add multiplication, which
// needs reduced inputs, gives values that are not base^exp at all; the
// constant-time form reduces such a base first.
TEST_F(Dhe, ExponentiationEdgeInputsAgreeWithSerialFormAndBn) {
    Num one = small(1);
    Num p = modulus();
    Num p_minus_1 = p;
    // p - 1 is the largest reduced value. p + 1, 2p and all-ones bytes are bases that need
    // reduction first, and of those only p + 1 reduces to a nonzero value.
    a(p_minus_1.data(), one.data(), -1);
    Num p_plus_1 = p;
    a(p_plus_1.data(), one.data(), 1);
    Num twice_p = p;
    a(twice_p.data(), p.data(), 1);
    Num all_ones;
    all_ones.fill(0xFF);
    Num session_like = random_520();
    session_like[DHE_NUM_LEN - 1] = 0;  // as the session draws it: a multiple of 256
    struct Base {
        const char* name;
        Num value;
        bool below_or_at_modulus;
    };
    // Worked cases: base p reduces to 0, so p ^ 1 must give 0, and any base ^ 0 must give 1,
    // including 0 ^ 0, because that is what BN_mod_exp returns.
    const Base bases[] = {
        {"0", Num{}, true},     {"1", one, true},
        {"5", small(5), true},  {"p-1", p_minus_1, true},
        {"p", p, true},         {"p+1", p_plus_1, false},
        {"2p", twice_p, false}, {"2^520-1", all_ones, false},
    };
    const std::pair<const char*, Num> exps[] = {
        {"0", Num{}}, {"1", one}, {"2^520-1", all_ones}, {"session", session_like}};
    // Four exponents times eight bases make 32 OpenSSL comparisons. Only the five bases at or
    // below the modulus are also compared with the serial form, which makes 20 more comparisons.
    for (const auto& [ename, e] : exps) {
        for (const Base& b : bases) {
            Num got = calc(e, &b.value);
            EXPECT_EQ(got, bn_mod_exp(b.value, e)) << b.name << " ^ " << ename;
            if (b.below_or_at_modulus) {
                EXPECT_EQ(got, serial(e, &b.value)) << b.name << " ^ " << ename;
            }
        }
    }
}

struct Vector {
    const char* base;
    const char* exp;
};

TEST_F(Dhe, ExponentiationAgreesWithBnOnFixedVectors) {
    const Vector vectors[] = {
        {"5", "10001"},
        {"2", "FFFFFFFF"},
        {"123456789ABCDEF0123456789ABCDEF", "7FFFFFFF7FFFFFFF7FFFFFFF00"},
    };
    for (const auto& v : vectors) {
        Num base, exp;
        hex_convert(v.base, base.data());
        // Both inputs go through hex_convert, so these vectors also depend on the parser agreeing
        // with OpenSSL.
        hex_convert(v.exp, exp.data());
        EXPECT_EQ(calc(exp, &base), bn_mod_exp(base, exp)) << v.base << " ^ " << v.exp;
        EXPECT_EQ(serial(exp, &base), bn_mod_exp(base, exp)) << v.base << " ^ " << v.exp;
    }
}

// Random inputs: every one against OpenSSL, a few against the serial form
// (about 50 ms each on x86_64, a few hundred under qemu-arm).
TEST_F(Dhe, ExponentiationAgreesWithBnAndSerialFormOnRandomInputs) {
    constexpr int RANDOM_CASES = 2000;
    constexpr int SERIAL_CASES = 4;
    for (int i = 0; i < RANDOM_CASES; ++i) {
        Num base = random_below_modulus();
        Num exp = random_520();
        Num got = calc(exp, &base);
        // ASSERT ends the test at the first mismatch instead of reporting up to 2000 failures, and
        // the case index locates it.
        ASSERT_EQ(got, bn_mod_exp(base, exp)) << "case " << i;
        if (i < SERIAL_CASES) {
            ASSERT_EQ(got, serial(exp, &base)) << "case " << i;
        }
    }
}

}  // namespace
