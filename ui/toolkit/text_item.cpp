#include "ui/toolkit/text_item.h"

#include "ui/toolkit/font.h"

#include <algorithm>
#include <vector>

namespace QV::QGL::DETAIL {

namespace {

std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t feed = text.find('\n');
        lines.push_back(text.substr(0, feed));
        if (feed == std::string_view::npos)
            return lines;
        text.remove_prefix(feed + 1);
    }
}

int32_t aligned(int32_t mode, int32_t start, int32_t room, int32_t size)
{
    switch (mode) {
    case TextItem::kCentre:
        return start + (room - size) / 2;
    case TextItem::kEnd:
        return start + room - size;
    default:
        return start;
    }
}

} // namespace

int32_t TextItem::width(const Font* font) const
{
    if (!font || !font->trueType())
        return 0;
    int32_t widest = 0;
    for (std::string_view line : linesOf(text))
        widest = std::max(widest, font->trueType()->textWidth(line));
    return widest;
}

void TextItem::draw(QV::UIA::Picture& picture, const Font* font, const QV::GP::Rect& rect, int32_t shiftX,
                    int32_t shiftY) const
{
    if (!font || !font->trueType() || text.empty())
        return;
    TrueTypeFont& face = *font->trueType();
    const int32_t left = rect.left + insets[0] + shiftX;
    const int32_t top = rect.top + insets[2] + shiftY;
    const int32_t roomX = (rect.right - rect.left) - insets[0] - insets[1];
    const int32_t roomY = (rect.bottom - rect.top) - insets[2] - insets[3];
    if (roomX <= 0 || roomY <= 0)
        return;
    const std::vector<std::string_view> lines = linesOf(text);
    const int32_t lineHeight = std::max(face.lineHeight(), 1);
    int32_t y = aligned(vertical, top, roomY, lineHeight * int32_t(lines.size()));
    for (std::string_view line : lines) {
        const int32_t lineWidth = std::min(face.textWidth(line), roomX);
        const int32_t x = aligned(horizontal, left, roomX, lineWidth);
        face.drawText(picture, x, y, left + roomX - x, lineHeight, colour, line,
                      font->rendering() != Font::kRenderTwoLevels);
        y += lineHeight;
    }
}

} // namespace QV::QGL::DETAIL
