#pragma once
// The step table a modulation target derives from its curve: 128 values,
// step i the curve at i / 128, and the breakpoint marks of the steps the
// modulation engine must take over exactly (both ends, both sides of every
// change of segment, and every step of a bent segment).
//
// Threads: control thread (the target's owner).

class BModTarget;

class BModTableHolder {
public:
    // Builds the target's step table from its curve, making the table when
    // it has none; the target's table mode is left as it is. Nothing when
    // the target has no curve or its table was already built from the curve
    // as it is (stepTableValid). False when nothing was built.
    static bool buildTable(BModTarget& row) noexcept;
};

// Samples the target's curve into its table and selects the table. Nothing
// when the target is already in table mode or has no curve.
void convertCurveToTable(BModTarget& row) noexcept;
