// The screen image file that the graphics stand-in shows as the built-in
// display (a host format of our own, little-endian):
//
//   offset 0   4 bytes  magic "TSCR"
//   offset 4   4 bytes  width in pixels
//   offset 8   4 bytes  height in pixels
//   offset 12  4 bytes  stride: pixels per row in memory, at least width
//   offset 16  4 bytes  pixel format (PIXEL_FORMAT_RGBA_8888)
//   offset 20           height rows of stride x 4 bytes; the pixels past
//                       width in each row are not on the screen
//
// A file with another magic or format, a zero width or height, a stride
// below the width, or fewer pixel bytes than the header announces makes the
// update fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace android {

struct ScreenImageHeader {
    char magic[4];
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    int32_t format;
};
static_assert(sizeof(ScreenImageHeader) == 20);
static_assert(offsetof(ScreenImageHeader, width) == 4);
static_assert(offsetof(ScreenImageHeader, height) == 8);
static_assert(offsetof(ScreenImageHeader, stride) == 12);
static_assert(offsetof(ScreenImageHeader, format) == 16);

constexpr char SCREEN_IMAGE_MAGIC[4] = {'T', 'S', 'C', 'R'};
constexpr const char* SCREEN_IMAGE_ENV = "TRAMIX_SCREEN_IMAGE";

}  // namespace android
