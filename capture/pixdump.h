// libpixdump: captures a rectangle of the built-in display into the 32-bit
// BMP file /data/log/quarn_image.bmp. The exported functions, the request
// record that the Java test service sends and the two BMP headers.
#pragma once

#include <cstddef>
#include <cstdint>

#define PIXDUMP_EXPORT extern "C" __attribute__((visibility("default")))

// Writes the rectangle (upper x, upper y) to (lower x, lower y), both corners
// inclusive, as the BMP file, mode 0666. Requests are serialized. 0 when the
// file was written (header-only when no image could be captured), -1 when it
// could not be.
PIXDUMP_EXPORT int SaveScreenToBitmapFile(unsigned short upper_x, unsigned short upper_y,
                                          unsigned short lower_x, unsigned short lower_y);

// A new heap buffer (free it with free) holding the rectangle's pixels in BMP
// byte order (blue, green, red, fourth byte), its size in bytes stored in
// *size; null on any failure (no display, failed screenshot, a rectangle
// outside the screen or too large for a BMP, no memory).
PIXDUMP_EXPORT unsigned char* get_display_for_quarn(unsigned int* size, unsigned short upper_x,
                                                    unsigned short upper_y, unsigned short lower_x,
                                                    unsigned short lower_y);

// Exchanges bytes 0 and 2 of every 4-byte group of buf[0, length).
PIXDUMP_EXPORT void changeRGBformat(unsigned char* buf, unsigned int length);

namespace pixdump {

constexpr const char* LOG_TAG = "QuarnCaptureImage";
constexpr char BITMAP_PATH[] = "/data/log/quarn_image.bmp";

// The request byte array, 16-bit values little-endian.
struct __attribute__((packed)) CaptureRequest {
    int8_t sub_cmd;      // logged only
    int8_t screen_id;    // logged only: the built-in display is captured
    uint16_t upper_x;    // left column
    uint16_t upper_y;    // top row
    uint16_t lower_x;    // right column, inclusive
    uint16_t lower_y;    // bottom row, inclusive
    int8_t bits_per_px;  // logged only: the file always has 32
};
static_assert(sizeof(CaptureRequest) == 11);
static_assert(offsetof(CaptureRequest, screen_id) == 1);
static_assert(offsetof(CaptureRequest, upper_x) == 2);
static_assert(offsetof(CaptureRequest, upper_y) == 4);
static_assert(offsetof(CaptureRequest, lower_x) == 6);
static_assert(offsetof(CaptureRequest, lower_y) == 8);
static_assert(offsetof(CaptureRequest, bits_per_px) == 10);

struct __attribute__((packed)) BitmapFileHeader {
    uint8_t type[2];  // "BM"
    uint32_t file_size;
    uint16_t reserved1;
    uint16_t reserved2;
    uint32_t pixel_offset;
};
static_assert(sizeof(BitmapFileHeader) == 14);
static_assert(offsetof(BitmapFileHeader, file_size) == 2);
static_assert(offsetof(BitmapFileHeader, reserved1) == 6);
static_assert(offsetof(BitmapFileHeader, reserved2) == 8);
static_assert(offsetof(BitmapFileHeader, pixel_offset) == 10);

struct __attribute__((packed)) BitmapInfoHeader {
    uint32_t header_size;  // 40
    int32_t width;
    int32_t height;  // negative: rows stored top row first
    uint16_t planes;
    uint16_t bits_per_pixel;
    uint32_t compression;
    uint32_t image_size;
    int32_t x_pixels_per_meter;
    int32_t y_pixels_per_meter;
    uint32_t colours_used;
    uint32_t colours_important;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, width) == 4);
static_assert(offsetof(BitmapInfoHeader, height) == 8);
static_assert(offsetof(BitmapInfoHeader, planes) == 12);
static_assert(offsetof(BitmapInfoHeader, bits_per_pixel) == 14);
static_assert(offsetof(BitmapInfoHeader, compression) == 16);
static_assert(offsetof(BitmapInfoHeader, image_size) == 20);
static_assert(offsetof(BitmapInfoHeader, x_pixels_per_meter) == 24);
static_assert(offsetof(BitmapInfoHeader, y_pixels_per_meter) == 28);
static_assert(offsetof(BitmapInfoHeader, colours_used) == 32);
static_assert(offsetof(BitmapInfoHeader, colours_important) == 36);

constexpr uint32_t BITMAP_HEADERS_SIZE = sizeof(BitmapFileHeader) + sizeof(BitmapInfoHeader);

// The largest image a BMP can hold: its file size (image and headers) is a
// 32-bit field.
constexpr uint64_t MAX_IMAGE_SIZE = UINT32_MAX - BITMAP_HEADERS_SIZE;

}  // namespace pixdump
