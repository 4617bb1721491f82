// The shaper's type and amount, as an effect block hands them to the object.
#include "engine/effects/effect_distortion.h"
#include "engine/model/object_services.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <gtest/gtest.h>

namespace {

// Feeds type and amount through an effect block into a fresh shaper per case, then calls the
// setters directly on one more shaper to see which change clears its running state. The drive is
// half the amount, with 3.0 counting as 1. The table position depends on the type as well.
TEST(ShaperSetters, TypeAndAmountGiveDriveModeValueAndNeutral)
{
    struct Case {
        float amount;
        int32_t type;
        float drive, modeValue;
        bool neutral;
    } cases[] = {
        {0.4f, 1, 0.2f, 35.0f, false},  {-1.0f, 1, -0.5f, 0.0f, true},  {-0.9998f, 2, -0.4999f, 0.0127f, false},
        {3.0f, 2, 0.5f, 127.0f, false}, {0.00005f, 0, 0.000025f, 0.0f, true},
        {-0.5f, 0, -0.25f, 0.0f, false}, // type 0 has no table position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " type " << c.type);
        BEffectShaper shaper;
        shaper.setSampleRate(44100.0f);
        BParFX block;
        block.type = BParFX::kShaper;
        block.shaper.shape = c.amount;
        block.shaper.type = c.type;
        defaultEffectServices().applyBlock(shaper, block);
        EXPECT_EQ(shaper.shaperMode, c.type);
        EXPECT_NEAR(shaper.shaperDrive, c.drive, 1e-6f);
        // Type 1 spans 50 positions, type 2 spans 127: 0.4 gives (0.4 + 1) / 2 x 50 = 35, and
        // -0.9998 gives 0.0002 / 2 x 127 = 0.0127.
        EXPECT_NEAR(shaper.modeValue, c.modeValue, 1e-4f);
        EXPECT_EQ(shaper.neutral != 0, c.neutral);
        if (c.type != 0) {
            EXPECT_EQ(shaper.recomputeFlag, 1) << "types 1 and 2 glide to their table position";
        }
    }

    // A changed type resets the running state; the same type keeps it.
    BEffectShaper shaper;
    shaper.setSampleRate(44100.0f);
    shaper.setShaperTypeAndAmount(0.2f, 1);
    shaper.runningGains[0] = 0.5f;
    shaper.setShaperAmount(0.6f);
    EXPECT_EQ(shaper.shaperMode, 1);
    EXPECT_EQ(shaper.runningGains[0], 0.5f);
    EXPECT_FLOAT_EQ(shaper.modeValue, 40.0f);
    // Going from type 1 to 2 puts the gain back to 1 and makes the current position jump to its
    // target.
    shaper.setShaperTypeAndAmount(0.6f, 2);
    EXPECT_EQ(shaper.runningGains[0], 1.0f);
    EXPECT_FLOAT_EQ(shaper.currentModeValue, shaper.modeValue);
}

} // namespace
