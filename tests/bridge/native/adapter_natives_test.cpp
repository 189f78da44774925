// The adapter's natives over a JNI environment double and a channel double:
// what the JVM tests cannot show. The lookup order of n1, every obtained
// string and array released (with JNI_ABORT) on every path, the address
// fields and the strings still held while the record is sent, failures to
// obtain, and decoding that stays inside the payload whatever it holds.
#include "adapter_bindings.h"
#include "adapter_exports.h"
#include "event_decoder.h"
#include "fake_channel.h"
#include "fake_jni.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using fakejni::Env;

// The order in which n1 is expected to look names up: fourteen method names, then the constants,
// which start at index 14 as the checks below assume.
const std::vector<std::string> kLookupOrder = {
    "m1", "m2", "m3", "m4", "m19", "m5", "m13", "m14", "m17", "m15", "m18", "m20", "m21", "m16",
    "i1", "i2", "i3", "i4", "i5",  "i9", "i10", "i11", "i6",  "i7",  "i8",  "i18", "i19"};

// Every test starts with a reset channel double, empty bindings and one successful n1 run, so the
// natives under test have all names bound. The lookups of that run are cleared afterwards.
class Natives : public ::testing::Test {
   protected:
    void SetUp() override {
        fakechannel::reset();
        adapter_bindings = AdapterBindings{};
        // Constant i<k> reads as 1000 + k (i7 as 1007, for example), so each bound value shows
        // which name it came from.
        for (int i = 1; i <= 19; ++i) f.statics["i" + std::to_string(i)] = 1000 + i;
        KB_NATIVE(n1)(e(), f.cls());
        ASSERT_FALSE(f.exception_pending);
        f.lookups.clear();
    }
    // Checked after every test: nothing obtained is still held, every release passed JNI_ABORT,
    // and no element reference is left.
    void TearDown() override {
        EXPECT_TRUE(f.held.empty()) << f.held.size() << " buffers never released";
        EXPECT_EQ(0, f.releases_without_abort);
        EXPECT_EQ(0, f.element_refs);
    }
    JNIEnv* e() { return f.env(); }
    Env f;
};

TEST_F(Natives, BindingLooksUpInOrderAndStopsAtTheFirstMissingName) {
    // Each pass makes one name missing in a fresh Env. With stop 9 (m15), for example, the test
    // expects the ten lookups m1 to m15, a pending exception, and m17 bound.
    for (size_t stop = 0; stop < kLookupOrder.size(); ++stop) {
        SCOPED_TRACE(kLookupOrder[stop]);
        Env g;
        for (int i = 1; i <= 19; ++i) g.statics["i" + std::to_string(i)] = 1000 + i;
        g.missing = {kLookupOrder[stop]};
        adapter_bindings = AdapterBindings{};
        KB_NATIVE(n1)(g.env(), g.cls());
        EXPECT_TRUE(g.exception_pending);
        std::vector<std::string> want(kLookupOrder.begin(), kLookupOrder.begin() + stop + 1);
        EXPECT_EQ(want, g.lookups);
        // Every constant from the stop on keeps its zero.
        const AdapterBindings& b = adapter_bindings;
        const jint constants[] = {b.i1,  b.i2, b.i3, b.i4, b.i5,  b.i9, b.i10,
                                  b.i11, b.i6, b.i7, b.i8, b.i18, b.i19};
        for (size_t k = 14; k < kLookupOrder.size(); ++k) {
            // constants[] follows the lookup order from index 14, so k - 14 picks the matching
            // binding. With stop 16 (i3), for example, i1 and i2 hold 1001 and 1002 and the rest
            // hold 0.
            jint want = k >= stop ? 0 : g.statics[kLookupOrder[k]];
            EXPECT_EQ(want, constants[k - 14]) << kLookupOrder[k];
        }
        // m17 sits at index 8 and m21 at index 12 of the order, so each is bound only when the
        // stop lies past it.
        EXPECT_EQ(stop > 8, b.m17 != nullptr);
        EXPECT_EQ(stop > 12, b.m21 != nullptr);
    }
}

TEST_F(Natives, ConvertKActionAndBitIndexOfMask) {
    // Codes 1 to 4 and 6 become the values bound to i1 to i5. Every other code passes through
    // unchanged.
    const unsigned codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 200, 255};
    const jint want[] = {0, 1001, 1002, 1003, 1004, 5, 1005, 7, 200, 255};
    for (size_t k = 0; k < std::size(codes); ++k) EXPECT_EQ(want[k], convertKAction(codes[k]));
    // A mask of 0 gives 255. Otherwise the highest set bit decides, so 0b1001 gives 3.
    EXPECT_EQ(255u, bitIndexOfMask(0));
    for (unsigned b = 0; b < 32; ++b) {
        EXPECT_EQ(b, bitIndexOfMask(1u << b));
        EXPECT_EQ(b, bitIndexOfMask((1u << b) | 1u));
        EXPECT_EQ(b, bitIndexOfMask(0xFFFFFFFFu >> (31 - b)));
    }
}

// ---- n6 ----

struct ActionArgs {
    // p26 and p30 are the strings in argument slots 26 and 30 of n6, counting from the first
    // argument after the class.
    jstring p26 = nullptr, p30 = nullptr;
    jint count = 2;
    jintArray bits, attrs, actions, value_o, value_q;
};

jboolean send_action(JNIEnv* env, const ActionArgs& a) {
    // Every slot not filled from a carries its own number, except slots 7 to 13, which are all 1.
    return KB_NATIVE(n6)(env, nullptr, 1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1, 1, 14, 15, 16, 17, 18,
                         19, 20, 21, 22, 23, 24, 25, a.p26, 27, a.count, a.bits, a.p30, a.attrs,
                         a.actions, a.value_o, 34, a.value_q, 36);
}

ActionArgs good_action(Env& f) {
    // Two entries, with every array as long as the count. The actions are the values bound to i1
    // and i2, and the attributes are those bound to i18 and i19.
    ActionArgs a;
    a.p26 = f.str("twenty-six");
    a.p30 = f.str("thirty");
    a.bits = f.ints({1, 2});
    a.attrs = f.ints({1018, 1019});
    a.actions = f.ints({1001, 1002});
    a.value_o = f.ints({3, 4});
    a.value_q = f.ints({5, 6});
    return a;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    // Reads four record bytes in host order; memcpy avoids an unaligned load.
    uint32_t v;
    memcpy(&v, b.data() + off, 4);
    return v;
}

TEST_F(Natives, ActionRecordCarriesTheHeldStringsWhileItIsSent) {
    ActionArgs a = good_action(f);
    bool checked = false;
    // on_send runs inside the send, before n6 can release anything, and that is the moment this
    // test inspects.
    fakechannel::on_send = [&](const fakechannel::Sent& s) {
        // While the module reads them, both strings are still obtained, and the
        // record holds the low 32 bits of their addresses and their lengths.
        int found = 0;
        for (const void* p : f.held) {
            // The record keeps only the low 32 bits of each address.
            auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
            const char* text = static_cast<const char*>(p);
            if (low == u32_at(s.bytes, 43) && strcmp(text, "twenty-six") == 0)
                ++found;
            if (low == u32_at(s.bytes, 47) && strcmp(text, "thirty") == 0)
                ++found;
        }
        EXPECT_EQ(2, found);
        // The length bytes are 10 for "twenty-six" and 6 for "thirty".
        EXPECT_EQ(10, s.bytes[39]);
        EXPECT_EQ(6, s.bytes[41]);
        checked = true;
    };
    EXPECT_TRUE(send_action(e(), a));
    EXPECT_TRUE(checked);
    ASSERT_EQ(1u, fakechannel::sent.size());
    // A two-entry action record is 121 bytes long.
    EXPECT_EQ(121u, fakechannel::sent[0].bytes.size());
}

TEST_F(Natives, ActionRequestFailuresReleaseEverything) {
    struct Case {
        const char* what;
        void (*spoil)(Env&, ActionArgs&);
    };
    // Each case spoils one part of a good request. n6 must then fail, send nothing and release
    // everything it obtained.
    const Case cases[] = {
        {"action value without kernel code",
         [](Env& f, ActionArgs& a) {
             // 77 is not a value bound to any constant, so it has no kernel code.
             a.actions = f.ints({1001, 77});
         }},
        {"bit indexes cannot be obtained",
         [](Env& f, ActionArgs& a) {
             // The second argument true makes the double refuse to hand out the array's elements.
             a.bits = f.ints({1, 2}, true);
         }},
        {"attributes cannot be obtained",
         [](Env& f, ActionArgs& a) {
             a.attrs = f.ints({1, 2}, true);
         }},
        {"actions cannot be obtained",
         [](Env& f, ActionArgs& a) {
             a.actions = f.ints({1, 2}, true);
         }},
        {"values O cannot be obtained",
         [](Env& f, ActionArgs& a) {
             a.value_o = f.ints({1, 2}, true);
         }},
        {"values Q cannot be obtained",
         [](Env& f, ActionArgs& a) {
             a.value_q = f.ints({1, 2}, true);
         }},
        {"values Q shorter than the count", [](Env& f, ActionArgs& a) { a.value_q = f.ints({1}); }},
        {"bit indexes null", [](Env&, ActionArgs& a) { a.bits = nullptr; }},
        {"five entries",
         [](Env& f, ActionArgs& a) {
             // A count of five fails even though every array has five entries, so the count itself
             // is refused.
             a.count = 5;
             a.bits = f.ints({0, 1, 2, 3, 4});
             a.attrs = f.ints({0, 0, 0, 0, 0});
             a.actions = f.ints({1001, 1002, 1003, 1004, 1005});
             a.value_o = f.ints({0, 0, 0, 0, 0});
             a.value_q = f.ints({0, 0, 0, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionArgs a = good_action(f);
        c.spoil(f, a);
        EXPECT_FALSE(send_action(e(), a));
        EXPECT_TRUE(fakechannel::sent.empty());
        EXPECT_TRUE(f.held.empty());
    }
}

// A string that cannot be obtained does not fail the request. Its flag 0x10 in byte 10 is clear
// and its address word is 0, while p30 keeps flag 0x40.
TEST_F(Natives, ActionStringsThatCannotBeObtainedAreAbsent) {
    ActionArgs a = good_action(f);
    a.p26 = f.str("lost", true);
    EXPECT_TRUE(send_action(e(), a));
    ASSERT_EQ(1u, fakechannel::sent.size());
    const auto& b = fakechannel::sent[0].bytes;
    EXPECT_EQ(0, b[10] & 0x10);
    EXPECT_EQ(0x40, b[10] & 0x40);
    EXPECT_EQ(0u, u32_at(b, 43));
}

// ---- n11, n12, n15 ----

TEST_F(Natives, NameTableFailuresReleaseEverything) {
    jobject names[3] = {f.str("a"), f.str("b", true), f.str("c")};
    // Four tables are refused: a name that cannot be obtained, a null name, values that cannot be
    // obtained, and a count of 2 over a one-name array.
    EXPECT_FALSE(KB_NATIVE(n11)(e(), nullptr, 3, f.objects({names[0], names[1], names[2]}),
                                f.ints({1, 2, 3})));
    EXPECT_FALSE(KB_NATIVE(n11)(e(), nullptr, 2, f.objects({names[0], nullptr}), f.ints({1, 2})));
    EXPECT_FALSE(KB_NATIVE(n11)(e(), nullptr, 1, f.objects({names[0]}), f.ints({1}, true)));
    EXPECT_FALSE(KB_NATIVE(n11)(e(), nullptr, 2, f.objects({names[0]}), f.ints({1, 2})));
    EXPECT_TRUE(fakechannel::sent.empty());

    // 64 names: each element reference is dropped as soon as its name is copied.
    std::vector<jobject> many;
    // The names are thirty letters each, cycling through A to Z, and the resulting record must be
    // 1412 bytes.
    for (int i = 0; i < 64; ++i) many.push_back(f.str(std::string(30, char('A' + i % 26))));
    EXPECT_TRUE(
        KB_NATIVE(n11)(e(), nullptr, 64, f.objects(many), f.ints(std::vector<jint>(64, 3))));
    ASSERT_EQ(1u, fakechannel::sent.size());
    EXPECT_EQ(1412u, fakechannel::sent[0].bytes.size());
}

TEST_F(Natives, TextAndValueListFailures) {
    // n12 fails on a text that cannot be obtained or is null. n15 fails on values that cannot be
    // obtained, on fewer values than the count, and on a count of 33 even when 40 values are
    // given.
    EXPECT_FALSE(KB_NATIVE(n12)(e(), nullptr, 1, 2, f.str("x", true)));
    EXPECT_FALSE(KB_NATIVE(n12)(e(), nullptr, 1, 2, nullptr));
    EXPECT_FALSE(KB_NATIVE(n15)(e(), nullptr, 2, f.ints({1, 2}, true)));
    EXPECT_FALSE(KB_NATIVE(n15)(e(), nullptr, 3, f.ints({1, 2})));
    EXPECT_FALSE(KB_NATIVE(n15)(e(), nullptr, 33, f.ints(std::vector<jint>(40, 1))));
    EXPECT_TRUE(fakechannel::sent.empty());
    // A count of 32 is accepted where 33 was refused above.
    EXPECT_TRUE(KB_NATIVE(n15)(e(), nullptr, 32, f.ints(std::vector<jint>(32, 1))));
    EXPECT_TRUE(KB_NATIVE(n12)(e(), nullptr, 1, 2, f.str(std::string(1000, 'z'))));
    ASSERT_EQ(2u, fakechannel::sent.size());
    // sent[1] is the n12 record. Its zero at byte 259 shows that the 1000-byte text was cut rather
    // than rejected.
    EXPECT_EQ(0, fakechannel::sent[1].bytes[259]);
}

// ---- n9 ----

fakejni::Call receive_one(Env& f, int type, std::vector<uint8_t> payload) {
    // Queues one message, runs n9 once and expects exactly one Java call. An empty Call is
    // returned when no call was made, so the caller never indexes an empty vector.
    fakechannel::inbox.push_back({type, std::move(payload)});
    f.calls.clear();
    KB_NATIVE(n9)(f.env(), f.self());
    EXPECT_EQ(1u, f.calls.size());
    return f.calls.empty() ? fakejni::Call{} : f.calls[0];
}

TEST_F(Natives, DecodingStaysInsideAPayloadWithoutTerminators) {
    // Exactly 336 bytes, no zero anywhere: every text stops at its field's end.
    std::vector<uint8_t> full(336, 'A');
    // Type 2 passes the whole payload as its text.
    fakejni::Call c = receive_one(f, 2, full);
    EXPECT_EQ(336u, f.text(c.args[0].ref).size());

    // Type 6 calls m1 with a text capped at 256 bytes, and type 10's text has the same cap.
    c = receive_one(f, 6, full);
    EXPECT_EQ("m1", c.method);
    EXPECT_EQ(256u, f.text(c.args[7].ref).size());

    c = receive_one(f, 10, full);
    EXPECT_EQ(256u, f.text(c.args[2].ref).size());

    std::vector<uint8_t> report = full;
    report[0] = 1;     // action report
    report[36] = 255;  // count far above the ten slots
    // Subtype 1 calls m21. The count 255 is capped at the ten slots, two-byte fields read as
    // 0x4141 and one-byte fields read as 0x41.
    c = receive_one(f, 7, report);
    EXPECT_EQ("m21", c.method);
    EXPECT_EQ(258u, f.text(c.args[5].ref).size());
    EXPECT_EQ(10u, f.int_values(c.args[17].ref).size());
    EXPECT_EQ(std::vector<jint>(10, 0x4141), f.int_values(c.args[17].ref));
    EXPECT_EQ(std::vector<jint>(10, 0x41), f.int_values(c.args[18].ref));
    EXPECT_EQ(10, c.args[19].value);

    std::vector<uint8_t> eleven = full;
    eleven[0] = 11;
    c = receive_one(f, 7, eleven);
    EXPECT_EQ("m16", c.method);
    // Subtype 11 calls m16 with the rest of the payload after an 8-byte head: 336 - 8 = 328 bytes.
    EXPECT_EQ(328u, f.text(c.args[0].ref).size());
}

std::vector<uint8_t> bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Texts run to the end of the message, however long a plain message is, and
// reach the VM as modified UTF-8 with '?' for each byte that begins no
// well-formed sequence.
TEST_F(Natives, EventTextsAreWholeAndModifiedUtf8) {
    // One message per case: its type, the bytes before the text, the text, the string expected in
    // the VM, and which call argument carries it.
    struct Case {
        const char* name;
        int type;
        std::string head;  // record bytes before the text
        std::string text;
        std::string want;
        size_t arg;
    } cases[] = {
        {"long plain text", 2, "", std::string(2000, 'B'), std::string(2000, 'B'), 0},
        {"longest plain text", 2, "", std::string(2040, 'C'), std::string(2040, 'C'), 0},
        {"long subtype 11 text", 7, std::string("\x0b", 1) + std::string(7, '\0'),
         std::string(1500, 'D'), std::string(1500, 'D'), 0},
        {"latin-1 byte", 2, "", "caf\xE9!", "caf?!", 0},
        {"well-formed two and three bytes", 2, "", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC",
         0},
        {"four bytes become a surrogate pair", 2, "",
         "a\xF0\x9F\x98\x80"
         "b",
         "a\xED\xA0\xBD\xED\xB8\x80"
         "b",
         0},
        {"encoded NUL and a surrogate half kept", 2, "",
         "a\xC0\x80"
         "b\xED\xA0\x80",
         "a\xC0\x80"
         "b\xED\xA0\x80",
         0},
        {"cut sequence at the end", 2, "", "x\xE2\x82", "x??", 0},
        {"stray continuation and overlong", 2, "", "\x80\xC0\xAF\xF8", "????", 0},
        {"event 10 text", 10, std::string(4, '\0'), "\xFFok", "?ok", 2},
    };
    for (const auto& c : cases) {
        // head and text are joined into one payload, with no terminator after the text.
        std::vector<uint8_t> payload = bytes_of(c.head + c.text);
        fakejni::Call call = receive_one(f, c.type, payload);
        ASSERT_GT(call.args.size(), c.arg) << c.name;
        EXPECT_EQ(c.want, f.text(call.args[c.arg].ref)) << c.name;
    }
}

// A record shorter than its layout reads zeros past the message's end.
TEST_F(Natives, ShortRecordReadsZerosPastItsEnd) {
    // Type 9999 goes to m18. The bytes 7 and 1, padded with zeros, read as 7 + 1 * 256 = 0x107.
    fakejni::Call c = receive_one(f, 9999, {7, 1});
    EXPECT_EQ("m18", c.method);
    EXPECT_EQ(0x107, c.args[0].value);
    c = receive_one(f, 6, {});
    EXPECT_EQ("m1", c.method);
    EXPECT_EQ(nullptr, c.args[7].ref) << "an empty text";
}

TEST_F(Natives, EventsWithoutPayload) {
    // The false marks a message without payload.
    fakechannel::inbox.push_back({9, {}, false});
    fakejni::Call c = receive_one(f, 9999, {7, 0, 0, 0});
    // the queued decrypt failure came first
    EXPECT_EQ("m14", c.method);
    // 1009 is the value bound to i9.
    EXPECT_EQ(1009, c.args[0].value);
    // ENOBUFS handled inside the channel: type 0, out untouched, nothing built
    fakechannel::inbox.clear();
    fakechannel::inbox.push_back({0, {}, false});
    f.calls.clear();
    EXPECT_EQ(nullptr, KB_NATIVE(n9)(e(), f.self()));
    EXPECT_TRUE(f.calls.empty());
    // not ready: nothing received
    fakechannel::ready = false;
    fakechannel::inbox.push_back({9999, {1, 0, 0, 0}});
    EXPECT_EQ(nullptr, KB_NATIVE(n9)(e(), f.self()));
    // The queued message stays unread while the channel is not ready.
    EXPECT_EQ(1u, fakechannel::inbox.size());
}

}  // namespace
