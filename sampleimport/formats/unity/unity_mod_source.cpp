// The modulation matrix of a Unity program: rows of 16 bytes (signed source
// id at 4, signed destination id at 6, a big-endian double amount at 8),
// and the modulator area whose records the ids from 9 on name.

#include "sampleimport/formats/unity/unity_locator.h"

#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace morvex {

namespace {

int32_t modulatorKind(const std::u16string& tag)
{
    if (tag == u"enve")
        return kUnityEnvelopeKind;
    if (tag == u"LFO")
        return kUnityLfoKind;
    if (tag == u"rand")
        return kUnityRandomKind;
    if (tag == u"ramp")
        return kUnityRampKind;
    return 0;
}

// Base 104 with index 2 gives 104 + 16 = 120, base 210 with index 3 gives 225, and base 50 stays
// 50 at any index. A result outside 32 bits falls back to the base.
int32_t wantedDestination(int32_t base, int32_t index)
{
    int64_t stride = 0;
    if (base >= 100 && base <= 199)
        stride = 8;
    else if (base >= 200 && base <= 299)
        stride = 5;
    const int64_t wanted = static_cast<int64_t>(base) + stride * index;
    return wanted < INT32_MIN || wanted > INT32_MAX ? base : static_cast<int32_t>(wanted);
}

// A row's amount as the lookups count it: truncated, then times 127.
int32_t rowAmount(const ByteArray& program, int64_t row)
{
    const double amount = GetDoubleMotorola(program, row + 8);
    const int64_t whole = DoubleToInt(amount);
    // INT32_MIN counts as no amount, so such a row routes nothing.
    if (whole == INT32_MIN)
        return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(whole * 127, INT32_MIN, INT32_MAX));
}

} // namespace

int32_t FindUnityModSource(const ByteArray& program, int32_t type, int32_t version, int32_t kind, int32_t base,
                           int32_t& amount, int32_t index, int32_t& matrixPosition, int32_t& rowCount,
                           int32_t& modulatorPosition, int32_t& modulatorCount)
{
    int32_t v = version;
    // A position of 0 means not yet located. A caller moving to another program has to set both
    // positions back to 0, or the old ones are used.
    if (matrixPosition == 0) {
        rowCount = GetUnityLoc(program, kUnityEntryCount, type, v, std::u16string());
        matrixPosition = GetUnityLoc(program, kUnityEntry, type, v, std::u16string());
    }
    if (modulatorPosition == 0) {
        modulatorCount = GetUnityLoc(program, kUnityModCount, type, v, std::u16string());
        modulatorPosition = GetUnityLoc(program, kUnityModulator, type, v, std::u16string());
    }
    // Cleared before the early return, so a program without rows does not keep an earlier amount.
    amount = 0;
    if (rowCount <= 0)
        return 0;
    const int32_t wanted = wantedDestination(base, index);
    const int64_t size = static_cast<int64_t>(program.size());
    // Rows are read only where they lie wholly inside the program.
    const int64_t rows = matrixPosition < 0 ? 0 : std::min<int64_t>(rowCount, (size - matrixPosition) / 16);

    if (kind < kUnityEnvelopeKind) {
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t row = matrixPosition + 16 * r;
            amount = rowAmount(program, row);
            // An amount below 1 in size truncates to 0, so its row is passed over even when source
            // and destination match.
            if (amount != 0 && GetTwoMotorolaSigned(program, row + 4) == kind
                && GetTwoMotorolaSigned(program, row + 6) == wanted)
                return 1;
        }
        return 0;
    }

    // Pairs a record's place in the modulator area with its position. The place counts records of
    // other kinds too, because source ids do.
    std::vector<std::pair<int32_t, int64_t>> found;
    int64_t at = modulatorPosition;
    for (int32_t b = 0; b < modulatorCount && at >= 0 && at < size; ++b) {
        const std::u16string tag = GetStringFromByteArray(program, at, 4);
        if (modulatorKind(tag) == kind)
            found.emplace_back(b, at);
        const int32_t length = GetUnityModLen(tag, version);
        // Without a length the next record cannot be found, so the search ends with those found so
        // far.
        if (length == 0)
            break;
        at += length;
    }
    if (found.empty())
        return 0;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t row = matrixPosition + 16 * r;
        amount = rowAmount(program, row);
        if (amount == 0)
            continue;
        // An id from 9 on is 9 plus a record's place, not its kind: the third record has id 11
        // whatever its tag, although kUnityRandomKind is 11 too.
        const int32_t source = GetTwoMotorolaSigned(program, row + 4) - 9;
        const bool toWanted = GetTwoMotorolaSigned(program, row + 6) == wanted;
        for (const auto& [number, position] : found)
            if (source == number && toWanted)
                return static_cast<int32_t>(position);
    }
    return 0;
}

} // namespace morvex
