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

namespace {

using Num = std::array<uint8_t, DHE_NUM_LEN>;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn to_bn(const Num& n) {
    return Bn(BN_bin2bn(n.data(), DHE_NUM_LEN, nullptr));
}
Num from_bn(const BIGNUM* b) {
    Num n{};
    EXPECT_EQ(BN_bn2binpad(b, n.data(), DHE_NUM_LEN), DHE_NUM_LEN);
    return n;
}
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
Bn bn_modulus() {
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, KCHANNEL_DHE_MODULUS_TEXT);
    return Bn(p);
}
Num random_below_modulus() {
    Bn p = bn_modulus();
    Bn x(BN_new());
    EXPECT_EQ(BN_rand_range(x.get(), p.get()), 1);
    return from_bn(x.get());
}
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
        BN_mod_sqr(want.get(), to_bn(x).get(), p.get(), ctx);
        M(x.data(), x.data());
        EXPECT_EQ(x, from_bn(want.get()));
    }
    BN_CTX_free(ctx);
}

TEST_F(Dhe, ExponentiationEdgeCases) {
    Num base = random_below_modulus();
    EXPECT_EQ(calc(Num{}, &base), small(1));
    EXPECT_EQ(calc(small(1), &base), base);
    Num g;
    memcpy(g.data(), dhe_gen, DHE_NUM_LEN);
    Num e = random_520();
    EXPECT_EQ(calc(e, nullptr), calc(e, &g));
    // exp and base are left as they were, also when out is one of them.
    Num e2 = e, b2 = base;
    calc(e2, &b2);
    EXPECT_EQ(e2, e);
    EXPECT_EQ(b2, base);
}

struct Vector {
    const char* base;
    const char* exp;
};

TEST_F(Dhe, ExponentiationAgreesWithBnOnFixedVectors) {
    Num p_minus_1 = modulus();
    a(p_minus_1.data(), small(1).data(), -1);
    static const std::string all_ones(130, 'F');
    const Vector vectors[] = {
        {"5", "10001"},
        {"2", "FFFFFFFF"},
        {"5", all_ones.c_str()},  // every one of the 520 exponent bits
        {"123456789ABCDEF0123456789ABCDEF", "7FFFFFFF7FFFFFFF7FFFFFFF00"},
    };
    for (const auto& v : vectors) {
        Num base, exp;
        hex_convert(v.base, base.data());
        std::string exp_text = v.exp;
        hex_convert(exp_text.c_str(), exp.data());
        EXPECT_EQ(calc(exp, &base), bn_mod_exp(base, exp)) << v.base << " ^ " << v.exp;
    }
    EXPECT_EQ(calc(small(2), &p_minus_1), small(1));  // (p-1)^2 = 1
}

TEST_F(Dhe, ExponentiationAgreesWithBnOnRandomInputs) {
    for (int i = 0; i < 6; ++i) {
        Num base = random_below_modulus();
        Num exp = random_520();
        EXPECT_EQ(calc(exp, &base), bn_mod_exp(base, exp)) << "case " << i;
    }
}

}  // namespace
