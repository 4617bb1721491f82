#pragma once
// CMod: one modulation routing of the target model. Its source and target
// are the integer codes of mod_codes.h; its response may be a six-point
// curve (from which a 128-entry table is built) or four breakpoint values,
// and a second selector with its own amount can scale it.
//
// Threads: one thread at a time.

#include <array>
#include <cstdint>

namespace morvex {

class CMod {
public:
    static constexpr int kCurvePoints = 6;
    static constexpr int kTableSize = 128;
    // One breakpoint's two shape values, carried with the curve.
    using SlopePair = std::array<float, 2>;

    CMod() = default;
    CMod(const CMod&) = default;
    CMod& operator=(const CMod&) = default;
    virtual ~CMod() = default;

    // Copies the six levels, positions and slope pairs out (null outputs
    // are skipped).
    void GetCurve(int32_t* levels, int32_t* positions, SlopePair* slopes) const;
    // Stores the curve (null arguments store zeros), builds the table from
    // it and sets curveValid. When level 4 is 127 and levels 0..3 are 0,
    // points 1..4 first take points 3, 4, 5, 5. Afterwards the levels before
    // the breakpoint that precedes the first positive position take its
    // level.
    void SetCurve(const int32_t* levels, const int32_t* positions, const SlopePair* slopes);
    void BuildCurve(const int32_t* levels, const int32_t* positions, const SlopePair* slopes)
    {
        SetCurve(levels, positions, slopes);
    }
    // Copies the routing's codes, amounts, breakpoints and flags from
    // `from`, rebuilds the curve from from's curve and then takes from's
    // table over it. The second amount (amount2Min, amount2Span, amount2)
    // and extraValue keep their values.
    void Assign(const CMod& from);
    // The 128 table entries out of / into a caller array (null: nothing).
    void GetTable(int32_t* out) const;
    void SetTable(const int32_t* in);
    // Whether two routings match: source, source2 and target pairwise
    // equal, or either code of a pair having bit 16 (0x10000) set. With
    // codesOnly 1 that is all; otherwise the breakpoints, invert, the amount
    // and its range, flag3 (and, when this source2 >= 1, the second amount
    // and its range) must be equal, and then the result is whether the
    // slots are equal.
    uint8_t Equals(const CMod& other, int32_t codesOnly) const;

    // Response curve: level (0..127) and input position (0..127) of each
    // breakpoint, and the per-breakpoint shape values (not used for the table).
    std::array<int32_t, kCurvePoints> curveLevels{};
    std::array<int32_t, kCurvePoints> curvePositions{};
    std::array<SlopePair, kCurvePoints> curveSlopes{};
    // Built from the curve by SetCurve; kept for the converters.
    std::array<int32_t, kTableSize> table{};
    // Slot of the routing at its source; carried.
    int32_t slot = -1;
    int32_t spare = 0;
    // 1: the routing carries a response table of its own.
    uint8_t useTable = 0;
    // 1 once SetCurve has run.
    uint8_t curveValid = 0;
    uint8_t flag3 = 0;
    // Target and source codes (mod_codes.h).
    int32_t target = 0;
    int32_t source = 0;
    // The amount's range is amountMin .. amountMin + amountSpan - 1.
    int32_t amountMin = 0;
    int32_t amountSpan = 0;
    int32_t amount = 0;
    // Second selector; >= 1: the second amount is used.
    int32_t source2 = 0;
    int32_t amount2Min = 0;
    int32_t amount2Span = 0;
    int32_t amount2 = 0;
    // 1: the response is described by the four breakpoint values.
    uint8_t hasBreakpoints = 0;
    std::array<int32_t, 4> breakpoints{};
    // 1: the routing works inverted.
    uint8_t invert = 0;
    // Carried; not written.
    float extraValue = 0.0f;
    uint8_t flag4 = 0;
};

// The converters' names for the curve and table forms.
inline void SetModCurve(CMod& mod, const int32_t* levels, const int32_t* positions, const CMod::SlopePair* slopes)
{
    mod.SetCurve(levels, positions, slopes);
}
inline void SetModTable(CMod& mod, const int32_t* table)
{
    mod.SetTable(table);
}

} // namespace morvex
