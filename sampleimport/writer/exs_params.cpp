/*
 * Keeps a parameter chunk as raw bytes, where the position of an id byte gives the position of its
 * 16-bit value. The constructor lays out a default chunk; WriteChunk replaces it and settles the
 * byte orders and the layout flag on which later calls depend. GetModRouting reads slot codes in
 * the header's byte order, while ReadParam and the writing methods use the values' own. SetParam
 * and AddMod change the bytes in place, and ExportChunk copies them out under a rewritten header.
 */
#include "sampleimport/writer/exs_params.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/writer/mod_codes.h"

#include <algorithm>
#include <cstring>

namespace morvex {
namespace {

constexpr const char* kEXSParamSource = "EXSParam";
// The EXS24 selector of the modulation code maps.
constexpr int32_t kEXSCodes = 225;

// Slot 2, for example, has its destination at id 185, source at 186, amount at 188, further value
// at 235 and off switch at 246.
constexpr int32_t kSlotDestinationBase = 173;
constexpr int32_t kSlotSourceBase = 174;
constexpr int32_t kSlotAmountBase = 176;
constexpr int32_t kSlotThirdBase = 233;
constexpr int32_t kSlotOffBase = 244;
constexpr int32_t kSlotStride = 6;

// Index k here pairs with index k of kDefaultValues, so an entry must be added or removed in both
// tables at the same place.
constexpr std::array<uint8_t, 41> kDefaultIds = {
    7, 8, 3, 4, 10, 5, 20, 72, 73, 44, 243, 30, 29, 75, 46, 90, 89, 60, 61, 62, 64,
    63, 76, 77, 78, 79, 80, 92, 91, 82, 83, 84, 81, 85, 95, 98, 97, 165, 167, 166, 172,
};

// The defaults of kDefaultIds in order, then the further values the default
// chunk carries under id 0.
constexpr std::array<int16_t, 90> kDefaultValues = {
    -4, 0, 2, -1, 0, 64, 0, 0, 0, 0, 0, 1000, 0, 100, 0, -60, 0, 0, 98, 0, 0,
    34, 0, 0, 0, 0, 9, 0, 0, 0, 55, 0, 127, 17, 33, 0, 0, 1, 98, -1, 64,
    2, -3, -1, 1000, 1000, 6, -12, 1, 0, 346, 4, -16, -3, 15, 15, 1, 8, -11, 1, 0, 7, 8, -3, -1, 130, 130, 0,
    -1, -1, 0, 0, 0, -1, -1, 0, 0, 0, -1, -1, 0, 0, 0, -1, -1, 0, 0, 0,
    -1, -1,
};

constexpr char kDefaultName[] = "Default Param";

// An offset outside the chunk gives 0, which idAt passes on as a free position, so scans can run
// over all 100 positions of a short chunk.
uint8_t byteAt(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && static_cast<uint64_t>(at) < bytes.size() ? bytes.data()[at] : 0;
}

void putBytes(ByteArray& bytes, uint64_t at, const char* text, uint64_t count)
{
    if (at + count <= bytes.size())
        std::memcpy(bytes.data() + at, text, count);
}

void putFour(ByteArray& bytes, uint64_t at, uint32_t value, bool bigEndian)
{
    if (at + 4 > bytes.size())
        return;
    for (uint64_t i = 0; i < 4; ++i) {
        // The default size field, 304 or 0x130, becomes the bytes 00 00 01 30 in big-endian order
        // and 30 01 00 00 in little-endian order.
        const uint64_t shift = bigEndian ? 8 * (3 - i) : 8 * i;
        bytes.data()[at + i] = static_cast<uint8_t>(value >> shift);
    }
}

} // namespace

CEXSParams::CEXSParams() : defaultIds_(kDefaultIds), defaultValues_(kDefaultValues)
{
    chunk_.Allocate(kDefaultChunkSize);
    // The zero fill leaves byte 0 as the big-endian mark, matching the initial flags, and gives
    // the positions after the listed ids the id 0.
    chunk_.ZeroMem(0, kDefaultChunkSize);
    chunk_[1] = 1;
    chunk_[3] = 4;
    putFour(chunk_, 4, kDefaultChunkSize - 84, true);
    putBytes(chunk_, 16, "SOBT", 4);
    putBytes(chunk_, 20, kDefaultName, sizeof kDefaultName - 1);
    putFour(chunk_, 84, kPositions, true);
    for (std::size_t k = 0; k < defaultIds_.size(); ++k)
        chunk_[kIdsOffset + k] = defaultIds_[k];
    for (std::size_t k = 0; k < defaultValues_.size(); ++k) {
        const auto value = static_cast<uint16_t>(defaultValues_[k]);
        chunk_[kValuesOffset + 2 * k] = static_cast<uint8_t>(value >> 8);
        chunk_[kValuesOffset + 2 * k + 1] = static_cast<uint8_t>(value);
    }
}

int32_t CEXSParams::idAt(int32_t k) const
{
    return byteAt(chunk_, kIdsOffset + int64_t { k });
}

int32_t CEXSParams::valueAt(int32_t k, bool bigEndian) const
{
    const int64_t at = kValuesOffset + 2 * int64_t { k };
    const uint8_t first = byteAt(chunk_, at);
    const uint8_t second = byteAt(chunk_, at + 1);
    // The bytes FF C4 read big-endian form 0xFFC4, and the signed 16-bit cast on return turns that
    // into -60.
    const auto word = static_cast<uint16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    return static_cast<int16_t>(word);
}

// Stores the low 16 bits of the value in the values' byte order, so 40000 reads back as -25536.
// The caller passes its own name and line so that a refused write is reported under the calling
// method.
bool CEXSParams::writeValue(int32_t k, int32_t value, const char* function, int line)
{
    const int64_t at = kValuesOffset + 2 * int64_t { k };
    if (k < 0 || static_cast<uint64_t>(at) + 2 > chunk_.size()) {
        AssertFailed(kEXSParamSource, function, line);
        return false;
    }
    const auto word = static_cast<uint16_t>(value);
    const auto high = static_cast<uint8_t>(word >> 8);
    const auto low = static_cast<uint8_t>(word);
    chunk_.data()[at] = valuesBigEndian_ ? high : low;
    chunk_.data()[at + 1] = valuesBigEndian_ ? low : high;
    return true;
}

int32_t CEXSParams::findId(int32_t id, int32_t last) const
{
    for (int32_t k = 0; k <= last; ++k)
        if (idAt(k) == id)
            return k;
    return -1;
}

void CEXSParams::WriteChunk(const ByteArray& bytes)
{
    if (bytes.size() >= 1000)
        AssertFailed(kEXSParamSource, "CEXSParams::WriteChunk", __LINE__);
    chunk_ = bytes;
    headerBigEndian_ = valuesBigEndian_ = byteAt(chunk_, 0) == 0;
    const int32_t orderProbe = findId(3);
    // The probe relies on id 3 holding a small value: 2 is stored as 00 02 in big-endian and 02 00
    // in little-endian order. A value of 0 decides nothing and leaves the order taken from byte 0.
    if (orderProbe >= 0) {
        const int64_t at = kValuesOffset + 2 * int64_t { orderProbe };
        if (byteAt(chunk_, at) != 0)
            valuesBigEndian_ = false;
        else if (byteAt(chunk_, at + 1) != 0)
            valuesBigEndian_ = true;
    }
    loaded_ = true;
    chunkSize_ = static_cast<int32_t>(chunk_.size());
    newLayout_ = false;
    // The first deciding id ends the scan, so a 28 settles the old layout even when an id of 96 or
    // more follows it. Without a deciding id the layout stays old.
    int32_t zeros = 0;
    for (int32_t k = 0; k < kPositions; ++k) {
        const int32_t id = idAt(k);
        if (id >= 96) {
            newLayout_ = true;
            break;
        }
        if (id == 28)
            break;
        if (id == 0 && ++zeros == 10) {
            newLayout_ = true;
            break;
        }
    }
}

int32_t CEXSParams::ReadParam(int32_t id) const
{
    if (chunk_.empty())
        AssertFailed(kEXSParamSource, "CEXSParams::ReadParam", __LINE__);
    const int32_t k = findId(id);
    if (k >= 0)
        return valueAt(k, valuesBigEndian_);
    for (std::size_t i = 0; i < defaultIds_.size(); ++i)
        if (defaultIds_[i] == id)
            return defaultValues_[i];
    return 0;
}

void CEXSParams::GetModRouting(int32_t& source, int32_t wantedTarget, int32_t& amount, int32_t& third,
    int32_t flags) const
{
    if ((flags & 1) != 0)
        source = -1;
    if ((flags & 4) != 0)
        amount = -1;
    // The resets above still take effect: flags 3 sets `source` to -1 and returns with the other
    // outputs untouched.
    if ((flags & 2) != 0)
        return;
    for (int32_t k = 0; k < kPositions; ++k) {
        const int32_t id = idAt(k);
        // The upper bound matters because 233 and 239 are also multiples of 6 away from 173;
        // without it those further-value ids would pass as slots 10 and 11.
        if (id < kSlotDestinationBase || id >= kSlotThirdBase || (id - kSlotDestinationBase) % kSlotStride != 0)
            continue;
        const int32_t slot = (id - kSlotDestinationBase) / kSlotStride;
        if (MapDestCode(valueAt(k, headerBigEndian_), kEXSCodes) != wantedTarget)
            continue;
        amount = ReadParam(id + 3);
        const int32_t off = ReadParam(kSlotOffBase + slot);
        // The source is taken from the position right after the destination, not looked up by id,
        // whereas the amount, off switch and further value are found by id wherever they stand.
        source = MapSourceCodeSimple(valueAt(k + 1, headerBigEndian_), kEXSCodes);
        if (amount != 0 && off == 0 && source != 0) {
            third = ReadParam(kSlotThirdBase + slot);
            return;
        }
    }
}

// Compares raw codes, without the code maps GetModRouting uses. A match on source id 180 means
// slot 1, so the destination comes from id 179, the amount from 182 and the off switch from 245.
// Results are appended in pairs to whatever the lists already hold, and slots with amount 0 are
// included.
void CEXSParams::CollectMods(int32_t code, int32_t direction, IntVector& codes, IntVector& amounts) const
{
    const int32_t base = direction == 0 ? kSlotSourceBase : kSlotDestinationBase;
    for (int32_t k = 0; k < kPositions; ++k) {
        const int32_t id = idAt(k);
        if (id < base || (id - base) % kSlotStride != 0 || valueAt(k, valuesBigEndian_) != code)
            continue;
        const int32_t slot = (id - base) / kSlotStride;
        if (ReadParam(kSlotOffBase + slot) != 0)
            continue;
        const int32_t other = direction == 0 ? kSlotDestinationBase : kSlotSourceBase;
        codes.push_back(ReadParam(other + kSlotStride * slot));
        amounts.push_back(ReadParam(kSlotAmountBase + kSlotStride * slot));
    }
}

int32_t CEXSParams::GetSize() const
{
    if (chunk_.size() <= static_cast<uint64_t>(kIdsOffset))
        AssertFailed(kEXSParamSource, "CEXSParams::GetSize", __LINE__);
    return static_cast<int32_t>(chunk_.size());
}

int32_t CEXSParams::GetValueAt(int32_t p) const
{
    // Offset 90 is position 2, whose value fills bytes 192 and 193, so the chunk needs at least 2
    // * 90 + 14 = 194 bytes.
    if (p < kIdsOffset || p >= kIdsOffset + kPositions
        || static_cast<uint64_t>(2 * int64_t { p } + 14) > chunk_.size()) {
        AssertFailed(kEXSParamSource, "CEXSParams::GetValueAt", __LINE__);
        return 0;
    }
    return valueAt(p - kIdsOffset, valuesBigEndian_);
}

void CEXSParams::SetValueAt(int32_t p, int32_t value)
{
    if (p < kIdsOffset || p >= kIdsOffset + kPositions) {
        AssertFailed(kEXSParamSource, "CEXSParams::SetValueAt", __LINE__);
        return;
    }
    writeValue(p - kIdsOffset, value, "CEXSParams::SetValueAt", __LINE__);
}

void CEXSParams::SetParam(int32_t id, int32_t value)
{
    if (id == 0)
        return;
    // A 28 standing before any id of 96 or more would make WriteChunk take the chunk for the old
    // layout when it is loaded again.
    if (newLayout_ && id == 28)
        id = 243;
    if (id < 0 || id > 255) {
        AssertFailed(kEXSParamSource, "CEXSParams::SetParam", __LINE__);
        return;
    }
    int32_t free = -1;
    for (int32_t k = 0; k < kPositions; ++k) {
        const int32_t held = idAt(k);
        if (held == id) {
            writeValue(k, value, "CEXSParams::SetParam", __LINE__);
            return;
        }
        // A free position must hold its value inside the chunk too.
        const bool inside = static_cast<uint64_t>(kValuesOffset + 2 * k + 2) <= chunk_.size();
        // The free position is only remembered here, because the id may still turn up further on
        // and must not be stored twice.
        if (held == 0 && free < 0 && inside)
            free = k;
    }
    if (value == 0 || free < 0)
        return;
    chunk_[static_cast<uint64_t>(kIdsOffset + free)] = static_cast<uint8_t>(id);
    writeValue(free, value, "CEXSParams::SetParam", __LINE__);
}

int32_t CEXSParams::AddMod(int32_t source, int32_t destination, int32_t amount)
{
    if (newLayout_) {
        int32_t third = -1;
        int32_t stored = amount;
        int32_t fifth = 1000;
        if (source == -12 && destination == 6) {
            third = 1;
            stored = 0;
            fifth = amount;
        }
        constexpr int32_t kMatrixSlots = 8;
        for (int32_t slot = 0; slot < kMatrixSlots; ++slot) {
            // The search stops at position 94, so the five positions written from k on stay within
            // the 100 of the chunk.
            const int32_t k = findId(kSlotDestinationBase + kSlotStride * slot, kPositions - 1 - 5);
            if (k < 0)
                continue;
            const int32_t v = valueAt(k, valuesBigEndian_);
            const bool free = v == -1 || valueAt(k + 1, valuesBigEndian_) == -1
                || valueAt(k + 3, valuesBigEndian_) == 0 || (v == 2 && destination == 2);
            // The slot's five values must all lie inside the chunk.
            if (!free || static_cast<uint64_t>(kValuesOffset + 2 * (k + 5)) > chunk_.size())
                continue;
            // These go into consecutive positions by place, not by id, so the order must match the
            // slot's ids 173 to 177 plus 6 per slot.
            const std::array<int32_t, 5> values = { destination, source, third, stored, fifth };
            for (int32_t i = 0; i < 5; ++i)
                writeValue(k + i, values[static_cast<std::size_t>(i)], "CEXSParams::AddMod", __LINE__);
            return 2;
        }
        AssertFailed(kEXSParamSource, "CEXSParams::AddMod", __LINE__);
        WriteLog(u"No more mods in EXSParams");
        return 1;
    }
    int32_t id = source;
    int32_t value = amount;
    if (source == -3 && destination == 8) {
        id = 86;
    } else if (source == -3 && destination == 10) {
        id = 90;
        // This amount adds to the held one instead of replacing it: with -60 held, adding -500
        // stores -480 and adding 100 stores 0.
        value = std::clamp(ReadParam(90) + amount, -480, 0);
    }
    for (int32_t k = 0; k < kPositions; ++k) {
        const int32_t held = idAt(k);
        // The old layout only overwrites ids already present; the first id 0 ends the search, and
        // nothing is inserted.
        if (held == 0)
            return 1;
        if (held == id)
            return writeValue(k, value, "CEXSParams::AddMod", __LINE__) ? 2 : 1;
    }
    return 1;
}

void CEXSParams::ExportChunk(ByteArray& output)
{
    output = chunk_;
    // The object's own flag changes as well, so a later GetModRouting reads slot codes in the
    // order written here. The value bytes are copied unswapped.
    headerBigEndian_ = byteAt(output, 0) != 1;
    if (output.size() > 3) {
        output[1] = 1;
        output[3] = 4;
    }
    if (output.size() > 0)
        output[0] = headerBigEndian_ ? 0 : 1;
    putBytes(output, 16, headerBigEndian_ ? "SOBT" : "TBOS", 4);
    putFour(output, 84, kPositions, headerBigEndian_);
    putBytes(output, 20, kDefaultName, sizeof kDefaultName - 1);
}

} // namespace morvex
