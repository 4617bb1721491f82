#include "app/dialog_controls.h"

namespace dialogcontrols {

std::string wrapText(const std::string& text, const QV::QGL::Font* font, int32_t width)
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
            const std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && font->textWidth(longer) > width) {
                out += line + "\n";
                line = word;
            } else {
                line = longer;
            }
            at = space + 1;
        }
        out += line;
        if (end >= text.size())
            break;
        out += "\n";
        start = end + 1;
    }
    return out;
}

} // namespace dialogcontrols
