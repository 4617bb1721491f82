#include "sampleimport/samples/groove_keys.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstdint>

namespace morvex {
namespace {

void loadIfEmpty(const std::u16string& sourcePath, ByteArray& bytes)
{
    if (bytes.empty() && !sourcePath.empty())
        LoadFile(sourcePath, bytes);
}

// The byte position of the first exact match of the key; -1 when absent.
int64_t findKey(const ByteArray& bytes, const char16_t* key)
{
    const std::u16string text(key);
    const int32_t length = static_cast<int32_t>(text.size());
    for (uint64_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == text[0] && GetStringFromByteArray(bytes, static_cast<int64_t>(i), length) == text)
            return static_cast<int64_t>(i);
    }
    return -1;
}

} // namespace

std::u16string GetGrooveWavPath(const std::u16string& sourcePath, ByteArray& bytes)
{
    loadIfEmpty(sourcePath, bytes);
    const int64_t at = findKey(bytes, u"Wav Path");
    if (at <= 0)
        return {};
    const int32_t length = GetFourIntel(bytes, at + 8);
    const std::u16string stored = GetStringFromByteArray(bytes, at + 12, length);
    if (stored.empty())
        return {};
    if (FileExists(stored))
        return stored;
    const std::u16string beside = GetFolderPart(sourcePath) + GetFileNamePart(stored);
    return FileExists(beside) ? beside : std::u16string();
}

int32_t GetGroovePositionCount(const std::u16string& sourcePath, ByteArray& bytes, int32_t& position)
{
    loadIfEmpty(sourcePath, bytes);
    const int64_t at = findKey(bytes, u"Positions");
    if (at >= 0)
        position = static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX));
    if (position < 1)
        return 0;
    const int64_t count = GetFourIntel(bytes, static_cast<int64_t>(position) + 9);
    // A count cannot name more positions than the bytes after it hold.
    const int64_t room = std::max<int64_t>(0, (static_cast<int64_t>(bytes.size()) - position - 13) / 4);
    return static_cast<int32_t>(std::clamp<int64_t>(count, 0, room));
}

int32_t GetGrooveGridKey(const std::u16string& sourcePath, ByteArray& bytes)
{
    loadIfEmpty(sourcePath, bytes);
    const int64_t at = findKey(bytes, u"Zavo-D Grid");
    if (at <= 0)
        return 0;
    const float value = static_cast<float>(GetFourIntel(bytes, at + 43));
    return FloatToInt(std::min(value * value, 2147483520.0f));
}

void GetGrooveExtras(const std::u16string& sourcePath, ByteArray& bytes, int32_t& first, int32_t& second,
                     int32_t& third)
{
    loadIfEmpty(sourcePath, bytes);
    const std::u16string text =
        GetStringFromByteArray(bytes, 0, static_cast<int32_t>(std::min<uint64_t>(bytes.size(), INT32_MAX)));
    const int32_t found = InStr(text, u"Extras 1");
    if (found < 1) {
        first = 60;
        second = 4;
        third = 4;
        return;
    }
    const int64_t k = found - 1;
    first = GetFourIntel(bytes, k + 12);
    second = GetFourIntel(bytes, k + 16);
    third = GetFourIntel(bytes, k + 20);
}

} // namespace morvex
