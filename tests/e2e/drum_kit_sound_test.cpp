// A drum kit as a musician builds one: each drum in a group of its own, the
// hi-hats in voice groups that share an exclusion group, saved and loaded
// again, then played. The closed hat chokes the open one in the voice
// group's fade time; drums outside the exclusion group ring on; a voice
// group's small voice count steals by its mode.
#include "e2e_support.h"

#include "engine/model/group.h"
#include "engine/model/group_blocks.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/voices/voice_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kKitRate = 48000;
constexpr uint32_t kKitBlock = 64;

// The kit's drums: key, tone of the sample.
struct Drum {
    int key;
    double hz;
    double seconds = 2.0; // the sample's length
};
constexpr Drum kClosedHat { 42, 3000.0 };
constexpr Drum kOpenHat { 46, 5000.0 };
constexpr Drum kSnare { 38, 700.0 };

class DrumKitSoundTest : public e2e::ProgramTest {
protected:
    // One group per drum (its tone at its key, rooted there), group
    // i in voice group `voiceGroups[i]` (-1 none), with the voice limits
    // `limits` (record n for voice group n), saved with its samples and
    // loaded into a new engine.
    std::unique_ptr<zt::OfflineInstrument> kit(const std::vector<Drum>& drums,
        const std::vector<int32_t>& voiceGroups, const std::vector<std::pair<int32_t, BVoiceLimit>>& limits,
        const std::function<void(BProgram&)>& more = {})
    {
        const fs::path file = dir / "Kit.zqi";
        {
            zt::InstrumentRecipe recipe;
            fs::create_directories(dir / "source");
            for (const Drum& d : drums)
                recipe.zones.push_back({ e2e::soxTone(dir / "source" / (std::to_string(d.hz) + ".wav"), d.hz,
                                             int(d.seconds * kKitRate), kKitRate),
                    d.key, d.key, d.key, 1, 127 });
            zt::OfflineInstrument maker(kKitRate, kKitBlock);
            std::string error;
            BProgram* program = zt::buildInstrument(maker.instrument(), recipe, 0, error);
            EXPECT_NE(program, nullptr) << error;
            if (!program)
                return nullptr;
            for (size_t i = 1; i < drums.size(); ++i) {
                EXPECT_EQ(program->addGroup(-1, nullptr, true), int32_t(i));
                program->setZoneGroup(int32_t(i), int32_t(i));
            }
            for (size_t i = 0; i < voiceGroups.size(); ++i)
                program->group(int32_t(i))->voiceGroup = voiceGroups[i];
            for (const auto& [n, limit] : limits)
                program->voiceLimits[n] = limit;
            if (more) {
                more(*program);
                // As a start option's edit in the group editor does.
                maker.instrument().rebuildSystemScript(0, false);
            }
            EXPECT_EQ(SavePatch(maker.instrument(), 0, -1, e2e::enginePath(file),
                          e2e::enginePath(dir / "Samples"), 1, false, true, -1, false, false, nullptr),
                PatchSaveResult::kSaved);
        }
        return e2e::loadInstrument(file, kKitRate, kKitBlock);
    }

    static BVoiceLimit limit(int32_t voices, int16_t mode, int32_t fadeMs, int32_t exclusionGroup)
    {
        BVoiceLimit l;
        l.maxNumVoices = voices;
        l.mode = mode;
        l.preferReleased = false;
        l.msFadeTime = fadeMs;
        l.exclusionGroup = exclusionGroup;
        return l;
    }

    struct Hit {
        int key;
        double at; // seconds
        double release = -1; // seconds; held to the end when negative
    };

    // Plays `notes` and answers the left channel of `seconds`.
    static std::vector<float> play(
        zt::OfflineInstrument& player, const std::vector<Hit>& notes, double seconds)
    {
        std::vector<float> out;
        const size_t blocks = size_t(seconds * kKitRate / kKitBlock);
        for (size_t b = 0; b < blocks; ++b) {
            for (const Hit& h : notes) {
                if (size_t(h.at * kKitRate / kKitBlock) == b)
                    player.queueMidi(0, 0x90, uint8_t(h.key), 100);
                if (h.release >= 0 && size_t(h.release * kKitRate / kKitBlock) == b)
                    player.queueMidi(0, 0x80, uint8_t(h.key), 0);
            }
            player.process(kKitBlock);
            out.insert(out.end(), player.output(0), player.output(0) + kKitBlock);
        }
        return out;
    }

    // The amplitude of the sine at `hz` in x over [from, from + 10 ms)
    // seconds: whole cycles of every tone of these tests.
    static double level(const std::vector<float>& x, double hz, double from)
    {
        const size_t a = size_t(from * kKitRate), n = kKitRate / 100;
        double re = 0.0, im = 0.0;
        for (size_t i = a; i < a + n && i < x.size(); ++i) {
            const double phase = 2.0 * std::numbers::pi * hz * double(i) / kKitRate;
            re += x[i] * std::cos(phase);
            im += x[i] * std::sin(phase);
        }
        return 2.0 * std::hypot(re, im) / double(n);
    }
};

TEST_F(DrumKitSoundTest, TheClosedHatChokesTheOpenHatInItsVoiceGroupsFadeTime)
{
    // Closed hat in voice group 1, open hat in voice group 2 with a 40 ms
    // fade, both in exclusion group 1; the snare in voice group 3 outside.
    auto player = kit({ kClosedHat, kOpenHat, kSnare }, { 1, 2, 3 },
        { { 1, limit(4, BVoiceLimit::kKillOldest, 10, 0) }, { 2, limit(4, BVoiceLimit::kKillOldest, 40, 0) },
            { 3, limit(4, BVoiceLimit::kKillOldest, 10, -1) } });
    ASSERT_TRUE(player);
    const BProgram& loaded = *player->instrument().rack().program(0);
    ASSERT_EQ(loaded.groupCount(), 3);
    EXPECT_EQ(loaded.voiceLimits[2].msFadeTime, 40);
    EXPECT_EQ(loaded.voiceLimits[2].exclusionGroup, 0);

    const std::vector<float> x
        = play(*player, { { kOpenHat.key, 0.0 }, { kSnare.key, 0.0 }, { kClosedHat.key, 0.5 } }, 1.0);
    const double open = level(x, kOpenHat.hz, 0.4);
    ASSERT_GT(open, 0.1) << "the open hat sounds before the choke";
    EXPECT_GT(level(x, kOpenHat.hz, 0.51), 0.4 * open) << "the choke fades, it does not cut";
    EXPECT_LT(level(x, kOpenHat.hz, 0.55), 0.005) << "faded out after 40 ms";
    EXPECT_GT(level(x, kClosedHat.hz, 0.6), 0.1) << "the closed hat plays";
    EXPECT_NEAR(level(x, kSnare.hz, 0.6), level(x, kSnare.hz, 0.4), 0.02) << "the snare rings on";
}

TEST_F(DrumKitSoundTest, HatsInDifferentOrNoExclusionGroupsDoNotChoke)
{
    for (const int32_t other : { -1, 1 }) {
        auto player = kit({ kClosedHat, kOpenHat }, { 1, 2 },
            { { 1, limit(4, BVoiceLimit::kKillOldest, 10, other) },
                { 2, limit(4, BVoiceLimit::kKillOldest, 40, 0) } });
        ASSERT_TRUE(player);
        const std::vector<float> x = play(*player, { { kOpenHat.key, 0.0 }, { kClosedHat.key, 0.5 } }, 1.0);
        EXPECT_NEAR(level(x, kOpenHat.hz, 0.6), level(x, kOpenHat.hz, 0.4), 0.02)
            << "closed hat's group " << other;
        player.reset();
        samplePool().releaseAll();
    }
}

TEST_F(DrumKitSoundTest, AVoiceGroupOfTwoStealsByItsMode)
{
    // Three drums in one voice group of two voices: the third hit steals.
    struct Case {
        int16_t mode;
        int silenced; // index of the drum whose tone stops
    };
    const std::vector<Drum> drums { kSnare, kClosedHat, kOpenHat };
    for (const Case c : { Case { BVoiceLimit::kKillOldest, 0 }, Case { BVoiceLimit::kKillNewest, 1 },
             Case { BVoiceLimit::kKillHighest, 1 }, Case { BVoiceLimit::kKillLowest, 0 } }) {
        for (const bool instrumentWide : { false, true }) {
            // The same with the instrument's own limit (record 0) and no voice
            // group.
            auto player = instrumentWide ? kit(drums, {}, { { 0, limit(2, c.mode, 10, -1) } })
                                         : kit(drums, { 1, 1, 1 }, { { 1, limit(2, c.mode, 10, -1) } });
            ASSERT_TRUE(player);
            // Snare first, then the closed hat, then the open hat (the highest key).
            const std::vector<float> x
                = play(*player, { { kSnare.key, 0.0 }, { kClosedHat.key, 0.2 }, { kOpenHat.key, 0.4 } }, 0.8);
            for (int d = 0; d < 3; ++d) {
                const bool gone = level(x, drums[size_t(d)].hz, 0.6) < 0.005;
                EXPECT_EQ(gone, d == c.silenced)
                    << "mode " << c.mode << ", drum " << d << ", instrument " << instrumentWide;
            }
            player.reset();
            samplePool().releaseAll();
        }
    }
}

TEST_F(DrumKitSoundTest, RoundRobinSnaresTakeTurnsAndAReleaseTriggerPlaysOnTheKeysRelease)
{
    // Two snares on one key, positions 1 and 2 of a round robin; a third
    // group on the same key plays its tone when the key is let go.
    const Drum first { kSnare.key, kSnare.hz, 0.2 }, second { kSnare.key, 1100.0, 0.2 },
        release { kSnare.key, 2200.0, 0.2 };
    auto player = kit({ first, second, release }, {}, {}, [](BProgram& p) {
        for (int32_t g = 0; g < 2; ++g) {
            p.group(g)->startCriteria[0].mode = BParStartCriteria::kCycleRoundRobin;
            p.group(g)->startCriteria[0].cycleClass = g;
        }
        p.group(2)->releaseTrigger = true;
    });
    ASSERT_TRUE(player);
    const std::vector<float> x = play(*player,
        { { kSnare.key, 0.0, 0.1 }, { kSnare.key, 0.3, 0.4 }, { kSnare.key, 0.6, 0.7 },
            { kSnare.key, 0.9, 1.0 } },
        1.2);
    for (int hit = 0; hit < 4; ++hit) {
        const double at = 0.3 * hit + 0.05;
        const bool first = hit % 2 == 0;
        EXPECT_GT(level(x, first ? kSnare.hz : second.hz, at), 0.1) << "hit " << hit;
        EXPECT_LT(level(x, first ? second.hz : kSnare.hz, at), 0.005) << "hit " << hit;
        EXPECT_LT(level(x, release.hz, at), 0.005) << "hit " << hit << " before its release";
        EXPECT_GT(level(x, release.hz, at + 0.1), 0.1) << "hit " << hit << " after its release";
    }
}

// A release sample that loops, in a group whose envelope holds a sustain
// (an audible one, or silence after its decay as a converted bell's has):
// the release-trigger note has no note-off of its own (the system script
// plays it marked never to terminate), so its envelope runs through its
// sustain into its release, and the voice ends, instead of holding the
// loop for good.
TEST_F(DrumKitSoundTest, ALoopedReleaseTriggerSampleEndsWithItsEnvelope)
{
    const Drum release { kSnare.key, 2200.0, 1.0 };
    for (const float sustain : { 0.5f, 0.0f }) {
        SCOPED_TRACE(sustain);
        const fs::path file = dir / ("Release" + std::to_string(int(sustain * 10)) + ".zqi");
        {
            fs::create_directories(dir / "source");
            zt::InstrumentRecipe recipe;
            recipe.envelope = zt::BuiltEnvelope { 0.0f, 0.0f, 100.0f, sustain, 50.0f };
            zt::BuiltZone zone { e2e::soxTone(dir / "source" / "release.wav", release.hz,
                                     int(release.seconds * kKitRate), kKitRate),
                release.key, release.key, release.key, 1, 127 };
            zone.loopMode = zt::BuiltLoopMode::continuous;
            zone.loopStart = 0;
            zone.loopLength = int32_t(release.seconds * kKitRate);
            recipe.zones.push_back(zone);
            zt::OfflineInstrument maker(kKitRate, kKitBlock);
            std::string error;
            BProgram* program = zt::buildInstrument(maker.instrument(), recipe, 0, error);
            ASSERT_NE(program, nullptr) << error;
            program->group(0)->releaseTrigger = true;
            maker.instrument().rebuildSystemScript(0, false);
            ASSERT_EQ(SavePatch(maker.instrument(), 0, -1, e2e::enginePath(file), e2e::enginePath(dir / "Samples"),
                          1, false, true, -1, false, false, nullptr),
                PatchSaveResult::kSaved);
        }
        auto player = e2e::loadInstrument(file, kKitRate, kKitBlock);
        ASSERT_TRUE(player);
        const std::vector<float> x = play(*player, { { release.key, 0.0, 0.1 } }, 3.0);
        EXPECT_LT(level(x, release.hz, 0.05), 0.005) << "nothing while the key is held";
        EXPECT_GT(level(x, release.hz, 0.12), 0.05) << "the release sample on the key's release";
        EXPECT_LT(level(x, release.hz, 2.5), 0.005) << "ended by its envelope, not held by its loop";
        EXPECT_EQ(player->instrument().rack().program(0)->group(0)->voiceCount, 0) << "and its voice freed";
        player.reset();
        samplePool().releaseAll();
    }
}

} // namespace
