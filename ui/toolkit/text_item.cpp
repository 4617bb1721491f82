#include "ui/toolkit/text_item.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/font.h"

#include <algorithm>
#include <climits>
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

// Rectangles and insets come from files: positions are worked out wide and
// saturated, never overflowed.
int32_t aligned(int32_t mode, int64_t start, int64_t room, int64_t size)
{
    switch (mode) {
    case TextItem::kCentre:
        return Control::saturated(start + (room - size) / 2);
    case TextItem::kEnd:
        return Control::saturated(start + room - size);
    default:
        return Control::saturated(start);
    }
}

// The longest start of the line, cut at a code point, that fits with the
// tail after it.
std::string cutToFit(std::string_view line, std::string_view tail, TrueTypeFont& face, int64_t room)
{
    std::size_t end = line.size();
    while (end > 0) {
        std::string candidate(line.substr(0, end));
        candidate += tail;
        if (face.textWidth(candidate) <= room)
            return candidate;
        // Back over one code point (continuation bytes are 10xxxxxx).
        do
            --end;
        while (end > 0 && (uint8_t(line[end]) & 0xC0u) == 0x80u);
    }
    return std::string(tail);
}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

bool TextItem::setElisionMode(int32_t mode)
{
    if (mode == elision)
        return false;
    elision = mode;
    return true;
}

bool TextItem::setAlternateText(const std::string& text)
{
    if (text == alternate)
        return false;
    alternate = text;
    return true;
}

std::string TextItem::elided(std::string_view line, const Font* font, int64_t room) const
{
    if (elision == kElideNone || !font || !font->trueType())
        return std::string(line);
    TrueTypeFont& face = *font->trueType();
    if (face.textWidth(line) <= room)
        return std::string(line);
    if (elision == kElidePath) {
        // The first part (up to and with its separator) and the file name
        // are kept; the folders between go from the front until it fits.
        std::size_t head = 0;
        while (head < line.size() && isPathSeparator(line[head]))
            ++head;
        while (head < line.size() && !isPathSeparator(line[head]))
            ++head;
        if (head < line.size()) {
            const std::string_view first = line.substr(0, head + 1);
            std::size_t from = head + 1;
            for (;;) {
                std::size_t next = from;
                while (next < line.size() && !isPathSeparator(line[next]))
                    ++next;
                if (next >= line.size())
                    break; // only the file name is left
                from = next + 1;
                std::string candidate(first);
                candidate += alternate;
                candidate += line[next];
                candidate += line.substr(from);
                if (face.textWidth(candidate) <= room)
                    return candidate;
            }
        }
    }
    return cutToFit(line, alternate, face, room);
}

int32_t TextItem::width(const Font* font) const
{
    if (!font || !font->trueType())
        return 0;
    int32_t widest = 0;
    for (std::string_view line : linesOf(text))
        widest = std::max(widest, font->trueType()->textWidth(line));
    return widest;
}

int32_t TextItem::height(const Font* font) const
{
    if (!font || !font->trueType())
        return 0;
    const TrueTypeFont& face = *font->trueType();
    const int64_t lineHeight = std::max(face.lineHeight(), 1);
    const int64_t reach = std::max<int64_t>(lineHeight, int64_t(face.ascender()) + face.descender());
    return Control::saturated(int64_t(linesOf(text).size() - 1) * lineHeight + reach);
}

void TextItem::draw(QV::UIA::Picture& picture, const Font* font, const QV::GP::Rect& rect, int32_t shiftX,
                    int32_t shiftY) const
{
    if (!font || !font->trueType() || text.empty())
        return;
    TrueTypeFont& face = *font->trueType();
    const int64_t left = int64_t(rect.left) + insets[0] + shiftX;
    const int64_t top = int64_t(rect.top) + insets[2] + shiftY;
    const int64_t roomX = int64_t(rect.right) - rect.left - insets[0] - insets[1];
    const int64_t roomY = int64_t(rect.bottom) - rect.top - insets[2] - insets[3];
    if (roomX <= 0 || roomY <= 0)
        return;
    const std::vector<std::string_view> lines = linesOf(text);
    const int32_t lineHeight = std::max(face.lineHeight(), 1);
    // The line spacing may be less than the glyphs reach below it (an
    // underscore, a descender's last row): a line's box keeps them while
    // they lie inside the item's room.
    const int64_t reach = std::max<int64_t>(lineHeight, int64_t(face.ascender()) + face.descender());
    const int64_t roomBottom = top + roomY;
    int64_t y = aligned(vertical, top, roomY, int64_t(lineHeight) * int64_t(lines.size()));
    for (std::string_view whole : lines) {
        if (y > int64_t(INT32_MAX) - lineHeight)
            return; // the lines left lie beyond any picture
        const std::string shortened = elision == kElideNone ? std::string() : elided(whole, font, roomX);
        const std::string_view line = elision == kElideNone ? whole : std::string_view(shortened);
        const int32_t lineWidth = int32_t(std::min<int64_t>(face.textWidth(line), roomX));
        const int32_t x = aligned(horizontal, left, roomX, lineWidth);
        // The box the font draws in must end inside the integer range.
        const int64_t right = std::min<int64_t>(left + roomX, INT32_MAX);
        const int32_t boxHeight = int32_t(std::max<int64_t>(lineHeight, std::min(reach, roomBottom - y)));
        face.drawText(picture, x, int32_t(y), Control::saturated(right - x), boxHeight, colour, line,
                      font->rendering() != Font::kRenderTwoLevels);
        y += lineHeight;
    }
}

namespace {

// The bytes of `word`'s first line when it is broken to `width` (see
// wrapText): never 0, never inside a character.
std::size_t brokenLineLength(std::string_view word, const Font& font, int32_t width)
{
    const auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::size_t fitting = 0;
    for (std::size_t end = 1; end <= word.size(); ++end) {
        if (end < word.size() && isContinuation(word[end]))
            continue;
        if (font.textWidth(word.substr(0, end)) > width)
            break;
        fitting = end;
    }
    if (fitting == 0) {
        fitting = 1;
        while (fitting < word.size() && isContinuation(word[fitting]))
            ++fitting;
        return fitting;
    }
    const std::size_t slash = word.substr(0, fitting).rfind('/');
    if (slash != std::string_view::npos && slash + 1 >= fitting / 2 && slash + 1 < fitting)
        return slash + 1;
    return fitting;
}

} // namespace

std::string wrapText(const std::string& text, const Font* font, int32_t width, bool breakWords)
{
    if (!font)
        return text;
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        std::size_t at = 0;
        while (at <= paragraph.size()) {
            const std::size_t space = std::min(paragraph.find(' ', at), paragraph.size());
            const std::string word = paragraph.substr(at, space - at);
            at = space + 1;
            const std::string longer = line.empty() ? word : line + " " + word;
            if (line.empty() || font->textWidth(longer) <= width) {
                line = longer;
            } else {
                out += line + "\n";
                line = word;
            }
            if (!breakWords)
                continue;
            // A word too wide on its own line is broken until the rest fits.
            std::string_view rest = line;
            while (line == word && !rest.empty() && font->textWidth(rest) > width) {
                const std::size_t cut = brokenLineLength(rest, *font, width);
                out += std::string(rest.substr(0, cut)) + "\n";
                rest.remove_prefix(cut);
            }
            line = std::string(rest);
        }
        out += line;
        if (end >= text.size())
            break;
        out += "\n";
        start = end + 1;
    }
    return out;
}

std::string expandTabs(const std::string& text, const Font* font)
{
    if (!font || text.find('\t') == std::string::npos)
        return text;
    // The average character as dialog units measure it: the alphabet's
    // width over its 52 letters, rounded.
    const int32_t average =
        (font->textWidth(std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) / 26 + 1) / 2;
    const int32_t column = std::max(8 * average, 1);
    std::string out;
    std::size_t lineStart = 0;
    // The column the last tab of the line reached: the spaces may end a
    // little short of it, and the next tab goes on from the column.
    int32_t reached = 0;
    const auto lineWidth = [&] { return font->textWidth(std::string_view(out).substr(lineStart)); };
    for (const char c : text) {
        if (c != '\t') {
            out += c;
            if (c == '\n') {
                lineStart = out.size();
                reached = 0;
            }
            continue;
        }
        const int32_t stop = (std::max(lineWidth(), reached) / column + 1) * column;
        reached = stop;
        // At least one space; then as many as bring the text nearest the
        // column without a space more than needed.
        out += ' ';
        for (int32_t now = lineWidth(); now < stop;) {
            out += ' ';
            const int32_t next = lineWidth();
            if (next - stop > stop - now) {
                out.pop_back();
                break;
            }
            now = next;
        }
    }
    return out;
}

} // namespace QV::QGL::DETAIL
