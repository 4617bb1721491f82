#pragma once
// The TrueType side of a font: measuring and drawing one line of text with
// a face at one pixel size.
//
// Texts are UTF-8 or UTF-32. Both measuring and drawing stop at the first
// line feed. A glyph's advance is the face's fixed advance when the face is
// fixed-width, else the glyph's own; each pair of glyphs adds the face's
// kerning. Positions accumulate in 1/64 pixel and are rounded per glyph, so
// a text is as wide as drawn. Invalid UTF-8 throws std::out_of_range (the
// text decoder's error); drawText then draws nothing.
//
// Threads: GUI thread.

#include "platform/glyphs/glyph_face.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace QV::UIA {
class Picture;
}

namespace QV::QGL::DETAIL {

class TrueTypeFont {
public:
    // The face of bytes that outlive the font, or of a font file; null when
    // they do not read as a face.
    static std::unique_ptr<TrueTypeFont> fromMemory(const uint8_t* data, std::size_t size, int32_t pixelSize);
    static std::unique_ptr<TrueTypeFont> fromFile(const std::string& path, int32_t pixelSize);

    int32_t pixelSize() const noexcept { return face_->pixelSize(); }
    int32_t ascender() const noexcept { return face_->metrics().ascender; }
    int32_t descender() const noexcept { return face_->metrics().descender; }
    int32_t lineHeight() const noexcept { return face_->metrics().lineHeight; }
    bool isFixedWidth() const noexcept { return face_->metrics().fixedWidth; }

    // Pixels up to the end or the first line feed.
    int32_t textWidth(std::string_view utf8);
    int32_t textWidth(std::u32string_view utf32);
    // The same for the bytes (or code points) [begin, end) of a text.
    int32_t rangeWidth(std::string_view utf8, std::size_t begin, std::size_t end);

    // Draws glyph after glyph from (x, y) (the top of the line; the
    // baseline lies the ascender below) while the advance has not reached
    // `width`, clipped to the box (x, y, width, height) within the picture's
    // clip; the clip is as before afterwards. `antialiased` false draws two
    // levels. The colour's alpha scales each glyph's coverage.
    void drawText(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                  std::string_view utf8, bool antialiased = true);
    void drawText(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                  std::u32string_view utf32, bool antialiased = true);
    // Draws the bytes [begin, end) of a text as drawText draws a text of
    // their own (a selection drawn over its line at rangeWidth(0, begin)).
    void drawRange(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                   std::string_view utf8, std::size_t begin, std::size_t end, bool antialiased = true);

    platform::glyphs::GlyphFace& face() noexcept { return *face_; }

private:
    explicit TrueTypeFont(std::unique_ptr<platform::glyphs::GlyphFace> face) : face_(std::move(face)) {}
    template <class Next>
    int32_t measure(Next next);
    template <class Next>
    void draw(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
              bool antialiased, Next next);
    int32_t advanceOf(uint32_t glyph);

    std::unique_ptr<platform::glyphs::GlyphFace> face_;
};

} // namespace QV::QGL::DETAIL
