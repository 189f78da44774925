// Host stand-in of the graphics library's display access: the built-in
// display shows the screen image file named by TRAMIX_SCREEN_IMAGE, mapped
// read-only by every update.
#include <gui/SurfaceComposerClient.h>
#include <gui/screen_image.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace android {

namespace {

// Every RGBA_8888 pixel takes four bytes, and update sizes the mapping with this value.
constexpr uint32_t BYTES_PER_PIXEL = 4;

// The handle of the built-in display; it takes no transactions here.
class BuiltInDisplay : public IBinder {
   public:
    // Every transaction is refused. The handle only gives update a non-null display to check.
    status_t transact(uint32_t /*code*/, const Parcel& /*data*/, Parcel* /*reply*/,
                      uint32_t /*flags*/) override {
        return UNKNOWN_TRANSACTION;
    }
};

const char* screen_image_path() {
    const char* path = getenv(SCREEN_IMAGE_ENV);
    // An empty variable counts as unset, so neither getBuiltInDisplay nor update sees an image.
    return path && *path ? path : nullptr;
}

}  // namespace

SurfaceComposerClient::SurfaceComposerClient() = default;
SurfaceComposerClient::~SurfaceComposerClient() = default;

sp<IBinder> SurfaceComposerClient::getBuiltInDisplay(int32_t id) {
    const char* path = screen_image_path();
    struct stat st;
    // Only display 0 is served, and only while the image file exists. The file's contents are
    // checked by update, not here.
    if (id != 0 || !path || stat(path, &st) != 0)
        return nullptr;
    return sp<IBinder>(new BuiltInDisplay());
}

ScreenshotClient::ScreenshotClient() = default;

ScreenshotClient::~ScreenshotClient() {
    release();
}

// Unmaps any earlier image and zeroes every field, so after a failed update the getters return
// null and zeros.
void ScreenshotClient::release() {
    if (map_)
        munmap(map_, map_size_);
    map_ = nullptr;
    map_size_ = 0;
    pixels_ = nullptr;
    width_ = height_ = stride_ = 0;
    format_ = 0;
    size_ = 0;
}

status_t ScreenshotClient::update(const sp<IBinder>& display) {
    // Releasing first means that a failure below never leaves the previous image in place.
    release();
    const char* path = screen_image_path();
    if (display == nullptr || !path)
        return BAD_VALUE;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NAME_NOT_FOUND;
    ScreenImageHeader h;
    struct stat st;
    // The && chain stops at the first failed check, so fstat runs only after a whole header was
    // read.
    bool valid = read(fd, &h, sizeof(h)) == static_cast<ssize_t>(sizeof(h)) &&
                 fstat(fd, &st) == 0 && memcmp(h.magic, SCREEN_IMAGE_MAGIC, 4) == 0 &&
                 h.format == PIXEL_FORMAT_RGBA_8888 && h.width > 0 && h.height > 0 &&
                 h.stride >= h.width;
    // Computed in 64 bits. For example, stride 1080 and height 1920 give 1080 * 1920 * 4 = 8294400
    // pixel bytes, and the header's size is added below.
    uint64_t pixel_bytes = uint64_t{h.stride} * h.height * BYTES_PER_PIXEL;
    uint64_t total = sizeof(h) + pixel_bytes;
    // The whole announced image must be in the file and addressable here.
    valid = valid && static_cast<uint64_t>(st.st_size) >= total && total <= SIZE_MAX;
    void* map = valid ? mmap(nullptr, total, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    // The descriptor is not needed once the file is mapped, and the mapping stays valid after
    // close.
    close(fd);
    if (map == MAP_FAILED)
        return BAD_VALUE;
    map_ = map;
    map_size_ = total;
    // map_ keeps the mapping's start for munmap, while the pixels begin right after the header.
    pixels_ = static_cast<const uint8_t*>(map) + sizeof(h);
    width_ = h.width;
    height_ = h.height;
    stride_ = h.stride;
    format_ = h.format;
    // The size counts every row at its stride, padding included, not width * height.
    size_ = pixel_bytes;
    return NO_ERROR;
}

const void* ScreenshotClient::getPixels() const {
    return pixels_;
}
uint32_t ScreenshotClient::getWidth() const {
    return width_;
}
uint32_t ScreenshotClient::getHeight() const {
    return height_;
}
uint32_t ScreenshotClient::getStride() const {
    return stride_;
}
PixelFormat ScreenshotClient::getFormat() const {
    return format_;
}
size_t ScreenshotClient::getSize() const {
    return size_;
}

}  // namespace android
