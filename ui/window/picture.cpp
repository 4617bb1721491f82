/*
 * Implements the picture's stored properties, its pixel block and the coordinate state that
 * drawing relies on. The properties travel as one fixed 33-byte record, and changes made through
 * the setters or read() end in the changed() hook. resize() obtains the block through allocate(),
 * then sets the size and resets origin and clip; allocate() alone leaves the stored size behind
 * the block. Clip rectangles are kept relative to the origin, so moving the origin means
 * converting an active clip through absolute pixel positions.
 */
#include "ui/window/picture.h"

#include "varave/gp/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace QV::UIA {

namespace {

// Copies through memcpy because the record's fields start at odd offsets such as 5 and 9. Bytes 01
// 00 00 00 give 1 without the swap and 0x01000000 with it, on a little-endian host.
uint32_t loadU32(const uint8_t* p, bool swap) noexcept
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

void storeU32(uint8_t* p, uint32_t v, bool swap) noexcept
{
    if (swap)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

} // namespace

// --- PictureProperties ---------------------------------------------------------

void PictureProperties::setTransparent(uint8_t transparent)
{
    transparent_ = transparent;
    changed();
}

void PictureProperties::setHorizontalFrames(bool sideBySide)
{
    frameLayout_ = sideBySide ? kFramesSideBySide : kFramesStacked;
    changed();
}

// Stored unchecked; the frame size methods treat every value other than kFramesStacked as side by
// side.
void PictureProperties::setFrameLayout(int32_t layout)
{
    frameLayout_ = layout;
    changed();
}

void PictureProperties::setFrameCount(int32_t count)
{
    frameCount_ = count;
    changed();
}

void PictureProperties::setTopBottomBorders(bool on)
{
    // Switching off masks with the other flag: 3 & 2 leaves 2, the left and right borders. It also
    // drops bits outside the two flags, which switching on would keep.
    borderFlags_ = on ? (borderFlags_ | kTopBottomBorders) : (borderFlags_ & kLeftRightBorders);
    changed();
}

void PictureProperties::setLeftRightBorders(bool on)
{
    borderFlags_ = on ? (borderFlags_ | kLeftRightBorders) : (borderFlags_ & kTopBottomBorders);
    changed();
}

void PictureProperties::setTopInset(int32_t pixels)
{
    topInset_ = pixels;
    changed();
}

void PictureProperties::setBottomInset(int32_t pixels)
{
    bottomInset_ = pixels;
    changed();
}

void PictureProperties::setLeftInset(int32_t pixels)
{
    leftInset_ = pixels;
    changed();
}

void PictureProperties::setRightInset(int32_t pixels)
{
    rightInset_ = pixels;
    changed();
}

bool PictureProperties::read(QV::GP::Stream& stream)
{
    uint8_t bytes[kStreamSize];
    // The whole record is read before a field is touched, so a short stream leaves the properties
    // as they were.
    if (stream.readBytes(bytes, kStreamSize) != kStreamSize)
        return false;
    const bool swap = stream.byteOrder() != QV::GP::Stream::kLittleEndian;
    // Bytes 0 to 3 hold the version and are skipped. The transparent byte is taken as it stands,
    // whereas write() reduces it to 0 or 1.
    transparent_ = bytes[4];
    frameLayout_ = static_cast<int32_t>(loadU32(bytes + 5, swap));
    frameCount_ = static_cast<int32_t>(loadU32(bytes + 9, swap));
    borderFlags_ = static_cast<int32_t>(loadU32(bytes + 13, swap));
    topInset_ = static_cast<int32_t>(loadU32(bytes + 17, swap));
    bottomInset_ = static_cast<int32_t>(loadU32(bytes + 21, swap));
    leftInset_ = static_cast<int32_t>(loadU32(bytes + 25, swap));
    rightInset_ = static_cast<int32_t>(loadU32(bytes + 29, swap));
    changed();
    return true;
}

bool PictureProperties::write(QV::GP::Stream& stream) const
{
    uint8_t bytes[kStreamSize];
    const bool swap = stream.byteOrder() != QV::GP::Stream::kLittleEndian;
    storeU32(bytes, 1, swap);
    bytes[4] = transparent_ ? 1 : 0;
    const int32_t fields[] = {frameLayout_, frameCount_, borderFlags_, topInset_,
                              bottomInset_, leftInset_,  rightInset_};
    // Seven fields of 4 bytes from offset 5 end exactly at 33; their order must match the offsets
    // in read().
    for (std::size_t i = 0; i < std::size(fields); ++i)
        storeU32(bytes + 5 + 4 * i, static_cast<uint32_t>(fields[i]), swap);
    QV::GP::IStorage* storage = stream.storage();
    return storage && storage->write(bytes, kStreamSize) == kStreamSize;
}

// Called after the new value is stored, so an override sees the updated state; read() calls it
// once for the whole record.
void PictureProperties::changed() {}

// --- Picture -------------------------------------------------------------------

Picture::~Picture() = default;

// Origin, clip, opaque flag and properties are left alone.
void Picture::freeBlock() noexcept
{
    block_.reset();
    pixels_ = nullptr;
    width_ = 0;
    height_ = 0;
    allocatedSize_ = 0;
}

bool Picture::allocate(int32_t width, int32_t height, bool shrink)
{
    // In 64 bits: a product that wrapped in 32 would hand out a block far
    // smaller than the pixels later written into it.
    const uint64_t needed = (width < 0 || height < 0)
                                ? UINT64_MAX
                                : kHeaderSize + uint64_t(width) * uint64_t(height) * 4u;
    // Two sides of 2^31 - 1 still give a sum below 2^64, so the 64-bit value cannot wrap and this
    // test catches every oversized request.
    if (needed > UINT32_MAX) {
        freeBlock();
        return false;
    }
    if (needed != allocatedSize_ || !block_) {
        // A 100 x 50 picture needs 40 + 20000 = 20040 bytes. Asking for 10 x 10 (440 bytes)
        // afterwards keeps that block unless `shrink` is set, and allocatedSize_ stays 20040
        // because it records the capacity, not the need.
        if (needed > allocatedSize_ || (shrink && needed != allocatedSize_) || !block_) {
            // The old block goes first, so both never exist together; its pixels are lost even if
            // the new allocation fails.
            freeBlock();
            block_.reset(new (std::nothrow) uint32_t[needed / 4]);
            if (block_)
                allocatedSize_ = static_cast<uint32_t>(needed);
        }
    }
    if (!block_) {
        allocatedSize_ = 0;
        pixels_ = nullptr;
        return false;
    }
    pixels_ = block_.get() + kHeaderSize / 4;
    return true;
}

bool Picture::resize(int32_t width, int32_t height, bool shrink)
{
    if (!allocate(width, height, shrink))
        return false;
    // The size must be stored before the two clip calls, which read it. If the block was kept, the
    // old words remain but are now divided into rows of the new width.
    width_ = width;
    height_ = height;
    rebaseClip();
    resetClip();
    return true;
}

void Picture::setClipRect(const Rect& rect)
{
    Rect clip = bounds();
    clip.intersect(rect);
    clip_ = clip;
    clipActive_ = 1;
}

int32_t Picture::resetClip()
{
    // Leaves the origin out, which is harmless to drawing because drawingBounds() ignores this
    // rectangle while the clip is inactive.
    clip_ = {0, 0, width_, height_};
    clipActive_ = 0;
    return width_;
}

void Picture::setOrigin(int32_t x, int32_t y)
{
    if (!clipActive_) {
        originX_ = x;
        originY_ = y;
        return;
    }
    // With origin 10, a clip from 5 to 15 covers pixels 15 to 25; after a move to origin 20 it
    // becomes -5 to 5, the same pixels.
    const Rect absolute{clip_.left + originX_, clip_.top + originY_, clip_.right + originX_,
                        clip_.bottom + originY_};
    // Must precede setClipRect, which cuts against bounds() and so against the new origin.
    originX_ = x;
    originY_ = y;
    setClipRect({absolute.left - x, absolute.top - y, absolute.right - x, absolute.bottom - y});
}

void Picture::rebaseClip()
{
    if (!clipActive_) {
        originX_ = 0;
        originY_ = 0;
        return;
    }
    Rect absolute{clip_.left + originX_, clip_.top + originY_, clip_.right + originX_, clip_.bottom + originY_};
    originX_ = 0;
    originY_ = 0;
    Rect whole{0, 0, width_, height_};
    whole.intersect(absolute);
    // At origin (0, 0) absolute and relative coordinates coincide, so the cut rectangle is stored
    // directly and the clip stays active.
    clip_ = whole;
}

uint32_t Picture::getFrameWidth() const noexcept
{
    const uint32_t width = static_cast<uint32_t>(width_);
    // Integer division drops the remainder: a width of 100 with 3 frames gives 33, leaving the
    // last column in no frame. frames() is at least 1, so the divisor is never zero.
    return frameLayout_ == kFramesStacked ? width : width / static_cast<uint32_t>(frames());
}

uint32_t Picture::getFrameHeight() const noexcept
{
    const uint32_t height = static_cast<uint32_t>(height_);
    return frameLayout_ == kFramesStacked ? height / static_cast<uint32_t>(frames()) : height;
}

void Picture::blendPixel(int32_t x, int32_t y, uint32_t colour) noexcept
{
    // Summed in 64 bits so that an extreme coordinate plus the origin cannot wrap back into the
    // picture.
    const int64_t px = int64_t(x) + originX_;
    const int64_t py = int64_t(y) + originY_;
    if (!pixels_ || px < 0 || py < 0 || px >= width_ || py >= height_)
        return;
    uint32_t& pixel = at(static_cast<int32_t>(px), static_cast<int32_t>(py));
    const uint32_t a = colour >> 24;
    if (a == 255) {
        pixel = colour;
        return;
    }
    const uint32_t d = pixel;
    if (opaque_) {
        // Returns before the loop, whose result would clear the pixel's alpha byte even though the
        // colour adds nothing.
        if (a == 0)
            return;
        uint32_t result = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t c = (colour >> shift) & 0xFF;
            const uint32_t b = (d >> shift) & 0xFF;
            // The weights add up to 256, so a channel cannot exceed 255: 200 at alpha 128 over 100
            // gives (25600 + 12800) >> 8 = 150.
            result |= (((c * a + b * (256 - a)) >> 8) & 0xFF) << shift;
        }
        pixel = result;
        return;
    }
    pixel = compositeOver(colour, d);
}

platform::window::ArgbImage Picture::createAlphaBitmap() const
{
    platform::window::ArgbImage image;
    if (!pixels_ || width_ <= 0 || height_ <= 0)
        return image;
    image.width = width_;
    image.height = height_;
    // Rows are exactly width words long with no padding, so one contiguous copy takes them all.
    image.pixels.assign(pixels_, pixels_ + std::size_t(width_) * std::size_t(height_));
    return image;
}

int32_t Picture::frameMask(int32_t frame) const noexcept
{
    // The sign test comes first because a negative frame cast to size_t would become a huge index.
    // Mask 0 hides no piece.
    return frame >= 0 && std::size_t(frame) < masks_.size() ? masks_[std::size_t(frame)] : 0;
}

} // namespace QV::UIA
