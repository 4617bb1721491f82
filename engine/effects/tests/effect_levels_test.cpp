// The jumps of an effect's running levels to their targets and the take-over
// of another instance's running levels: the send levels' 8 + 17 levels with
// the base's gain and send level.
#include "engine/effects/effect_basic.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

namespace {

using EffectLevels = soundobjtest::GlobalPools;

} // namespace

TEST_F(EffectLevels, TheSendLevelsJumpWithTheBaseGainsAndTakeOverAGlide)
{
    BEffectSends sends;
    EXPECT_EQ(sends.outputGainNow, 1.0f) << "running values start at their targets";
    EXPECT_EQ(sends.dryLevelNow, 0.0f);
    sends.outputGain = 0.5f;
    sends.dryLevel = 0.25f;
    for (int32_t i = 0; i < BEffectSends::kSends; ++i)
        sends.sends[i].target = 0.1f * float(i + 1);
    for (int32_t i = 0; i < BEffectSends::kSideChains; ++i)
        sends.sideChains[i].target = 0.01f * float(i + 1);
    BEffectBase& base = sends;
    base.snapGains(); // the virtual call a reset makes
    EXPECT_EQ(sends.outputGainNow, 0.5f);
    EXPECT_EQ(sends.dryLevelNow, 0.25f);
    for (int32_t i = 0; i < BEffectSends::kSends; ++i)
        EXPECT_EQ(sends.sends[i].running, sends.sends[i].target) << i;
    for (int32_t i = 0; i < BEffectSends::kSideChains; ++i)
        EXPECT_EQ(sends.sideChains[i].running, sends.sideChains[i].target) << i;
    const BEffectSends once = sends;
    base.snapGains();
    EXPECT_EQ(sends.sends[7].running, once.sends[7].running) << "twice is once";
    EXPECT_EQ(sends.sideChains[16].running, once.sideChains[16].running);

    // A reset jumps them too.
    sends.sends[3].target = 0.9f;
    sends.reset();
    EXPECT_EQ(sends.sends[3].running, 0.9f);

    // The second instance continues the first one's glide where it stands.
    BEffectSends second;
    sends.sends[2].running = 0.33f;
    sends.sideChains[9].running = 0.44f;
    sends.outputGainNow = 0.7f;
    second.copyGains(sends);
    EXPECT_EQ(second.outputGainNow, 0.7f);
    EXPECT_EQ(second.dryLevelNow, 0.25f);
    EXPECT_EQ(second.sends[2].running, 0.33f);
    EXPECT_EQ(second.sideChains[9].running, 0.44f);
    EXPECT_EQ(second.sends[2].target, 0.0f) << "the targets are not taken";
}
