/*
 * Turns fixed-length byte fields into UTF-16 texts and writes byte arrays at a place in a stream.
 * The reader settles the range first, then maps one byte per character, and trims and sanitizes
 * only the finished text. The 32-bit write builds its bytes in a small array and hands them to the
 * general one.
 */
#include "sampleimport/support/byte_array_text.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/text_helpers.h"

namespace morvex {

std::u16string GetStringFromByteArray(const ByteArray& bytes, const int64_t& position, int32_t length,
                                      const int32_t& step, const bool& sanitize, const bool& keepTrailingSpaces)
{
    // Tested before the casts below, which would turn a negative position into a huge unsigned
    // one.
    if (position < 0) {
        AssertFailed("ByteWork", "GetStringFromByteArray", __LINE__);
        return {};
    }
    const uint64_t size = bytes.size();
    if (size == 0 || static_cast<uint64_t>(position) >= size || length < 1 || step < 1)
        return {};
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(length), size - static_cast<uint64_t>(position));
    std::u16string text;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t at = static_cast<uint64_t>(position) + k * static_cast<uint64_t>(step);
        // Still needed after the cut above, which counts bytes and ignores the step: 10 bytes,
        // position 6 and step 2 allow 4 characters, but the third would lie at 10.
        if (at >= size)
            break;
        const unsigned char byte = bytes.data()[at];
        if (byte == 0)
            break;
        text.push_back(byte < 32 ? u' ' : byte == 127 ? u'-' : AnsiToUnit(byte));
    }
    if (!keepTrailingSpaces)
        text = RTrimStr(text);
    return sanitize ? SanitizeFileName(text) : text;
}

std::u16string GetStringFromByteArray(const ByteArray& bytes, const int64_t& position, int32_t length,
                                      const int32_t& step)
{
    return GetStringFromByteArray(bytes, position, length, step, false, false);
}

void PutBytesAt(std::ostream& stream, int64_t position, const ByteArray& bytes)
{
    if (stream.good())
        stream.seekp(position - 1);
    for (uint64_t i = 0; i < bytes.size() && stream.good(); ++i)
        stream.put(static_cast<char>(bytes.data()[i]));
}

void PutFourIntelAt(std::ostream& stream, int64_t position, int32_t value)
{
    ByteArray bytes;
    // Exactly four bytes, so the store at index 0 lies wholly inside.
    bytes.SetSize(4);
    SetFourIntel(bytes, 0, value);
    PutBytesAt(stream, position, bytes);
}

} // namespace morvex
