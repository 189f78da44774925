// The utilities' texts and the binder's parcels, whose contents live in fixed
// arrays of the objects, and the reference-counted objects' life.
#include <binder/Parcel.h>
#include <gtest/gtest.h>
#include <utils/RefBase.h>
#include <utils/String16.h>

#include <string>

namespace {

using android::Parcel;
using android::String16;

std::string utf8_of(const String16& text) {
    char out[String16::MAX_LENGTH + 1];
    size_t n = text.utf8(out, sizeof(out));
    EXPECT_EQ(n, std::char_traits<char>::length(out));
    return out;
}

struct TextCase {
    const char* name;
    std::string utf8;
    std::string kept;
};

const std::string at_limit(String16::MAX_LENGTH, 'a');

const TextCase text_cases[] = {
    {"empty", "", ""},
    {"ascii", "android.app.IActivityManager", "android.app.IActivityManager"},
    {"at_the_limit", at_limit, at_limit},
    {"one_past_the_limit_is_cut", at_limit + "b", at_limit},
    {"far_past_the_limit_is_cut", at_limit + std::string(300, 'c'), at_limit},
};

TEST(String16Test, HoldsTextsUpToItsLimitAndCutsLongerOnes) {
    for (const TextCase& c : text_cases) {
        String16 text(c.utf8.c_str());
        EXPECT_EQ(text.size(), c.kept.size()) << c.name;
        EXPECT_EQ(text.string()[text.size()], u'\0') << c.name;
        EXPECT_EQ(utf8_of(text), c.kept) << c.name;
        EXPECT_TRUE(text == String16(c.kept.c_str())) << c.name;
    }
    EXPECT_EQ(String16(nullptr).size(), 0U);
}

TEST(String16Test, EqualOnlyWithTheSameCharactersAndLength) {
    EXPECT_TRUE(String16("activity") == String16("activity"));
    EXPECT_FALSE(String16("activity") == String16("activitY"));
    EXPECT_FALSE(String16("activity") == String16("activit"));
    EXPECT_FALSE(String16("activit") == String16("activity"));
    EXPECT_FALSE(String16("") == String16("a"));
}

TEST(String16Test, Utf8IsCutToTheBufferWithItsZero) {
    const char16_t wide[] = {u'o', 0x00e9, u'k'};
    String16 text(wide, 3);
    char out[8];
    EXPECT_EQ(text.utf8(out, sizeof(out)), 3U);
    EXPECT_STREQ(out, "o?k");
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(text.utf8(small, sizeof(small)), 2U);
    EXPECT_STREQ(small, "o?");
    char none[1] = {'x'};
    EXPECT_EQ(text.utf8(none, sizeof(none)), 0U);
    EXPECT_EQ(none[0], 0);
}

TEST(ParcelTest, ReadsBackInTheOrderWritten) {
    Parcel parcel;
    ASSERT_EQ(parcel.writeInterfaceToken(String16("android.app.IActivityManager")),
              android::NO_ERROR);
    ASSERT_EQ(parcel.writeInt32(-7), android::NO_ERROR);
    ASSERT_EQ(parcel.writeString16(String16("Owner")), android::NO_ERROR);
    ASSERT_EQ(parcel.writeString16(String16("")), android::NO_ERROR);
    ASSERT_EQ(parcel.writeInt32(145), android::NO_ERROR);
    EXPECT_EQ(parcel.dataSize(), 6U);

    for (int pass = 0; pass < 2; ++pass) {
        parcel.setDataPosition(0);
        EXPECT_TRUE(parcel.enforceInterface(String16("android.app.IActivityManager")));
        EXPECT_EQ(parcel.readInt32(), -7);
        EXPECT_EQ(utf8_of(parcel.readString16()), "Owner");
        EXPECT_EQ(parcel.readString16().size(), 0U);
        EXPECT_EQ(parcel.readInt32(), 145);
        int32_t value = 99;
        EXPECT_EQ(parcel.readInt32(&value), android::BAD_VALUE) << "past the end";
        EXPECT_EQ(value, 99);
    }
    parcel.setDataPosition(0);
    EXPECT_FALSE(parcel.enforceInterface(String16("android.app.IOther")));
}

TEST(ParcelTest, AnItemOfTheOtherKindIsRefusedAndNotPassed) {
    Parcel parcel;
    parcel.writeString16(String16("text"));
    parcel.writeInt32(5);
    int32_t value = 0;
    EXPECT_EQ(parcel.readInt32(&value), android::BAD_VALUE);
    EXPECT_EQ(utf8_of(parcel.readString16()), "text");
    EXPECT_EQ(parcel.readString16().size(), 0U);
    EXPECT_EQ(parcel.readInt32(), 5);
}

TEST(ParcelTest, AWriteBeyondItsArraysFailsAndKeepsWhatItHolds) {
    Parcel items;
    for (size_t i = 0; i < Parcel::MAX_ITEMS; ++i)
        ASSERT_EQ(items.writeInt32(static_cast<int32_t>(i)), android::NO_ERROR) << i;
    EXPECT_EQ(items.writeInt32(-1), android::NO_MEMORY);
    EXPECT_EQ(items.writeString16(String16("x")), android::NO_MEMORY);
    EXPECT_EQ(items.dataSize(), Parcel::MAX_ITEMS);
    items.setDataPosition(Parcel::MAX_ITEMS - 1);
    EXPECT_EQ(items.readInt32(), static_cast<int32_t>(Parcel::MAX_ITEMS - 1));

    // Texts share one array: two of the longest fill it but for a few
    // characters, so a third does not fit while a short one still does.
    static_assert(Parcel::MAX_TEXT >= 2 * String16::MAX_LENGTH &&
                  Parcel::MAX_TEXT < 3 * String16::MAX_LENGTH);
    const String16 longest(at_limit.c_str());
    const size_t rest = Parcel::MAX_TEXT - 2 * String16::MAX_LENGTH;
    const String16 fits(std::string(rest, 'r').c_str());
    const String16 one_more(std::string(rest + 1, 'm').c_str());
    Parcel texts;
    ASSERT_EQ(texts.writeString16(longest), android::NO_ERROR);
    ASSERT_EQ(texts.writeString16(longest), android::NO_ERROR);
    EXPECT_EQ(texts.writeString16(one_more), android::NO_MEMORY);
    EXPECT_EQ(texts.writeString16(fits), android::NO_ERROR);
    EXPECT_EQ(texts.writeString16(String16("z")), android::NO_MEMORY);
    EXPECT_EQ(texts.writeInterfaceToken(String16("z")), android::NO_MEMORY);
    EXPECT_EQ(texts.dataSize(), 3U) << "a token is written whole or not at all";
    EXPECT_EQ(texts.writeInterfaceToken(String16("")), android::NO_ERROR);
    EXPECT_TRUE(texts.readString16() == longest);
    EXPECT_TRUE(texts.readString16() == longest);
    EXPECT_TRUE(texts.readString16() == fits);
}

class Counted : public android::RefBase {
   public:
    explicit Counted(int* ends) : ends_(ends) {}
    ~Counted() override { ++*ends_; }

   private:
    int* ends_;
};

TEST(RefBaseTest, TheLastStrongReferenceDeletesTheObjectOnce) {
    int ends = 0;
    {
        android::sp<Counted> first(new Counted(&ends));
        ASSERT_NE(first.get(), nullptr);
        {
            android::sp<Counted> second = first;
            android::sp<android::RefBase> base = second;
            EXPECT_EQ(first->getStrongCount(), 3);
            second.clear();
            EXPECT_EQ(first->getStrongCount(), 2);
        }
        EXPECT_EQ(first->getStrongCount(), 1);
        EXPECT_EQ(ends, 0);
    }
    EXPECT_EQ(ends, 1);
}

}  // namespace
