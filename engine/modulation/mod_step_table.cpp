/*
 * Samples a target's curve into 128 steps and switches the target over to the result. Steps and
 * marks are gathered in local arrays first and copied into the row's table afterwards, and
 * stepTableValid then stops a second build until something clears it.
 */
#include "engine/modulation/mod_step_table.h"

#include "engine/modulation/shaping_curve.h"
#include "engine/render/render_operations.h"
#include "engine/serialisation/blocks/mod_target.h"

#include <cmath>
#include <new>

bool BModTableHolder::buildTable(BModTarget& row) noexcept
{
    const BModCurve* curve = row.curve.get();
    if (!curve || (row.table && row.stepTableValid))
        return false;

    float values[BModTable::kSteps];
    bool marks[BModTable::kSteps] = {};
    float cache[2] = {-1000.0f, 1.0f};
    int32_t previous = -2;
    for (int i = 0; i < BModTable::kSteps; ++i) {
        const float x = 0.0078125f * float(i);
        const int32_t segment = findBreakpointSegment(*curve, x);
        if (i == 0 || i == BModTable::kSteps - 1)
            marks[i] = true;
        if (segment != previous) {
            marks[i] = true;
            // With a segment change between steps 63 and 64, both get marked.
            if (i > 0)
                marks[i - 1] = true;
        }
        if (segment >= 0) {
            const float bend = curve->points[segment].curvature;
            // Written as a negated comparison so that a NaN bend also counts as bent.
            if (!(std::fabs(bend) <= 0.001f))
                marks[i] = true;
        }
        previous = segment;
        values[i] = evaluateCurvedSegmentCurve(*curve, x, cache);
    }

    // Allocated only after sampling, so a failed allocation leaves the row as it was.
    if (!row.table) {
        row.table.reset(new (std::nothrow) BModTable);
        if (!row.table)
            return false;
        row.table->reset();
    }
    BModTable& table = *row.table;
    for (int i = 0; i < BModTable::kSteps; ++i) {
        table.values[i] = values[i];
        table.markStep(i, marks[i]);
    }
    row.stepTableValid = true;
    return true;
}

void convertCurveToTable(BModTarget& row) noexcept
{
    if (row.tableMode || !row.curve)
        return;
    // The result is ignored because false also covers a table that was already valid, which may
    // still be selected.
    BModTableHolder::buildTable(row);
    if (row.table)
        row.tableMode = true;
}
