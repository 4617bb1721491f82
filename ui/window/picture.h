#pragma once
// Pictures: the 32-bit images the user interface draws into and from.
//
// Pixels are 32-bit words 0xAARRGGBB (in memory blue, green, red, alpha)
// with straight alpha, rows top-down and exactly width words long. They live
// in one block that starts with a 40-byte header area; the pixels follow it.
//
// A picture can hold several equally sized frames laid out as a strip
// (stacked, or side by side) and carries border insets for nine-piece
// drawing (picture_combiner.h). Drawing positions are relative to the
// picture's origin; an active clip rectangle (origin-relative) limits where
// drawing lands.
//
// Threads: a picture belongs to one thread at a time (the GUI thread for
// everything on screen).

#include "platform/window/argb_image.h"
#include "platform/window/cursors.h"

#include "varave/gp/region.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV::GP {
class Stream;
}

namespace QV::UIA {

using QV::GP::Rect;

// Colour `s` "over" pixel `d`, both 0xAARRGGBB with straight alpha: result
// alpha ra = sa + ((255 - sa) * da + 127) / 255, all zero when that is 0,
// else each channel (ra / 2 + (da * dc * (255 - sa) + 127) / 255 + sc * sa)
// / ra, every division an integer one. Copies of transparent pictures and
// blendPixel share it.
inline uint32_t compositeOver(uint32_t s, uint32_t d) noexcept
{
    const uint32_t sa = s >> 24;
    const uint32_t da = d >> 24;
    // The cases skins are made of, each giving exactly what the general
    // rule gives: an opaque source replaces, a clear one keeps the pixel
    // (a clear pixel under it becomes 0), and over an opaque pixel the
    // result is opaque with weights sa and 255 - sa.
    if (sa == 255)
        return s;
    if (sa == 0)
        return da == 0 ? 0 : d;
    if (da == 255) {
        uint32_t result = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sc = (s >> shift) & 0xFF;
            const uint32_t dc = (d >> shift) & 0xFF;
            result |= ((127 + dc * (255 - sa) + sc * sa) / 255) << shift;
        }
        return result;
    }
    // sa is at least 1 here, and so is ra.
    const uint32_t ra = sa + ((255 - sa) * da + 127) / 255;
    uint32_t result = ra << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF;
        const uint32_t dc = (d >> shift) & 0xFF;
        const uint32_t channel = (ra / 2 + (da * dc * (255 - sa) + 127) / 255 + sc * sa) / ra;
        result |= std::min<uint32_t>(channel, 255) << shift;
    }
    return result;
}

// The attributes skins store with each picture.
class PictureProperties {
public:
    // Frame layouts.
    static constexpr int32_t kFramesStacked = 1;    // each frame a horizontal band
    static constexpr int32_t kFramesSideBySide = 2; // each frame a vertical band
    // Border flags.
    static constexpr int32_t kTopBottomBorders = 1;
    static constexpr int32_t kLeftRightBorders = 2;
    // The stream form: version, transparent byte, layout, count, flags, four insets.
    static constexpr std::size_t kStreamSize = 33;

    PictureProperties() noexcept = default;
    virtual ~PictureProperties() = default;
    PictureProperties(const PictureProperties&) = default;
    PictureProperties& operator=(const PictureProperties&) = default;

    // Each setter stores its value, then calls changed().
    // 1 when some pixel may have alpha below 255 (the alpha-channel switch);
    // it selects how copies composite.
    virtual void setTransparent(uint8_t transparent);
    // Frames side by side (true) or stacked (false).
    virtual void setHorizontalFrames(bool sideBySide);
    virtual void setFrameLayout(int32_t layout);
    // 0 and 1 both mean one frame; so does anything below 1.
    virtual void setFrameCount(int32_t count);
    // The vertically resizable switch: the top and bottom insets count.
    virtual void setTopBottomBorders(bool on);
    // The horizontally resizable switch: the left and right insets count.
    virtual void setLeftRightBorders(bool on);
    // The fixed sides, in pixels.
    virtual void setTopInset(int32_t pixels);
    virtual void setBottomInset(int32_t pixels);
    virtual void setLeftInset(int32_t pixels);
    virtual void setRightInset(int32_t pixels);
    // Reads the 33-byte stream form in the stream's byte order (the version
    // is ignored), stores every field and calls changed(). False, with
    // nothing changed, when the stream ends before the last field.
    virtual bool read(QV::GP::Stream& stream);
    // Writes the stream form, version 1; false when the stream took fewer
    // bytes.
    virtual bool write(QV::GP::Stream& stream) const;
    // Told after every change; does nothing here.
    virtual void changed();

    uint8_t transparent() const noexcept { return transparent_; }
    int32_t frameLayout() const noexcept { return frameLayout_; }
    int32_t frameCount() const noexcept { return frameCount_; }
    // The frame count as drawing uses it: at least 1.
    int32_t frames() const noexcept { return frameCount_ > 1 ? frameCount_ : 1; }
    int32_t borderFlags() const noexcept { return borderFlags_; }
    int32_t topInset() const noexcept { return topInset_; }
    int32_t bottomInset() const noexcept { return bottomInset_; }
    int32_t leftInset() const noexcept { return leftInset_; }
    int32_t rightInset() const noexcept { return rightInset_; }

protected:
    uint8_t transparent_ = 0;
    int32_t frameLayout_ = kFramesStacked;
    int32_t frameCount_ = 0;
    int32_t borderFlags_ = 0;
    int32_t topInset_ = 0;
    int32_t bottomInset_ = 0;
    int32_t leftInset_ = 0;
    int32_t rightInset_ = 0;
};

class Picture : public PictureProperties {
public:
    // The header area in front of the pixels, in bytes.
    static constexpr uint32_t kHeaderSize = 40;

    // Empty: no block, 0 x 0, one frame, origin (0, 0), clip inactive.
    Picture() noexcept = default;
    ~Picture() override;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Makes the block hold at least width x height pixels after the header:
    // an equal need keeps it; a larger one, or with `shrink` any other one,
    // frees it (the picture is then 0 x 0) and allocates exactly the need.
    // Width, height, origin and clip stay. False, with the picture empty, for
    // a negative size, a block beyond 4 GiB or a failed allocation.
    virtual bool allocate(int32_t width, int32_t height, bool shrink);
    // allocate, then stores the size, moves the origin to (0, 0) and resets
    // the clip. Pixels are not cleared. False as allocate (nothing else
    // changes then).
    bool resize(int32_t width, int32_t height, bool shrink);

    // Clip := the whole picture (origin-relative) ∩ rect; active.
    void setClipRect(const Rect& rect);
    // Clip := (0, 0, width, height), inactive. Answers the width.
    int32_t resetClip();
    // Moves the origin. An active clip keeps its place on the pixels and is
    // cut to the picture.
    void setOrigin(int32_t x, int32_t y);
    // Origin (0, 0); an active clip keeps its place on the pixels.
    void rebaseClip();
    // Copies composite in the opaque way into (and from) a picture with this
    // flag; the toolkit sets it on window buffers.
    void setOpaque(uint8_t opaque) noexcept { opaque_ = opaque; }

    // Layout 1: width, and height / frames; other layouts: width / frames,
    // and height.
    uint32_t getFrameWidth() const noexcept;
    uint32_t getFrameHeight() const noexcept;

    // Blends one pixel at (x, y), origin-relative, with a colour: alpha 255
    // stores it; with the opaque flag alpha 0 changes nothing and otherwise
    // each channel becomes (c * a + d * (256 - a)) >> 8 with alpha 0; without
    // it the colour goes "over" the pixel with straight alpha. A point
    // outside the picture changes nothing (the clip is not consulted).
    void blendPixel(int32_t x, int32_t y, uint32_t colour) noexcept;

    // A copy of every pixel with its alpha, owned by the caller; empty for a
    // picture without pixels.
    platform::window::ArgbImage createAlphaBitmap() const;

    // --- Drawing (picture_drawing.cpp) ---------------------------------------
    // Positions are origin-relative; colours are 0xAARRGGBB and blend by the
    // rule of blendPixel. The clipped operations cut to drawingBounds() (the
    // active clip, else the whole picture), so nothing lands outside the
    // pixels; the *Unclipped variants check nothing and must only be given
    // areas inside the picture. Runs and filled rectangles of alpha 0 draw
    // nothing; line pixels always blend. Negative rectangle sizes are not
    // supported (lines and runs of length 0 or less draw nothing).

    // Every pixel becomes the colour: no blending, origin or clip.
    void fill(uint32_t colour) noexcept;
    // `length` pixels from (x, y) rightwards, or downwards.
    void drawHorizontalLine(int32_t x, int32_t y, int32_t length, uint32_t colour) noexcept;
    void drawVerticalLine(int32_t x, int32_t y, int32_t length, uint32_t colour) noexcept;
    void drawHorizontalLineUnclipped(int32_t x, int32_t y, int32_t length, uint32_t colour) noexcept;
    void drawVerticalLineUnclipped(int32_t x, int32_t y, int32_t length, uint32_t colour) noexcept;
    // Outline: the top row, the bottom row from height 2, the side columns
    // between them from height 3. Cut by the bounds, only the edges that
    // still lie on the rectangle's own edges are drawn.
    void drawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) noexcept;
    void drawRectUnclipped(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) noexcept;
    void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) noexcept;
    void fillRectUnclipped(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) noexcept;
    // Inverts red, green and blue (alpha stays); corners are swapped where
    // the size is negative.
    void invertRect(int32_t x, int32_t y, int32_t width, int32_t height) noexcept;
    // Bresenham from (x0, y0) towards (x1, y1); the end point itself is not
    // drawn. Cut per pixel to the bounds.
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) noexcept;
    void drawLineUnclipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) noexcept;
    // Xiaolin Wu's line: the colour's alpha scaled by each pixel's coverage.
    void drawLineAntialiased(float x0, float y0, float x1, float y1, uint32_t colour) noexcept;

    // --- Loading (picture_loading.cpp) ---------------------------------------
    // Decode an encoded picture from the stream's position into this
    // picture: size, pixels and (see detectTransparency) the transparent
    // byte; frames, borders and the other properties stay. On failure the
    // picture may be resized and partly written: do not use its pixels.
    // With detectTransparency the transparent byte tells whether a pixel
    // ended up with alpha below 255 (PNG: palette, grey + alpha and RGBA
    // images are scanned; JPEG: always 0; Targa: 16-bit black pixels and
    // 32-bit alpha); without it only the PNG loader writes the byte (0).
    // PNG, JPEG and Targa in turn, rewinding the storage between them.
    bool load(QV::GP::Stream& stream, bool detectTransparency);
    // PNG (libpng). Sides above kMaxDecodedSide fail.
    bool loadPNG(QV::GP::Stream& stream, bool detectTransparency);
    // Baseline and progressive JPEG (libjpeg) in grey, RGB, YCbCr, CMYK or
    // YCCK; an embedded ICC profile of an RGB or CMYK file converts to sRGB
    // (Little CMS). Sides above kMaxDecodedSide fail.
    bool loadJPEG(QV::GP::Stream& stream, bool detectTransparency);
    // Targa types 2 and 10 at 16, 24 or 32 bits per pixel. The pixel bytes
    // the header announces must be left in the storage before the picture
    // is sized.
    bool loadTGA(QV::GP::Stream& stream, bool detectTransparency);
    // Swaps row i with row height - 1 - i.
    void flipVertically();

    // The largest width or height the PNG and JPEG loaders accept.
    static constexpr int32_t kMaxDecodedSide = 16384;

    int32_t width() const noexcept { return width_; }
    int32_t height() const noexcept { return height_; }
    bool hasBlock() const noexcept { return block_ != nullptr; }
    // The block (header area first) and its size in bytes.
    const uint8_t* block() const noexcept { return reinterpret_cast<const uint8_t*>(block_.get()); }
    uint32_t allocatedSize() const noexcept { return allocatedSize_; }
    // The pixel area, null without a block. Row pitch = width.
    uint32_t* pixels() noexcept { return pixels_; }
    const uint32_t* pixels() const noexcept { return pixels_; }
    // The pixel at absolute (x, y), without origin; the caller keeps inside.
    uint32_t& at(int32_t x, int32_t y) noexcept { return pixels_[std::size_t(y) * std::size_t(width_) + x]; }
    uint32_t at(int32_t x, int32_t y) const noexcept { return pixels_[std::size_t(y) * std::size_t(width_) + x]; }

    uint8_t opaque() const noexcept { return opaque_; }
    bool clipActive() const noexcept { return clipActive_ != 0; }
    const Rect& clipRect() const noexcept { return clip_; }
    int32_t originX() const noexcept { return originX_; }
    int32_t originY() const noexcept { return originY_; }
    // The whole picture in origin-relative coordinates.
    Rect bounds() const noexcept { return {-originX_, -originY_, width_ - originX_, height_ - originY_}; }
    // Where drawing may land: the clip when active, else the bounds.
    Rect drawingBounds() const noexcept { return clipActive_ ? clip_ : bounds(); }

    // Piece masks of the nine-piece drawing, one per frame (frames beyond
    // the list have mask 0); bit n hides piece n. Filled by the owner.
    std::vector<int32_t>& frameMasks() noexcept { return masks_; }
    int32_t frameMask(int32_t frame) const noexcept;

    // Puts back a clip saved from clipRect() (nine-piece drawing restores
    // its caller's clip this way), without cutting it.
    void restoreClip(const Rect& clip, bool active) noexcept
    {
        clip_ = clip;
        clipActive_ = active ? 1 : 0;
    }

private:
    void freeBlock() noexcept;

    std::unique_ptr<uint32_t[]> block_;
    uint32_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t allocatedSize_ = 0;
    uint8_t opaque_ = 0;
    uint8_t clipActive_ = 0;
    Rect clip_;
    int32_t originX_ = 0;
    int32_t originY_ = 0;
    std::vector<int32_t> masks_;
};

// A mouse cursor of the picture's pixels with its alpha. A hot-spot
// coordinate of -1 is the picture's centre (width / 2, height / 2); the hot
// spot is limited to the picture (0 to width - 1, 0 to height - 1). None for
// a picture without pixels or without a back end. The caller owns the
// cursor and gives it back with destroyCursor.
platform::window::CursorHandle makeCursorFromPicture(const Picture& picture, int32_t hotSpotX, int32_t hotSpotY);

} // namespace QV::UIA
