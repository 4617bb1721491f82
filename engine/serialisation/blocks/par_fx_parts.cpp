/*
 * Supplies what the sub-blocks' field lists can't express: array and computed defaults,
 * corrections after a read, and a tolerant comparison of send levels. The finishRead overrides
 * look at members the read has filled, so they depend on running after it.
 */
#include "engine/serialisation/blocks/par_fx_parts.h"

#include "engine/serialisation/context.h"
#include "engine/serialisation/engine_access.h"

#include <algorithm>
#include <cmath>

namespace {

// The effect panels disable one switch while the program's flag is set; a
// stored switch that is on shows the user already had it.
void clearRestrictedSwitch(SER::ReadContext& context)
{
    if (context.engine)
        context.engine->clearRestrictedSwitch(context.currentAddress);
}

} // namespace

BParFXSendLevels::BParFXSendLevels()
{
    // The arrays have no initialisers in the class; reset() also gets its levels from here, since
    // it assigns a newly constructed block.
    std::fill(std::begin(levels), std::end(levels), 1.0f);
    std::fill(std::begin(sideChainLevels), std::end(sideChainLevels), 1.0f);
}

void BParFXCabinet::finishRead(uint16_t, SER::ReadContext&)
{
    // Out-of-range types are corrected, not rejected: 12 becomes 10 and -3 becomes 0.
    cabinetType = std::clamp(cabinetType, int32_t(0), kLastCabinet);
}

void BParFXFBComp::finishRead(uint16_t, SER::ReadContext& context)
{
    if (switch3)
        clearRestrictedSwitch(context);
}

BParFXSSLGBusComp::BParFXSSLGBusComp() : trailingValue(std::cbrt(0.25f)) {}

void BParFXSSLGBusComp::finishRead(uint16_t, SER::ReadContext& context)
{
    if (switch2)
        clearRestrictedSwitch(context);
}

bool equalParameterSets(const BParFXSendLevels& a, const BParFXSendLevels& b) noexcept
{
    // A NaN difference makes the less-than false, so even two equal infinities count as different.
    const auto close = [](float x, float y) { return std::fabs(double(x) - double(y)) < 0.000001; };
    for (int i = 0; i < BParFXSendLevels::kLevels; ++i)
        if (!close(a.levels[i], b.levels[i]))
            return false;
    for (int i = 0; i < BParFXSendLevels::kSideChainLevels; ++i)
        if (!close(a.sideChainLevels[i], b.sideChainLevels[i]))
            return false;
    return true;
}
