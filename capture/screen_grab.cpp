// The screenshot of the built-in display and its crop into a BMP-ordered
// image.
#include <gui/SurfaceComposerClient.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "capture_log.h"
#include "pixdump.h"

using android::IBinder;
using android::ScreenshotClient;
using android::sp;
using android::SurfaceComposerClient;

namespace {

constexpr uint64_t BYTES_PER_PIXEL = 4;

}  // namespace

PIXDUMP_EXPORT void changeRGBformat(unsigned char* buf, unsigned int length) {
    // A trailing group shorter than 3 bytes has no byte 2 inside the buffer:
    // it is left as it is rather than exchanged with a byte past the end.
    for (unsigned int i = 0; length >= 3 && i <= length - 3; i += 4) {
        unsigned char red = buf[i];
        buf[i] = buf[i + 2];
        buf[i + 2] = red;
    }
}

PIXDUMP_EXPORT unsigned char* get_display_for_quarn(unsigned int* size, unsigned short upper_x,
                                                    unsigned short upper_y, unsigned short lower_x,
                                                    unsigned short lower_y) {
    CAPTURE_LOG("get_display_for_quarn() called!!!");
    *size = 0;

    ScreenshotClient screenshot;
    sp<IBinder> display = SurfaceComposerClient::getBuiltInDisplay(0);
    if (display == nullptr || screenshot.update(display) != android::NO_ERROR) {
        CAPTURE_LOG("Update failed");
        return nullptr;
    }
    const auto* pixels = static_cast<const unsigned char*>(screenshot.getPixels());
    uint32_t width = screenshot.getWidth();
    uint32_t stride = screenshot.getStride();
    uint32_t height = screenshot.getHeight();
    size_t shot_size = screenshot.getSize();

    if (upper_x > lower_x || upper_y > lower_y || lower_x >= width || lower_y >= height)
        return nullptr;
    // The rectangle's last pixel must lie inside the screenshot, whatever
    // stride it reports.
    uint64_t end = (uint64_t{lower_y} * stride + lower_x + 1) * BYTES_PER_PIXEL;
    if (!pixels || stride < width || end > shot_size)
        return nullptr;

    uint64_t w = lower_x - upper_x + 1;
    uint64_t h = lower_y - upper_y + 1;
    uint64_t crop = w * h * BYTES_PER_PIXEL;
    // Computed in 64 bits: a crop whose size does not fit the BMP's 32-bit
    // size fields is refused, never wrapped into a short buffer.
    if (crop > pixdump::MAX_IMAGE_SIZE) {
        CAPTURE_LOG("Rectangle of %u x %u pixels too large for a bitmap", static_cast<unsigned>(w),
                    static_cast<unsigned>(h));
        return nullptr;
    }
    *size = static_cast<unsigned int>(crop);
    auto* image = static_cast<unsigned char*>(malloc(crop));
    if (!image)
        return nullptr;

    CAPTURE_LOG("width= %d, height = %d, strides = %d", static_cast<int>(width),
                static_cast<int>(height), static_cast<int>(stride));
    CAPTURE_LOG("size= %d, fbsize = %d", static_cast<int>(shot_size), static_cast<int>(crop));

    // Row by row, each converted to BMP byte order as it lands (a row is a
    // whole number of pixels, so this is the whole buffer's conversion).
    size_t row_bytes = w * BYTES_PER_PIXEL;
    for (uint64_t i = 0; i < h; ++i) {
        size_t from = ((upper_y + i) * stride + upper_x) * BYTES_PER_PIXEL;
        memcpy(image + i * row_bytes, pixels + from, row_bytes);
        changeRGBformat(image + i * row_bytes, static_cast<unsigned int>(row_bytes));
    }
    return image;
}
