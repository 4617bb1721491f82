/*
 * Turns menu entries into rectangles and then into pixels in a caller's 32-bit buffer. A caller
 * lays out a bar or a pop-up first and hands the resulting rectangles, in the same order as the
 * entries, to the matching paint method. One text walk, drawText, serves both steps: given a
 * canvas without pixels it just adds up advances, which is where the layout gets its widths. The
 * font face and its two vertical metrics are set once, in the constructor.
 */
#include "platform/x11/menu_painter.h"

#include "platform/text/utf_text.h"

#include <algorithm>

namespace platform::x11 {

namespace pw = platform::window;

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPixelSize = 12;
// The advance of a character when there is no font.
constexpr int kFallbackAdvance = 7;
constexpr char32_t kCheckMark = 0x2713;
constexpr char32_t kSubmenuArrow = 0x25B8;

// Mixes each 8-bit channel by coverage, 0 keeping `under` and 255 giving `over`; adding 127 rounds
// to nearest. Black over 0xF0 at coverage 128 gives (240 * 127 + 127) / 255 = 120. The top byte of
// the result is zero.
std::uint32_t blend(std::uint32_t under, std::uint32_t over, unsigned coverage)
{
    auto channel = [&](int shift) {
        const unsigned a = (under >> shift) & 0xFF;
        const unsigned b = (over >> shift) & 0xFF;
        return ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

} // namespace

// The right and bottom edges are exclusive, and the area is clipped to the canvas, so callers may
// pass rectangles that stick out. An empty canvas or an inverted area writes nothing.
void MenuPainter::Canvas::fill(const pw::Rect& area, std::uint32_t colour)
{
    const int left = std::max(area.left, 0);
    const int right = std::min(area.right, width);
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, height); ++y) {
        for (int x = left; x < right; ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                + static_cast<std::size_t>(x)]
                = colour;
    }
}

MenuPainter::MenuPainter(const std::string& fontFile)
    : face_(platform::glyphs::GlyphFace::fromFile(fontFile.empty() ? kDefaultFont : fontFile, kPixelSize))
{
    // Without a face the header's default metrics stay in force, so baselineIn still has values to
    // centre with.
    if (face_) {
        ascender_ = face_->metrics().ascender;
        descender_ = face_->metrics().descender;
    }
}

MenuPainter::~MenuPainter() = default;

std::u16string_view MenuPainter::labelOf(std::u16string_view text)
{
    return text.substr(0, text.find(u'\t'));
}

std::u16string_view MenuPainter::acceleratorOf(std::u16string_view text)
{
    // Without a tab, npos + 1 would wrap to 0 and return the whole label as its own accelerator,
    // hence the explicit test.
    const std::size_t tab = text.find(u'\t');
    return tab == std::u16string_view::npos ? std::u16string_view {} : text.substr(tab + 1);
}

int MenuPainter::textWidth(std::u16string_view text) const
{
    // A canvas with null pixels makes drawText measure without fetching glyphs or writing.
    Canvas none;
    return drawText(none, 0, 0, text, 0, true);
}

int MenuPainter::drawText(
    Canvas& canvas, int x, int baseline, std::u16string_view text, std::uint32_t colour, bool mnemonics) const
{
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    const int start = x;
    int underlineLeft = -1;
    int underlineRight = -1;
    bool underlineNext = false;
    while (p < end) {
        char32_t c = platform::text::decodeUtf16(p, end);
        if (c == platform::text::kInvalidCodePoint)
            continue;
        // A '&' that ends the text has no character to mark and is drawn as itself. If several
        // characters are marked, the last one gets the underline.
        if (mnemonics && c == U'&' && p < end) {
            if (*p != u'&') {
                underlineNext = true;
                continue;
            }
            ++p; // "&&": one ampersand
        }
        int advance = kFallbackAdvance;
        if (face_) {
            const uint32_t index = face_->glyphIndex(c);
            // The shift divides the advance by 64 and drops the fraction, so 448 becomes 7 pixels.
            advance = static_cast<int>(face_->advance(index) >> 6);
            const platform::glyphs::GlyphFace::Glyph* glyph = canvas.pixels ? face_->glyph(index, true) : nullptr;
            for (int row = 0; glyph && row < glyph->rows; ++row) {
                // `top` counts upwards from the baseline while rows count downwards. Rows and
                // columns outside the canvas are skipped one by one, so a glyph cut by an edge
                // still shows its visible part.
                const int y = baseline - glyph->top + row;
                if (y < 0 || y >= canvas.height)
                    continue;
                for (int column = 0; column < glyph->width; ++column) {
                    const int px = x + glyph->left + column;
                    const unsigned coverage = glyph->coverage[static_cast<std::size_t>(row * glyph->width + column)];
                    if (px < 0 || px >= canvas.width || coverage == 0)
                        continue;
                    std::uint32_t& pixel = canvas.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width)
                                                         + static_cast<std::size_t>(px)];
                    pixel = blend(pixel, colour, coverage);
                }
            }
        }
        if (underlineNext) {
            underlineLeft = x;
            underlineRight = x + advance;
            underlineNext = false;
        }
        x += advance;
    }
    if (canvas.pixels && underlineLeft >= 0)
        canvas.fill({ underlineLeft, baseline + 1, underlineRight, baseline + 2 }, colour);
    return x - start;
}

int MenuPainter::baselineIn(const pw::Rect& item) const
{
    // Centres the span from ascender to descender, the descender counting as a positive distance
    // below the baseline. With the default 10 and 3, an item from 1 to 21 gets 1 + (20 + 10 - 3) /
    // 2 = 14.
    return item.top + (item.bottom - item.top + ascender_ - descender_) / 2;
}

std::vector<pw::Rect> MenuPainter::layoutBar(const std::vector<Entry>& entries, int height) const
{
    std::vector<pw::Rect> items;
    int x = 0;
    for (const Entry& entry : entries) {
        // Without a font "&File" counts four characters, so its item is 4 * 7 + 2 * 8 = 44 pixels
        // wide.
        const int w = entry.separator ? kBarPadding : textWidth(labelOf(entry.text)) + 2 * kBarPadding;
        items.push_back({ x, 0, x + w, height });
        x += w;
    }
    return items;
}

std::vector<pw::Rect> MenuPainter::layoutPopup(
    const std::vector<Entry>& entries, int& width, int& height) const
{
    int labels = 0;
    int accelerators = 0;
    for (const Entry& entry : entries) {
        if (entry.separator)
            continue;
        labels = std::max(labels, textWidth(labelOf(entry.text)));
        accelerators = std::max(accelerators, textWidth(acceleratorOf(entry.text)));
    }
    // The widest label and the widest accelerator may come from different entries, which keeps
    // both columns aligned. Without a font, "Open" with "Ctrl+O" gives 20 + 28 + 24 + 42 + 20 =
    // 134, and a pop-up width of 136.
    const int inner
        = kPopupMargin + labels + (accelerators > 0 ? kAcceleratorGap + accelerators : 0) + kPopupMargin;
    std::vector<pw::Rect> items;
    int y = kBorder;
    for (const Entry& entry : entries) {
        const int h = entry.separator ? kSeparatorHeight : kItemHeight;
        items.push_back({ kBorder, y, kBorder + inner, y + h });
        y += h;
    }
    width = inner + 2 * kBorder;
    height = y + kBorder;
    return items;
}

void MenuPainter::paintBar(
    Canvas& canvas, const std::vector<Entry>& entries, const std::vector<pw::Rect>& items, int selected) const
{
    canvas.fill({ 0, 0, canvas.width, canvas.height }, kBackground);
    canvas.fill({ 0, canvas.height - 1, canvas.width, canvas.height }, kLine);
    for (std::size_t i = 0; i < entries.size() && i < items.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.separator)
            continue;
        const bool highlighted = static_cast<int>(i) == selected;
        pw::Rect item = items[i];
        // The last row holds the line drawn above; shortening the item keeps the highlight from
        // covering it.
        item.bottom -= 1;
        if (highlighted)
            canvas.fill(item, kHighlight);
        // The highlight colour wins over grey, so a selected greyed entry looks like any other
        // selected one.
        const std::uint32_t colour = highlighted ? kHighlightText : entry.greyed ? kGreyedText : kText;
        drawText(canvas, item.left + kBarPadding, baselineIn(item), labelOf(entry.text), colour, true);
    }
}

void MenuPainter::paintPopup(
    Canvas& canvas, const std::vector<Entry>& entries, const std::vector<pw::Rect>& items, int selected) const
{
    canvas.fill({ 0, 0, canvas.width, canvas.height }, kLine);
    // Painting the inside over a full fill of the line colour leaves a frame kBorder pixels wide.
    canvas.fill({ kBorder, kBorder, canvas.width - kBorder, canvas.height - kBorder }, kBackground);
    for (std::size_t i = 0; i < entries.size() && i < items.size(); ++i) {
        const Entry& entry = entries[i];
        const pw::Rect& item = items[i];
        if (entry.separator) {
            // A separator from 21 to 28 gets its line in row 24, with three rows free on each
            // side.
            const int middle = (item.top + item.bottom) / 2;
            canvas.fill({ item.left + 2, middle, item.right - 2, middle + 1 }, kLine);
            continue;
        }
        const bool highlighted = static_cast<int>(i) == selected;
        if (highlighted)
            canvas.fill(item, kHighlight);
        const std::uint32_t colour = highlighted ? kHighlightText : entry.greyed ? kGreyedText : kText;
        const int baseline = baselineIn(item);
        if (entry.checked) {
            // The code point fits one UTF-16 unit, so the narrowing cast loses nothing; the same
            // holds for the arrow below.
            const std::u16string mark(1, static_cast<char16_t>(kCheckMark));
            drawText(canvas, item.left + (kPopupMargin - textWidth(mark)) / 2, baseline, mark, colour, false);
        }
        drawText(canvas, item.left + kPopupMargin, baseline, labelOf(entry.text), colour, true);
        const std::u16string_view accelerator = acceleratorOf(entry.text);
        if (!accelerator.empty()) {
            drawText(canvas, item.right - kPopupMargin - textWidth(accelerator), baseline, accelerator,
                colour, false);
        }
        if (entry.submenu) {
            const std::u16string arrow(1, static_cast<char16_t>(kSubmenuArrow));
            // Centres the arrow in the right margin, which the accelerator leaves free by ending
            // where that margin begins.
            drawText(canvas, item.right - kPopupMargin + (kPopupMargin - textWidth(arrow)) / 2, baseline,
                arrow, colour, false);
        }
    }
}

} // namespace platform::x11
