// changeRGBformat over buffers whose length is not always a whole number of
// pixels: bytes 0 and 2 of each group exchange, and nothing at or past the
// length is read or written.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pixdump.h"

namespace {

struct Case {
    unsigned int length;
    std::array<unsigned char, 10> after;  // the buffer 1, 2, ..., 10 afterwards
};

TEST(ChangeRgbFormat, ExchangesBytesZeroAndTwoWithinLength) {
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3, {3, 2, 1, 4, 5, 6, 7, 8, 9, 10}},  // a last group of 3 still has its byte 2
        {4, {3, 2, 1, 4, 5, 6, 7, 8, 9, 10}},
        {6, {3, 2, 1, 4, 5, 6, 7, 8, 9, 10}},  // 5 and 6 have no byte 2 inside: left alone
        {7, {3, 2, 1, 4, 7, 6, 5, 8, 9, 10}},
        {8, {3, 2, 1, 4, 7, 6, 5, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        // Exactly length bytes on the heap, so a write past them is caught
        // by the sanitizer build; the comparison catches it elsewhere.
        std::array<unsigned char, 10> whole = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        std::vector<unsigned char> exact(whole.begin(), whole.begin() + c.length);
        changeRGBformat(exact.data(), c.length);
        std::copy(exact.begin(), exact.end(), whole.begin());
        EXPECT_EQ(whole, c.after) << "length " << c.length;

        std::array<unsigned char, 10> in_place = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        changeRGBformat(in_place.data(), c.length);
        EXPECT_EQ(in_place, c.after) << "length " << c.length << ", bytes past it present";
    }
}

}  // namespace
