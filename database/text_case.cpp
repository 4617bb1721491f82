/*
 * Walks UTF-8 text one character at a time, to upper-case it or to cut it to a byte limit. Both
 * functions step over malformed bytes instead of failing, so they finish on any input.
 */
#include "database/text_case.h"

#include "platform/text/utf_text.h"
#include "varave/gp/string_utils.h"


namespace QV::DB {

std::string upperCaseText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* const start = p;
        // Decoding moves p past what it read, so start to p is exactly the run to copy when it is
        // malformed.
        const char32_t cp = platform::text::decodeUtf8(p, end);
        if (cp == platform::text::kInvalidCodePoint)
            out.append(start, p); // malformed bytes are kept as they are
        else
            platform::text::appendUtf8(out, QV::GP::toUpperCodePoint(cp));
    }
    return out;
}

std::string cutAtCharacter(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin;
    while (static_cast<std::size_t>(at - begin) < limit) {
        const char* next = at;
        // A malformed byte counts as one character of its own.
        if (platform::text::decodeUtf8(next, end) == platform::text::kInvalidCodePoint)
            next = at + 1;
        // For "aé" (3 bytes) and limit 2, "é" would end at byte 3, so the cut stays at 1 and gives
        // "a".
        if (static_cast<std::size_t>(next - begin) > limit)
            break;
        at = next;
    }
    return text.substr(0, static_cast<std::size_t>(at - begin));
}

} // namespace QV::DB
