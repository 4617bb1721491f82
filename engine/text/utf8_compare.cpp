/*
 * Compares two texts by decoding one code point from each per step until they differ or one ends.
 */
#include "engine/text/utf8_compare.h"

#include "varave/gp/string_utils.h"
#include "varave/gp/text_encoding.h"

#include <stdexcept>

namespace {

// Advances p past the sequence it decodes, which is what moves the comparison loop forward.
char32_t nextCodePoint(const char*& p, const char* end)
{
    const char32_t cp = QV::GP::detail::decodeUTF8(p, end);
    if (cp == QV::GP::detail::kInvalidCodePoint)
        throw std::out_of_range(QV::GP::kInvalidUTF8Message);
    return cp;
}

} // namespace

int compareUtf8(const std::string& a, const std::string& b, bool caseSensitive)
{
    const char* pa = a.data();
    const char* pb = b.data();
    const char* endA = pa + a.size();
    const char* endB = pb + b.size();
    while (pa < endA && pb < endB) {
        char32_t ca = nextCodePoint(pa, endA);
        char32_t cb = nextCodePoint(pb, endB);
        if (!caseSensitive) {
            ca = QV::GP::toUpperCodePoint(ca);
            cb = QV::GP::toUpperCodePoint(cb);
        }
        // Returning here leaves the rest undecoded, so malformed bytes after the first difference
        // go unnoticed.
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (pa < endA)
        return 1;
    return pb < endB ? -1 : 0;
}
