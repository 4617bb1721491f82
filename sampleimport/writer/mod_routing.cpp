/*
 * Stores a routing's response curve, derives its 128-entry table, and copies and compares
 * routings. SetCurve is the centre: it may reshape the points it is given, so GetCurve can return
 * something other than what was passed in. SetTable replaces the table alone, and a later SetCurve
 * overwrites it.
 */
#include "sampleimport/writer/mod_routing.h"

#include <algorithm>

namespace morvex {

void CMod::GetCurve(int32_t* levels, int32_t* positions, SlopePair* slopes) const
{
    if (levels)
        std::copy(curveLevels.begin(), curveLevels.end(), levels);
    if (positions)
        std::copy(curvePositions.begin(), curvePositions.end(), positions);
    if (slopes)
        std::copy(curveSlopes.begin(), curveSlopes.end(), slopes);
}

void CMod::SetCurve(const int32_t* levels, const int32_t* positions, const SlopePair* slopes)
{
    for (int i = 0; i < kCurvePoints; ++i) {
        curveLevels[i] = levels ? levels[i] : 0;
        curvePositions[i] = positions ? positions[i] : 0;
        curveSlopes[i] = slopes ? slopes[i] : SlopePair{};
    }

    // A curve that starts with four silent points and reaches full level at
    // the fifth is pulled forward.
    if (curveLevels[4] == 127 && curveLevels[0] == 0 && curveLevels[1] == 0 && curveLevels[2] == 0
        && curveLevels[3] == 0) {
        // Points 1..4 read from 3, 4, 5, 5. Each source index is higher than its destination, so
        // copying upwards in place reads unchanged points. Level 2 ends as 127, so storing the
        // result again does not shift it twice.
        for (int i = 1; i <= 4; ++i) {
            const int from = std::min(i + 2, kCurvePoints - 1);
            curveLevels[i] = curveLevels[from];
            curvePositions[i] = curvePositions[from];
            curveSlopes[i] = curveSlopes[from];
        }
    }

    // Walk the breakpoints: each entry holds the level of the breakpoint
    // that starts its segment plus the segment's step. The step is an
    // integer quotient of integer quotients, so it is 0 unless a segment
    // spans the whole range. Entries before the first breakpoint take its
    // level.
    int pointer = 0;
    int segmentStart = 0;
    int32_t step = 0;
    // Expects ascending positions within 0..127; a position already passed would stop the walk
    // there. Positions 0, 0, 64, 127, 127, 127 with levels 0, 0, 100, 127, 127, 127 give 0 for
    // entries 0..63, 100 for 64..126 and 127 at the end.
    for (int32_t j = 0; j < kTableSize; ++j) {
        while (j == curvePositions[pointer]) {
            segmentStart = pointer;
            step = 0;
            if (pointer + 1 < kCurvePoints) {
                const int32_t dx = (curvePositions[pointer + 1] - curvePositions[pointer]) / 127;
                const int32_t dy = (curveLevels[pointer + 1] - curveLevels[pointer]) / 127;
                step = dx != 0 ? dy / dx : 0;
            }
            // The last point has no successor, and without this exit the loop would spin on the
            // same j.
            if (pointer + 1 >= kCurvePoints)
                break;
            ++pointer;
        }
        table[static_cast<std::size_t>(j)] = step + curveLevels[segmentStart];
    }

    // With positions 0, 0, 0, 64 at the start, firstPositive is 3 and levels 0 and 1 take level 2.
    // If no position is positive, the levels stay as they are.
    int firstPositive = 0;
    while (firstPositive < kCurvePoints && curvePositions[firstPositive] <= 0)
        ++firstPositive;
    if (firstPositive < kCurvePoints && firstPositive >= 2)
        for (int i = 0; i <= firstPositive - 2; ++i)
            curveLevels[i] = curveLevels[firstPositive - 1];

    curveValid = 1;
}

void CMod::Assign(const CMod& from)
{
    // On self-assignment SetCurve would overwrite a table set through SetTable before it could be
    // copied.
    if (&from == this)
        return;
    target = from.target;
    source = from.source;
    amountMin = from.amountMin;
    amountSpan = from.amountSpan;
    amount = from.amount;
    flag3 = from.flag3;
    hasBreakpoints = from.hasBreakpoints;
    breakpoints = from.breakpoints;
    invert = from.invert;
    source2 = from.source2;
    SetCurve(from.curveLevels.data(), from.curvePositions.data(), from.curveSlopes.data());
    // Must follow SetCurve, which has just rebuilt the table and set curveValid to 1.
    table = from.table;
    useTable = from.useTable;
    curveValid = from.curveValid;
    slot = from.slot;
    spare = from.spare;
    flag4 = from.flag4;
}

void CMod::GetTable(int32_t* out) const
{
    if (out)
        std::copy(table.begin(), table.end(), out);
}

void CMod::SetTable(const int32_t* in)
{
    if (in)
        std::copy(in, in + kTableSize, table.begin());
}

// The curve and table take no part, so two routings can match and still respond differently.
uint8_t CMod::Equals(const CMod& other, int32_t codesOnly) const
{
    constexpr int32_t kWildcard = 0x10000;
    // Small negative codes such as -1 also have bit 16 set and so match everything.
    const auto pairMatches = [](int32_t a, int32_t b) {
        return a == b || (a & kWildcard) != 0 || (b & kWildcard) != 0;
    };
    if (!pairMatches(source, other.source) || !pairMatches(source2, other.source2)
        || !pairMatches(target, other.target))
        return 0;
    if (codesOnly == 1)
        return 1;
    if (hasBreakpoints != other.hasBreakpoints || breakpoints != other.breakpoints || invert != other.invert
        || amount != other.amount || amountMin != other.amountMin || amountSpan != other.amountSpan
        || flag3 != other.flag3)
        return 0;
    if (source2 >= 1
        && (amount2Min != other.amount2Min || amount2Span != other.amount2Span || amount2 != other.amount2))
        return 0;
    return slot == other.slot ? 1 : 0;
}

} // namespace morvex
