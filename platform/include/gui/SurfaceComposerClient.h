// The graphics library's display access, as the screen capture library uses
// it (host stand-in, libgui.so): the built-in display's handle and a
// screenshot of it.
//
// On the host the display shows a screen image file, named by the
// environment variable TRAMIX_SCREEN_IMAGE and read afresh by every update
// (layout in screen_image.h). The built-in display exists while that file
// exists; an update fails when the file is not a valid screen image.
#pragma once

#include <binder/IBinder.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <cstddef>
#include <cstdint>

namespace android {

using PixelFormat = int32_t;

enum : PixelFormat {
    PIXEL_FORMAT_RGBA_8888 = 1,  // 4 bytes a pixel: red, green, blue, alpha
};

class SurfaceComposerClient : public RefBase {
   public:
    SurfaceComposerClient();
    ~SurfaceComposerClient() override;

    // The handle of built-in display id (0 is the main display); null when
    // there is no such display.
    static sp<IBinder> getBuiltInDisplay(int32_t id);
};

// One screenshot of a display, held until the next update, release or the
// client's end.
class ScreenshotClient {
   public:
    ScreenshotClient();
    ~ScreenshotClient();
    ScreenshotClient(const ScreenshotClient&) = delete;
    ScreenshotClient& operator=(const ScreenshotClient&) = delete;

    // Takes a screenshot of display: NO_ERROR, or a negative status with no
    // screenshot held.
    status_t update(const sp<IBinder>& display);
    void release();

    // The screenshot: height rows of stride pixels each, of which the first
    // width are on the screen; size is stride x height x bytes per pixel.
    const void* getPixels() const;
    uint32_t getWidth() const;
    uint32_t getHeight() const;
    uint32_t getStride() const;
    PixelFormat getFormat() const;
    size_t getSize() const;

   private:
    void* map_ = nullptr;
    size_t map_size_ = 0;
    const void* pixels_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t stride_ = 0;
    PixelFormat format_ = 0;
    size_t size_ = 0;
};

}  // namespace android
