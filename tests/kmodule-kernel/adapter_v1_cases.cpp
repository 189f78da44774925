// The natives of libkbridge.1 (over the JNI double) with the real channel of
// its 616-byte profile against the OVREL_COMM kernel module: the records that
// differ from version 2.5 (the action record, whose strings the module reads
// at the version 1 offsets while the send call runs, and the name table) as
// the module decrypted them, and the events that differ (event 6, the action
// report with type bits) as the natives decode them.
#include "adapter_bindings.h"
#include "adapter_exports.h"
#include "channel_fixture.h"
#include "fake_jni.h"
#include "guest_module.h"

namespace {

using fakejni::Env;

// Returns 1000 + n, the value SetUp gives static field "i<n>", so i(13) is what the natives read
// for "i13".
jint i(int n) {
    return 1000 + n;
}

class RealModuleAdapterV1 : public ::testing::Test {
   protected:
    void SetUp() override {
        unsetenv("TRAMIX_KMODULE_SOCKET");
        kchannel_test::reset_channel();
        ASSERT_TRUE(guest::loaded());
        ASSERT_EQ(guest::control("RESET"), 0);
        // Fresh bindings per case, so method and field lookups from an earlier case cannot carry
        // over.
        adapter_bindings = AdapterBindings{};
        // Seeds statics i1..i17 with distinct values 1001..1017, so a decoded argument shows which
        // constant the natives chose.
        for (int k = 1; k <= 17; ++k) f.statics["i" + std::to_string(k)] = i(k);
        // n1 runs on the class and n2 on the instance; n2 must succeed and the first event
        // received afterwards must dispatch to m18 before any case runs.
        KB_NATIVE(n1)(f.env(), f.cls());
        ASSERT_FALSE(f.exception_pending);
        ASSERT_TRUE(KB_NATIVE(n2)(f.env(), f.self()));
        ASSERT_EQ(receive().method, "m18");
        // Clears the records left by set-up, so each case sees only the records its own calls
        // produce.
        ASSERT_EQ(guest::control("RESET"), 0);
    }
    void TearDown() override { kchannel_test::reset_channel(); }
    // Runs n9 once and returns the last JNI call it made, or an empty Call (method "") when it
    // made none; SharedDispatch relies on that for type 11.
    fakejni::Call receive() {
        f.calls.clear();
        KB_NATIVE(n9)(f.env(), f.self());
        return f.calls.empty() ? fakejni::Call{} : f.calls.back();
    }
    // Exactly one record is required; the early return avoids reading recs[0] when the count is
    // wrong. The payload is cut to n bytes and the module reset, so later lookups start empty.
    std::vector<uint8_t> only_record(bool secure, int32_t type, size_t n) {
        auto recs = guest::records();
        EXPECT_EQ(recs.size(), 1u);
        if (recs.size() != 1)
            return {};
        EXPECT_EQ(recs[0].secure, secure);
        EXPECT_EQ(recs[0].type, type);
        std::vector<uint8_t> b = guest::unhex(recs[0].payload);
        EXPECT_GE(b.size(), n);
        b.resize(n);
        guest::control("RESET");
        return b;
    }
    // Injects a secure event of the given type through the control file and decodes it with one
    // receive.
    fakejni::Call event(int32_t type, const guest::Bytes& payload) {
        std::string cmd = "EVENT secure " + std::to_string(type) + " " + payload.hex();
        EXPECT_EQ(guest::control(cmd), 0) << cmd;
        return receive();
    }
    kchannel_test::LogCapture log_;
    Env f;
};

// Returns 0 when fewer than four bytes remain at the offset, so a short record fails the nonzero
// checks instead of being read past its end.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (b.size() >= at + 4)
        memcpy(&v, b.data() + at, 4);
    return v;
}

TEST_F(RealModuleAdapterV1, ActionRecordWithMergedEntryAndItsStrings) {
    // i13, i14 and i13 with the same action, O and Q: one entry, type bits 0x03.
    const std::string p26 = "abc", p30 = "h\xC3\xA9llo";
    // Only low bits survive: 0x1A2B3 is stored as u16 0xA2B3, 0x7E7F8 as 0xE7F8, 0x1FE as u8 0xFE,
    // and 0x3BEEF as 0xBEEF at offset 8 and 0xEF at 56.
    ASSERT_TRUE(KB_NATIVE(n6)(f.env(), f.self(), 0x11223344, 0x55667788, 0x1A2B3, 0xC4D5, -5,
                              0x7E7F8, 1, 1, 1, 1, 1, 1, 1, 0x0BADCAFE, 1, 2, 3, 4, 5, 6, 7, 8,
                              0x1234, 0x5678, 0x1FE, f.str(p26), 77, 3,
                              f.ints({i(13), i(14), i(13)}), f.str(p30), f.ints({i(1), i(1), i(1)}),
                              f.ints({7, 7, 7}), 0x3BEEF, f.ints({9, 9, 9}), 5));
    // s0 and s1 are the strings the module read during the send, so they are checked before
    // only_record resets the module.
    auto recs = guest::records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].s0, guest::hex(p26));
    EXPECT_EQ(recs[0].s1, guest::hex(p30));
    std::vector<uint8_t> got = only_record(true, 7, 106);
    guest::Bytes want(106);
    want.u16(0, 0xA2B3)
        .u16(2, 0xC4D5)
        .i32(4, 0x0BADCAFE)
        .u16(8, 0xBEEF)
        .u16(10, 0x01 | 0x02 | 0x04 | 0x10 | 0x40 | 0x80)
        .u8(12, 0xFE)
        .u8(13, 0x03)
        .u16(14, 0xE7F8)
        .i32(16, static_cast<uint32_t>(-5))
        .text(20, std::string("\x01\x02\x03\x04\x05\x06\x07\x08"))
        .be16(28, 0x1234)
        .be16(30, 0x5678)
        .i32(32, 77)
        .u16(36, 3)
        .u16(38, 6)
        .i32(52, 5)
        .u8(56, 0xEF)
        .i32(66, 0x11223344)
        .i32(70, 0x55667788)
        .u8(74, 0x03)
        .u8(75, 1)
        .u16(78, 9)
        .u16(80, 7);
    // Offsets 40 and 44 are only required to be nonzero; their values are copied into want so the
    // full comparison ignores them.
    EXPECT_NE(u32_at(got, 40), 0u);
    EXPECT_NE(u32_at(got, 44), 0u);
    want.i32(40, u32_at(got, 40)).i32(44, u32_at(got, 44));
    EXPECT_EQ(guest::hex(got), want.hex());
}

TEST_F(RealModuleAdapterV1, NameTableWithTypeBits) {
    // 32 names fill the whole 612-byte record; type constants give their bits.
    const jint constants[] = {i(13), i(14), i(15), i(16), i(17), 1234};
    const uint32_t bits_of[] = {0x01, 0x02, 0x04, 0x08, 0x80, 0};
    std::vector<jobject> names;
    std::vector<jint> types;
    guest::Bytes want(612);
    want.i32(0, 32);
    // Each entry takes 19 bytes from offset 4, so 4 + 19 × 32 = 612 fills the record. Name 31 has
    // 20 characters: its length byte says 20 but only 16 are stored. Constant 1234 matches no type
    // and gives bits 0.
    for (size_t k = 0; k < 32; ++k) {
        std::string name = k == 31 ? "abcdefghijklmnopqrst" : "name" + std::to_string(k);
        names.push_back(f.str(name));
        types.push_back(constants[k % 6]);
        size_t e = 4 + 19 * k;
        want.u8(e, bits_of[k % 6])
            .u8(e + 1, static_cast<uint32_t>(name.size()))
            .text(e + 2, name.substr(0, 16));
    }
    ASSERT_TRUE(KB_NATIVE(n11)(f.env(), f.self(), 32, f.objects(names), f.ints(types)));
    EXPECT_EQ(guest::hex(only_record(true, 9, 612)), want.hex());
}

TEST_F(RealModuleAdapterV1, StateEventArguments) {
    guest::Bytes b(288);
    b.i32(0, 0x5A5A5A5A)
        .i32(4, static_cast<uint32_t>(-44))
        .be16(8, 0xF107)
        .be16(10, 0x8105)
        .u8(12, 0xF1)
        .u8(13, 2)
        .u8(14, 3)
        .u8(15, 0x84)
        .i32(16, 0x80000001)
        .i32(20, 0xFFFFFFFF)
        .i32(24, 0x13131313)
        .text(28,
              "abc\xE9"
              "e")
        .u8(284, 0x80)
        .u8(285, 0x7F)
        .u16(286, 0x01);
    // Event 6 decodes to m1 with 12 arguments. 0xFFFFFFFF and 0x80000001 arrive as positive 64-bit
    // values, while -44 keeps its sign.
    fakejni::Call m = event(6, b);
    ASSERT_EQ(m.method, "m1");
    ASSERT_EQ(m.args.size(), 12u);
    const int64_t want[] = {0xF1,         2,   3,    0x84,       0x8105, 0, 0xFFFFFFFFLL,
                            0x80000001LL, -44, i(7), 0x13131313, i(17)};
    for (size_t n = 0; n < 12; ++n) {
        if (n != 5) {
            EXPECT_EQ(m.args[n].value, want[n]) << "argument " << n + 1;
        }
    }
    // Byte 0xE9 is not valid UTF-8 and comes out as "?".
    EXPECT_EQ(f.text(m.args[5].ref), "abc?e");
}

TEST_F(RealModuleAdapterV1, ActionReportWithTypeBits) {
    // Type byte 0x04 at offset 1 decodes to i(15), matching the name table's i15 → 0x04 bit.
    guest::Bytes b(336);
    b.u8(0, 3)
        .u8(1, 0x04)
        .i32(8, 0x22222222)
        .i32(12, static_cast<uint32_t>(-3))
        .i32(16, 0x44444444)
        .i32(20, 0x7FFFFFFF)
        .text(24, "\xA0\xA1\xA2\xA3\xB0\xB1\xB2\xB3")
        .be16(32, 0x8032)
        .be16(34, 0x0034)
        .u8(36, 4)
        .u8(37, 0xFF)
        .text(78, "r\x80t");
    const uint32_t entries[4][2] = {{0xFFFF, 1}, {2, 2}, {6, 6}, {9, 9}};
    // Four entries of a u16 id and a type byte. Types 1, 2 and 6 map to i(1), i(2) and i(5); type
    // 9 passes through unchanged, and id 0xFFFF stays 65535.
    for (size_t k = 0; k < 4; ++k) b.u16(38 + 4 * k, entries[k][0]).u8(40 + 4 * k, entries[k][1]);
    fakejni::Call m = event(7, b);
    ASSERT_EQ(m.method, "m21");
    ASSERT_EQ(m.args.size(), 19u);
    const int64_t want[] = {i(15), 0x22222222, -3,   0x44444444, 0x7FFFFFFF, 0,    0xA0,   0xA1,
                            0xA2,  0xA3,       0xB0, 0xB1,       0xB2,       0xB3, 0x8032, 0x0034};
    for (size_t n = 0; n < 16; ++n) {
        if (n != 5) {
            EXPECT_EQ(m.args[n].value, want[n]) << "argument " << n + 1;
        }
    }
    EXPECT_EQ(f.text(m.args[5].ref), "r?t");
    EXPECT_EQ(f.int_values(m.args[16].ref), (std::vector<jint>{0xFFFF, 2, 6, 9}));
    EXPECT_EQ(f.int_values(m.args[17].ref), (std::vector<jint>{i(1), i(2), i(5), 9}));
    // The count byte at offset 36 (4) is the last argument.
    EXPECT_EQ(m.args[18].value, 4);
}

// Dispatch shared with version 2.5: type 2 gives m15 with text, 9999 gives m18 with an int, and a
// one-byte type-7 event gives m3 rather than m21.
TEST_F(RealModuleAdapterV1, SharedDispatch) {
    fakejni::Call m = event(2, guest::Bytes(10).text(0, "hello"));
    ASSERT_EQ(m.method, "m15");
    EXPECT_EQ(f.text(m.args[0].ref), "hello");
    m = event(9999, guest::Bytes(4).i32(0, 7));
    ASSERT_EQ(m.method, "m18");
    EXPECT_EQ(m.args[0].value, 7);
    EXPECT_EQ(event(7, guest::Bytes(1).u8(0, 6)).method, "m3");
    EXPECT_EQ(event(11, guest::Bytes(4).i32(0, 0x04030201)).method, "") << "type 11 gives nothing";
}

}  // namespace
