/*
 * Turns offsets in a loaded HALion file into texts, section positions and key-switch values,
 * keeping no state between calls. Positions build on each other: the text base leads to the end of
 * the two texts, and that end is the base from which the section distances are added up.
 * GetHALionSampleValues joins these steps over the whole chunk list and then turns the raw keys
 * into ranks. The format version has to be known first, since the section distances depend on it.
 */
#include "sampleimport/formats/halion/halion_chunks.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace morvex {

namespace {

using emu::u8;
using emu::u32be;

constexpr int64_t kHALionFirstChunk = 60;
constexpr uint32_t kKeySwitchType = 122;

// The file stores the float's bits as a big-endian word, so the word is read as a number first and
// its bits are then copied; memcpy avoids the undefined behaviour of a pointer cast.
float floatAt(const ByteArray& bytes, int64_t at)
{
    const uint32_t word = u32be(bytes, at);
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// With a chunk at 60 the byte at 76 decides: 255 gives base 130, so the path starts at 146,
// otherwise it starts at 76.
int64_t textBase(const ByteArray& bytes, int64_t chunk) { return u8(bytes, chunk + 16) == 255 ? chunk + 70 : chunk; }

std::u16string storedText(const ByteArray& bytes, int64_t at, int32_t limit, bool keepTrailingSpaces)
{
    return GetStringFromByteArray(bytes, at, limit, 1, false, keepTrailingSpaces);
}

int64_t textLength(const std::u16string& text) { return static_cast<int64_t>(text.size()); }

} // namespace

int32_t GetHALionVersion(const ByteArray& bytes, int64_t offset)
{
    // The signed cast makes codes with the top bit set negative, so they count as version 0.
    const auto code = static_cast<int32_t>(u32be(bytes, offset + 8));
    return code >= 4112 ? 2 : code == 4111 ? 1 : 0;
}

int64_t GetHALionStringsEnd(const ByteArray& bytes, int64_t chunk)
{
    const int64_t base = textBase(bytes, chunk);
    const int64_t path = textLength(storedText(bytes, base + 16, 256, false));
    const int64_t name = textLength(storedText(bytes, base + 17 + path, 256, false));
    // 17 is the 16 bytes before the path plus its terminator, the last 1 the name's terminator: a
    // path of 10 and a name of 4 characters give base + 32.
    return base + 17 + path + name + 1;
}

int64_t GetHALionSampleNames(const ByteArray& bytes, int64_t chunk, std::u16string& path, std::u16string& name)
{
    const int64_t base = textBase(bytes, chunk);
    path = storedText(bytes, base + 16, 512, true);
    int64_t end = base + 17 + textLength(path);
    name = storedText(bytes, end, 512, true);
    end += textLength(name) + 1;
    if (name.empty())
        name = GetFileNamePart(path);
    // Trimming waits until both lengths are in `end`; done earlier, it would shift the start of
    // the name and the returned position.
    path = TrimControlChars(path);
    name = RTrimStr(name);
    return end;
}

int64_t SkipHaSmNames(const ByteArray& bytes, int64_t chunk)
{
    std::u16string path;
    std::u16string name;
    return GetHALionSampleNames(bytes, chunk, path, name);
}

int64_t FindHaSmBlock(const ByteArray& bytes, int64_t base, int32_t version, int32_t kind)
{
    const int64_t s1 = base + 68;
    // Counts are widened to 64 bits before the multiplication, as a large count times 24 would
    // wrap in 32. With base 100, version 2, c1 = 2 and c2 = 1, section 1 is at 168, 9 at 220, 2 at
    // 260, 10 at 288, 3 at 478, 5 at 928 and 7 at 1246.
    const int64_t s9 = s1 + 4 + 24 * int64_t { u32be(bytes, s1) };
    const int64_t s2 = s9 + 40;
    const int64_t s10 = s2 + 4 + 24 * int64_t { u32be(bytes, s2) };
    const int64_t s3 = s10 + 190;
    const int64_t s4 = s3 + 146;
    const int64_t s5 = s4 + (version == 1 ? 256 : version == 2 ? 304 : 0);
    const int64_t s6 = s5 + 26;
    const int64_t s7 = s6 + 292;
    switch (kind) {
    case 1: return s1;
    case 2: return s2;
    case 3: return s3;
    case 4: return s4;
    case 5: return s5;
    case 6: return s6;
    case 7: return s7;
    case 9: return s9;
    case 10: return s10;
    default: return s7 + 74;
    }
}

int64_t GetHALionSection(const ByteArray& bytes, int64_t chunk, int32_t version, int32_t code)
{
    // Code 259 (0x103) means section 3 counted from behind the texts, code 3 the same section
    // counted from the chunk itself.
    const int64_t base = code > 255 ? GetHALionStringsEnd(bytes, chunk) : chunk;
    const int32_t number = code > 255 ? code & 0xFF : code;
    if (version <= 0 || number == 0)
        return base;
    return FindHaSmBlock(bytes, base, version, number);
}

int32_t HALionSourceSlot(int32_t code)
{
    switch (code) {
    case 7: return 0;
    case 8: return 1;
    case 9: return 2;
    case 10: return 3;
    case 14: return 4;
    case 18: return 5;
    case 3: return 6;
    case 19: return 7;
    case 4: return 8;
    case 20: return 9;
    case 5: return 10;
    case 21: return 11;
    default: return -1;
    }
}

bool IsHALionSourceSlot(int32_t slot, int32_t code)
{
    // Testing slot >= 0 keeps a slot of -1 from matching the codes without a slot, for which
    // HALionSourceSlot also gives -1.
    return code != 14 && code != 18 && slot >= 0 && HALionSourceSlot(code) == slot;
}

int32_t GetHALionSampleValues(const ByteArray& bytes, int32_t version, std::vector<int32_t>& values,
                              int32_t& length, int32_t wanted, int32_t& distinct, int32_t sourceType,
                              uint8_t flag)
{
    if (wanted <= 0) {
        AssertFailed("SampleConvertUtils", "ReDim", __LINE__);
        values.clear();
        length = 0;
        distinct = 0;
        return 2;
    }
    values.assign(static_cast<size_t>(wanted), 0);
    length = wanted;
    const bool sampleSource = sourceType == 192 || sourceType == 193 || sourceType == 225 || sourceType == 271
        || sourceType == 272;
    if (sampleSource && flag == 0) {
        distinct = 0;
        return 2;
    }
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t listed = version <= 0 ? 5 : 6;
    size_t chunk = 0;
    for (int64_t p = kHALionFirstChunk; p > 0 && p < size - 4 && chunk < values.size();) {
        if (emu::tagAt(bytes, p, "HaSm")) {
            const int64_t names = SkipHaSmNames(bytes, p);
            const int64_t block = version <= 0 ? names + 1260 : FindHaSmBlock(bytes, names, version, 7);
            for (int64_t k = 0; k < listed; ++k) {
                const int64_t m = u32be(bytes, block + 36 + 4 * k);
                if (m < 5 || m > 7)
                    continue;
                // Slot value 6 picks record 1, at block + 12 with its type word at block + 20. A
                // later slot overwrites an earlier one, and key 60.0 is kept as 61 so that 0 stays
                // free for "no key switch".
                const int64_t record = block + 12 * (m - 5);
                if (u32be(bytes, record + 8) == kKeySwitchType)
                    values[chunk] = (FloatToInt(floatAt(bytes, record)) & 0xFF) + 1;
            }
            // Chunks without a key switch advance the index too, so entry k belongs to the k-th
            // sample chunk.
            ++chunk;
        }
        p += 8 + int64_t { u32be(bytes, p + 4) };
    }
    // The set is complete before any value is replaced: 0, 61, 0, 63 gives the ranks 0, 61, 63,
    // and the list becomes 0, 1, 0, 2 with `distinct` 3.
    std::set<int32_t> ranks;
    for (int32_t v : values) {
        if (v >= 0 && v <= 128)
            ranks.insert(v);
    }
    for (int32_t& v : values) {
        if (v >= 0 && v <= 128)
            v = static_cast<int32_t>(std::distance(ranks.begin(), ranks.find(v)));
    }
    distinct = static_cast<int32_t>(ranks.size());
    return 2;
}

} // namespace morvex
