// The natives of libkbridge.1 that differ from version 2.5, over the JNI
// environment double and the channel double: the lookup order of n1 with the
// type constants, and n6, whose strings come last and whose present string
// that cannot be obtained fails the request; everything obtained is released
// on every path.
#include "adapter_bindings.h"
#include "adapter_exports.h"
#include "fake_channel.h"
#include "fake_jni.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using fakejni::Env;

// Here i12 to i17 come right after i5. There are 31 names, and the constants again start at index
// 14.
const std::vector<std::string> kLookupOrder = {
    "m1",  "m2",  "m3",  "m4", "m19", "m5",  "m13", "m14", "m17", "m15", "m18",
    "m20", "m21", "m16", "i1", "i2",  "i3",  "i4",  "i5",  "i12", "i13", "i14",
    "i15", "i16", "i17", "i9", "i10", "i11", "i6",  "i7",  "i8"};

void fill_statics(Env& f) {
    // Only i1 to i17 get values, 1000 + k each.
    for (int i = 1; i <= 17; ++i) f.statics["i" + std::to_string(i)] = 1000 + i;
}

// The same fixture as for version 2.5, except that TearDown does not check element references.
class NativesV1 : public ::testing::Test {
   protected:
    void SetUp() override {
        fakechannel::reset();
        adapter_bindings = AdapterBindings{};
        fill_statics(f);
        KB_NATIVE(n1)(e(), f.cls());
        ASSERT_FALSE(f.exception_pending);
        f.lookups.clear();
    }
    void TearDown() override {
        EXPECT_TRUE(f.held.empty()) << f.held.size() << " buffers never released";
        EXPECT_EQ(0, f.releases_without_abort);
    }
    JNIEnv* e() { return f.env(); }
    Env f;
};

TEST_F(NativesV1, BindingReadsTheTypeConstantsAndStopsAtTheFirstMissingName) {
    // No i18 or i19 is looked up; a missing i12 to i17 stops n1 like any other.
    for (size_t stop = 0; stop < kLookupOrder.size(); ++stop) {
        SCOPED_TRACE(kLookupOrder[stop]);
        Env g;
        fill_statics(g);
        g.missing = {kLookupOrder[stop]};
        adapter_bindings = AdapterBindings{};
        KB_NATIVE(n1)(g.env(), g.cls());
        EXPECT_TRUE(g.exception_pending);
        std::vector<std::string> want(kLookupOrder.begin(), kLookupOrder.begin() + stop + 1);
        EXPECT_EQ(want, g.lookups);
        const AdapterBindings& b = adapter_bindings;
        const jint constants[] = {b.i1,  b.i2,  b.i3, b.i4,  b.i5,  b.i12, b.i13, b.i14, b.i15,
                                  b.i16, b.i17, b.i9, b.i10, b.i11, b.i6,  b.i7,  b.i8};
        for (size_t k = 14; k < kLookupOrder.size(); ++k) {
            // constants[] follows the order from index 14, so constants[k - 14] belongs to
            // kLookupOrder[k]. With stop 20 (i13), for example, i1 to i5 and i12 are bound and i13
            // onward hold 0.
            jint want_value = k >= stop ? 0 : g.statics[kLookupOrder[k]];
            EXPECT_EQ(want_value, constants[k - 14]) << kLookupOrder[k];
        }
    }
}

struct ActionArgs {
    // p26 and p30 keep their slot numbers. The type array replaces 2.5's bits and attributes,
    // which moves the later arrays one slot earlier.
    jstring p26 = nullptr, p30 = nullptr;
    jint count = 2;
    jintArray types, actions, value_o, value_q;
};

// Slots 7 to 13 are 1 as in 2.5, and the remaining slots carry their own numbers.
jboolean send_action(JNIEnv* env, const ActionArgs& a) {
    return KB_NATIVE(n6)(env, nullptr, 1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1, 1, 14, 15, 16, 17, 18,
                         19, 20, 21, 22, 23, 24, 25, a.p26, 27, a.count, a.types, a.p30, a.actions,
                         a.value_o, 33, a.value_q, 35);
}

ActionArgs good_action(Env& f) {
    // 1099 is bound to no constant.
    ActionArgs a;
    a.p26 = f.str("twenty-six");
    a.p30 = f.str("thirty");
    a.types = f.ints({1013, 1099});
    a.actions = f.ints({1001, 1002});
    a.value_o = f.ints({3, 4});
    a.value_q = f.ints({5, 6});
    return a;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v;
    memcpy(&v, b.data() + off, 4);
    return v;
}

TEST_F(NativesV1, ActionRecordCarriesTheHeldStringsWhileItIsSent) {
    ActionArgs a = good_action(f);
    bool checked = false;
    // Version 1 places the lengths at 36 and 38 and the addresses at 40 and 44, three bytes before
    // 2.5's offsets. The record is 106 bytes.
    fakechannel::on_send = [&](const fakechannel::Sent& s) {
        int found = 0;
        for (const void* p : f.held) {
            auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
            const char* text = static_cast<const char*>(p);
            if (low == u32_at(s.bytes, 40) && strcmp(text, "twenty-six") == 0)
                ++found;
            if (low == u32_at(s.bytes, 44) && strcmp(text, "thirty") == 0)
                ++found;
        }
        EXPECT_EQ(2, found);
        EXPECT_EQ(10, s.bytes[36]);
        EXPECT_EQ(6, s.bytes[38]);
        EXPECT_EQ(0x01, s.bytes[13]);  // i13 gives 0x01, the unknown type 0
        checked = true;
    };
    EXPECT_TRUE(send_action(e(), a));
    EXPECT_TRUE(checked);
    ASSERT_EQ(1u, fakechannel::sent.size());
    EXPECT_EQ(106u, fakechannel::sent[0].bytes.size());
}

TEST_F(NativesV1, ActionRequestFailuresReleaseEverything) {
    struct Case {
        const char* what;
        void (*spoil)(Env&, ActionArgs&);
    };
    // Unlike 2.5, a present string that cannot be obtained fails the whole request.
    const Case cases[] = {
        {"action value without kernel code",
         [](Env& f, ActionArgs& a) {
             a.actions = f.ints({1001, 77});
         }},
        {"types cannot be obtained",
         [](Env& f, ActionArgs& a) {
             a.types = f.ints({1, 2}, true);
         }},
        {"values Q cannot be obtained",
         [](Env& f, ActionArgs& a) {
             a.value_q = f.ints({1, 2}, true);
         }},
        {"values O shorter than the count", [](Env& f, ActionArgs& a) { a.value_o = f.ints({1}); }},
        {"P26 present but not obtained",
         [](Env& f, ActionArgs& a) { a.p26 = f.str("lost", true); }},
        {"P30 present but not obtained",
         [](Env& f, ActionArgs& a) { a.p30 = f.str("lost", true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionArgs a = good_action(f);
        c.spoil(f, a);
        // Every spoiled request must fail, send nothing and leave nothing held.
        EXPECT_FALSE(send_action(e(), a));
        EXPECT_TRUE(fakechannel::sent.empty());
        EXPECT_TRUE(f.held.empty());
    }
}

// Empty and null strings both count as absent. Flags 0x10 and 0x40 stay clear, and the words at
// 36, 40 and 44 are 0, so the lengths are 0 as well.
TEST_F(NativesV1, EmptyAndNullStringsAreAbsentAndNeverObtained) {
    ActionArgs a = good_action(f);
    a.p26 = f.str("", true);  // empty: absent, so its failure to obtain never shows
    a.p30 = nullptr;
    EXPECT_TRUE(send_action(e(), a));
    ASSERT_EQ(1u, fakechannel::sent.size());
    const auto& b = fakechannel::sent[0].bytes;
    EXPECT_EQ(0, b[10] & (0x10 | 0x40));
    EXPECT_EQ(0u, u32_at(b, 36));
    EXPECT_EQ(0u, u32_at(b, 40));
    EXPECT_EQ(0u, u32_at(b, 44));
}

}  // namespace
