/*
 * Lays out one line of text by pulling code points from a reader until it yields kEnd. measure()
 * and draw() are templates over that reader, so UTF-8 and UTF-32 share the same layout: kerning
 * and advances add up on a pen in 1/64 pixel. draw() then blends each glyph's coverage inside a
 * narrowed clip, which ClipGuard puts back.
 */
#include "ui/toolkit/truetype_font.h"

#include "ui/window/picture.h"

#include "varave/gp/string_utils.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <stdexcept>

namespace QV::QGL::DETAIL {

namespace {

// Lies above the last Unicode code point, 0x10FFFF, so no valid character is mistaken for the end.
constexpr char32_t kEnd = 0xFFFFFFFFu;

// Code points of a UTF-8 text; throws on an invalid sequence.
struct Utf8Reader {
    const char* p;
    const char* end;
    char32_t operator()()
    {
        if (p >= end)
            return kEnd;
        const char32_t c = QV::GP::detail::decodeUTF8(p, end);
        if (c == QV::GP::detail::kInvalidCodePoint)
            throw std::out_of_range(QV::GP::kInvalidUTF8Message);
        return c;
    }
};

struct Utf32Reader {
    const char32_t* p;
    const char32_t* end;
    char32_t operator()() { return p < end ? *p++ : kEnd; }
};

// Adding half a pixel (32) before the shift rounds to nearest: 95 gives 1 and 96 gives 2.
int32_t pixels(int64_t fixed) { return int32_t((fixed + 32) >> 6); }

// Puts the picture's clip back however the drawing ends.
class ClipGuard {
public:
    explicit ClipGuard(QV::UIA::Picture& picture)
        : picture_(picture), clip_(picture.clipRect()), active_(picture.clipActive())
    {
    }
    ~ClipGuard() { picture_.restoreClip(clip_, active_); }

private:
    QV::UIA::Picture& picture_;
    QV::GP::Rect clip_;
    bool active_;
};

} // namespace

std::unique_ptr<TrueTypeFont> TrueTypeFont::fromMemory(const uint8_t* data, std::size_t size, int32_t pixelSize)
{
    auto face = platform::glyphs::GlyphFace::fromMemory(data, size, pixelSize);
    // The constructor is private, which std::make_unique could not reach.
    return face ? std::unique_ptr<TrueTypeFont>(new TrueTypeFont(std::move(face))) : nullptr;
}

std::unique_ptr<TrueTypeFont> TrueTypeFont::fromFile(const std::string& path, int32_t pixelSize)
{
    auto face = platform::glyphs::GlyphFace::fromFile(path, pixelSize);
    return face ? std::unique_ptr<TrueTypeFont>(new TrueTypeFont(std::move(face))) : nullptr;
}

int32_t TrueTypeFont::advanceOf(uint32_t glyph)
{
    const auto& m = face_->metrics();
    return m.fixedWidth ? m.fixedAdvance : face_->advance(glyph);
}

template <class Next>
int32_t TrueTypeFont::measure(Next next)
{
    int64_t pen = 0;
    uint32_t previous = 0;
    for (char32_t c = next(); c != kEnd && c != U'\n'; c = next()) {
        const uint32_t glyph = face_->glyphIndex(c);
        // Fractions are kept until the end: three advances of 480 (7.5 pixels) sum to 1440 and
        // give 23, where rounding each one would give 24.
        pen += face_->kerning(previous, glyph) + advanceOf(glyph);
        previous = glyph;
    }
    return pixels(pen);
}

int32_t TrueTypeFont::textWidth(std::string_view utf8)
{
    return measure(Utf8Reader{utf8.data(), utf8.data() + utf8.size()});
}

int32_t TrueTypeFont::textWidth(std::u32string_view utf32)
{
    return measure(Utf32Reader{utf32.data(), utf32.data() + utf32.size()});
}

int32_t TrueTypeFont::rangeWidth(std::string_view utf8, std::size_t begin, std::size_t end)
{
    // After the clamp, begin < end also keeps substr() in range. The offsets must fall between
    // whole UTF-8 sequences, since a cut one throws, and kerning against the glyph before begin is
    // not counted.
    end = std::min(end, utf8.size());
    if (begin >= end)
        return 0;
    return textWidth(utf8.substr(begin, end - begin));
}

template <class Next>
void TrueTypeFont::draw(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t colour, bool antialiased, Next next)
{
    if (width <= 0 || height <= 0 || !picture.pixels())
        return;
    ClipGuard guard(picture);
    QV::GP::Rect box{x, y, x + width, y + height};
    // The box is cut to the caller's clip first, so text stays within both.
    if (picture.clipActive())
        box.intersect(picture.clipRect());
    picture.setClipRect(box); // also cut to the picture
    const QV::GP::Rect clip = picture.clipRect();
    if (clip.isEmpty())
        return;
    const uint32_t alpha = colour >> 24;
    const uint32_t rgb = colour & 0x00FFFFFFu;
    const int32_t baseline = y + ascender();
    int64_t pen = 0;
    uint32_t previous = 0;
    for (char32_t c = next(); c != kEnd && c != U'\n'; c = next()) {
        const uint32_t index = face_->glyphIndex(c);
        pen += face_->kerning(previous, index);
        previous = index;
        // Tested at the glyph's start, so one that begins inside the width is drawn and cut by the
        // clip. With width 20 and pens at 0, 8, 16 and 24, the third is cut and the fourth ends
        // the loop.
        if (pixels(pen) >= width)
            break;
        const int32_t left = x + pixels(pen);
        pen += advanceOf(index);
        const platform::glyphs::GlyphFace::Glyph* glyph = face_->glyph(index, antialiased);
        // The advance is already added, so a glyph without an image still leaves its gap.
        if (!glyph)
            continue;
        const int32_t top = baseline - glyph->top;
        const int32_t gx = left + glyph->left;
        // Limits the loops to pixels inside the clip: a glyph whose top is 7 under a clip starting
        // at 10 begins at its row 3.
        const int32_t rowFrom = std::max(0, clip.top - top);
        const int32_t rowTo = std::min(glyph->rows, clip.bottom - top);
        const int32_t columnFrom = std::max(0, clip.left - gx);
        const int32_t columnTo = std::min(glyph->width, clip.right - gx);
        for (int32_t row = rowFrom; row < rowTo; ++row) {
            const uint8_t* coverage = glyph->coverage.data() + std::size_t(row) * std::size_t(glyph->width);
            for (int32_t column = columnFrom; column < columnTo; ++column) {
                // The 127 rounds to nearest: alpha 128 with coverage 128 gives 64, and full
                // coverage keeps 128.
                const uint32_t a = (alpha * coverage[column] + 127) / 255;
                if (a != 0)
                    picture.blendPixel(gx + column, top + row, (a << 24) | rgb);
            }
        }
    }
}

// The check reads the whole text, so invalid bytes after the first line feed throw too, although
// draw() would stop before them.
void TrueTypeFont::drawText(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height,
                            uint32_t colour, std::string_view utf8, bool antialiased)
{
    // A text that is not UTF-8 throws before anything is drawn.
    for (Utf8Reader check{utf8.data(), utf8.data() + utf8.size()}; check() != kEnd;) {
    }
    draw(picture, x, y, width, height, colour, antialiased, Utf8Reader{utf8.data(), utf8.data() + utf8.size()});
}

void TrueTypeFont::drawRange(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height,
                             uint32_t colour, std::string_view utf8, std::size_t begin, std::size_t end,
                             bool antialiased)
{
    end = std::min(end, utf8.size());
    if (begin < end)
        drawText(picture, x, y, width, height, colour, utf8.substr(begin, end - begin), antialiased);
}

// Needs no check pass, because the UTF-32 reader does not throw.
void TrueTypeFont::drawText(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height,
                            uint32_t colour, std::u32string_view utf32, bool antialiased)
{
    draw(picture, x, y, width, height, colour, antialiased, Utf32Reader{utf32.data(), utf32.data() + utf32.size()});
}

} // namespace QV::QGL::DETAIL
