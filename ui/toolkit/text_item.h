#pragma once
// The text a label or a switch shows: the text (UTF-8, lines split at line
// feeds), its colour, how it is laid out in the control's rectangle (a
// horizontal and a vertical alignment word) and four insets.
//
// Threads: GUI thread.

#include "varave/gp/region.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace QV::UIA {
class Picture;
}

namespace QV::QGL {

class Font;

namespace DETAIL {

struct TextItem {
    // Alignment words.
    static constexpr int32_t kStart = 0;  // left / top
    static constexpr int32_t kCentre = 1;
    static constexpr int32_t kEnd = 2;    // right / bottom

    // How a line wider than its room is shortened: not at all (the default:
    // the room clips it), cut at the end with the alternate text appended,
    // or as a path whose whole folders after the first part give way to the
    // alternate text (the file name stays; a name that alone does not fit
    // is cut at the end).
    static constexpr int32_t kElideNone = -1;
    static constexpr int32_t kElideEnd = 0;
    static constexpr int32_t kElidePath = 2;

    std::string text;
    uint32_t colour = 0xFFFFFFFFu;
    int32_t horizontal = kStart;
    int32_t vertical = kCentre;
    // left, right, top, bottom, in pixels inside the rectangle.
    std::array<int32_t, 4> insets{0, 0, 0, 0};
    int32_t elision = kElideNone;
    // Shown where a text was shortened.
    std::string alternate;

    // Each answers whether the value changed.
    bool setElisionMode(int32_t mode);
    bool setAlternateText(const std::string& text);
    // The line as it is drawn in `room` pixels of the font.
    std::string elided(std::string_view line, const Font* font, int64_t room) const;

    // The widest line in the font (0 without a font or TrueType data).
    int32_t width(const Font* font) const;
    // The rows the lines' glyphs take: one line height apart, the last as
    // far as its glyphs reach below the line spacing (an underscore, a
    // descender's last row). A rectangle that tall shows every one of them;
    // 0 without a font or TrueType data.
    int32_t height(const Font* font) const;
    // Draws the lines into the rectangle less the insets, one line height
    // apart, each aligned as the words say. Nothing without a font. Throws
    // std::out_of_range for a text that is not UTF-8 (after the lines
    // before it have drawn).
    void draw(QV::UIA::Picture& picture, const Font* font, const QV::GP::Rect& rect, int32_t shiftX = 0,
              int32_t shiftY = 0) const;
};

// `text` with line feeds put between words so that no line is wider than
// `width` pixels in `font` (the line feeds it has stay). A word wider than
// the width keeps a line of its own, or, with `breakWords`, is broken where
// it reaches the width: after a slash in its second half when it has one
// (a path breaks between its folders), else after the last character that
// fits (one at least). Unchanged without a font.
std::string wrapText(const std::string& text, const Font* font, int32_t width, bool breakWords = false);

// `text` with each tab replaced by the spaces that bring what follows to the
// next column in `font`, columns standing every eight average characters as
// the system's message boxes set them; each line counts from its own start.
// Unchanged without a font.
std::string expandTabs(const std::string& text, const Font* font);

} // namespace DETAIL
} // namespace QV::QGL
