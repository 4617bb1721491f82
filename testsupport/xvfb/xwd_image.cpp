/*
 * Runs xwd through a shell pipe, checks the header of its dump and unpacks the rows into a tightly
 * packed array of 0xRRGGBB values. of() sets the size and pixels only after the checks have
 * passed, so a caller gets either a whole picture or an empty one. pixel() and count() then work
 * on that array alone, without the X server.
 */
#include "xwd_image.h"

#include <cstdio>

namespace zt {

namespace {

uint32_t bigEndian(const std::vector<uint8_t>& data, size_t at)
{
    // Each byte is widened before its shift: a uint8_t would promote to int, where 0x80 << 24 does
    // not fit. The caller ensures that at + 3 lies inside data.
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
}

} // namespace

XwdImage XwdImage::of(const std::string& display, uint32_t window)
{
    XwdImage image;
    const std::string command = "DISPLAY=" + display + " xwd -silent " +
                                (window == 0 ? std::string("-root") : "-id " + std::to_string(window)) + " 2>/dev/null";
    std::vector<uint8_t> data;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        uint8_t buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            data.insert(data.end(), buffer, buffer + n);
        ::pclose(pipe);
    }
    // The header: 25 big-endian words (the window's name follows within
    // its size), then the colour map of 12-byte entries, then the rows.
    if (data.size() < 100)
        return image;
    const uint32_t headerSize = bigEndian(data, 0);
    const uint32_t width = bigEndian(data, 16);
    const uint32_t height = bigEndian(data, 20);
    const uint32_t byteOrder = bigEndian(data, 28);
    const uint32_t bitsPerPixel = bigEndian(data, 44);
    const uint32_t bytesPerLine = bigEndian(data, 48);
    const uint32_t colours = bigEndian(data, 76);
    // Summed in 64 bits so that huge header values cannot wrap past the size check. With a
    // 100-byte header and 256 colours the rows start at 100 + 3072 = 3172.
    const uint64_t start = uint64_t(headerSize) + uint64_t(colours) * 12;
    if (bitsPerPixel != 32 || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        bytesPerLine < width * 4 || start + uint64_t(bytesPerLine) * height > data.size())
        return image;
    image.width_ = int32_t(width);
    image.height_ = int32_t(height);
    image.pixels_.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows lie bytesPerLine apart, which may exceed width * 4, so padding is skipped here.
            const uint8_t* p = &data[size_t(start + uint64_t(y) * bytesPerLine + x * 4)];
            // The fourth byte is dropped: 33 22 11 00 in order 0, or 00 11 22 33 otherwise, gives
            // 0x112233.
            const uint32_t value = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                                  : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16;
            image.pixels_[size_t(y) * width + x] = value;
        }
    return image;
}

int64_t XwdImage::pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return -1;
    return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

int32_t XwdImage::count(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) const
{
    int32_t n = 0;
    // The rectangle may overhang the image: pixel() gives -1 there, which no masked colour equals.
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            n += pixel(x, y) == int64_t(colour & 0xFFFFFFu) ? 1 : 0;
    return n;
}

} // namespace zt
