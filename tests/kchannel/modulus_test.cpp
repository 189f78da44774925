// The shared modulus is a 512-bit safe prime, as the key agreement needs.
#include <kchannel_modulus.h>

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cctype>
#include <cstring>

TEST(Modulus, IsA512BitSafePrimeIn128UppercaseDigits) {
    const char* text = KCHANNEL_DHE_MODULUS_TEXT;
    ASSERT_EQ(strlen(text), 128u);
    for (const char* c = text; *c; ++c)
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(*c)) || (*c >= 'A' && *c <= 'F')) << *c;
    EXPECT_STREQ(KCHANNEL_DHE_GENERATOR_TEXT, "5");

    BIGNUM* p = nullptr;
    ASSERT_GT(BN_hex2bn(&p, text), 0);
    BN_CTX* ctx = BN_CTX_new();
    EXPECT_EQ(BN_num_bits(p), 512);  // the top bit is set
    EXPECT_EQ(BN_check_prime(p, ctx, nullptr), 1);
    BIGNUM* q = BN_dup(p);
    ASSERT_EQ(BN_sub_word(q, 1), 1);
    ASSERT_EQ(BN_rshift1(q, q), 1);
    EXPECT_EQ(BN_check_prime(q, ctx, nullptr), 1);
    BN_free(q);
    BN_free(p);
    BN_CTX_free(ctx);
}
