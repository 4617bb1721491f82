// The size of the voice DSP pool over a rack of instruments.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/voices/voice_dsp_memory.h"

#include <gtest/gtest.h>

namespace {

class VoiceDspMemoryTest : public enginetest::OneEngineTest {
protected:
    BGroup& addGroup(BProgram& program, int32_t perVoice)
    {
        const int32_t index = program.addGroup(-1, nullptr, true);
        EXPECT_GE(index, 0);
        BGroup& g = *program.group(index);
        g.perVoiceMemory = perVoice;
        return g;
    }
};

TEST_F(VoiceDspMemoryTest, LargestGroupPlusPannerMemoryTimesVoicesPerSlot)
{
    BBank& rack = engine->rack();
    EXPECT_EQ(voiceDspPoolBytes(rack, nullptr), kMinVoiceDspPoolBytes) << "an empty rack";

    BProgram* first = rack.createInstrument(0);
    ASSERT_NE(first, nullptr);
    addGroup(*first, 5000);
    const BGroup& panned = addGroup(*first, 2000);
    auto panner = [&](const BGroup& g) -> int64_t { return &g == &panned ? 3400 : 0; };
    rack.slot(0)->voiceLimit.maxNumVoices = 10;
    // (2000 + 3400) × 1.2 × 10 is below the floor.
    EXPECT_EQ(voiceDspPoolBytes(rack, panner), kMinVoiceDspPoolBytes);

    rack.slot(0)->voiceLimit.maxNumVoices = 1000;
    EXPECT_EQ(voiceDspPoolBytes(rack, nullptr), 6'000'000u);
    EXPECT_EQ(voiceDspPoolBytes(rack, panner), 6'480'000u) << "the panner's group is the largest";

    BProgram* second = rack.createInstrument(128); // slot 1
    ASSERT_NE(second, nullptr);
    addGroup(*second, 1001);
    rack.slot(1)->voiceLimit.maxNumVoices = 7;
    // 1001 × 1.2 × 7 = 8408.4: 6,488,408 in all, rounded up to 16.
    const uint64_t bytes = voiceDspPoolBytes(rack, panner);
    EXPECT_EQ(bytes, 6'488'416u);
    EXPECT_EQ(bytes % 16, 0u);

    // A slot holding programs at several places takes the largest group of
    // all of them, wherever they lie and in whatever order they came.
    BProgram* later = rack.createInstrument(128 + 97);
    ASSERT_NE(later, nullptr);
    addGroup(*later, 3003);
    BProgram* earlier = rack.createInstrument(128 + 40);
    ASSERT_NE(earlier, nullptr);
    addGroup(*earlier, 2002);
    // 3003 × 1.2 × 7 = 25225.2 for slot 1.
    EXPECT_EQ(voiceDspPoolBytes(rack, panner), 6'505'232u);
    addGroup(*earlier, 4004);
    // 4004 × 1.2 × 7 = 33633.6.
    EXPECT_EQ(voiceDspPoolBytes(rack, panner), 6'513'648u);
}

} // namespace
