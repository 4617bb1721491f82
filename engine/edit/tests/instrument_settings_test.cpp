// The single settings of an instrument and the master values: what each
// stores, the limits it keeps, and its side effects (refreshes, the voice
// budget, the synchronous switches, the host's transport).

#include "engine/settings/preferences.h"
#include "engine/instrument/instrument.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/tests/fake_host.h"
#include "engine/patchio/system_scripts.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "platform/timestretch/fake_time_stretcher.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// Counts the instrument refreshes the engine runs.
class CountingRefreshes final : public BInstrumentRefreshServices {
public:
    // Only counts: the lists are not rebuilt, so the tests see how often the engine asked for a
    // refresh and not what a refresh would produce.
    void rebuildGroupZoneLists(BProgram&) override { ++refreshes; }
    int32_t refreshes = 0;
};

// A kit factory that notes whether slot 0 was locked while it was asked.
BEngine* lockWatch = nullptr;
// The factory below is a free function that cannot reach the fixture, so its tallies live at
// namespace scope and SetUp sets them back to zero for each test.
int32_t kitsMadeUnderTheSlotLock = 0;
int32_t kitsMadeUnlocked = 0;
std::unique_ptr<platform::timestretch::TimeStretcher>
kitWatchingTheSlotLock(platform::timestretch::StretchKind kind, int32_t channels, float sampleRate)
{
    // The conditional yields one of the two counters itself, and the increment applies to that
    // one. Without a watched engine the call counts as unlocked.
    ++(lockWatch && lockWatch->rack().slotLockedAt(0) ? kitsMadeUnderTheSlotLock : kitsMadeUnlocked);
    return platform::timestretch::createFakeTimeStretcher(kind, channels, sampleRate);
}

class InstrumentSettingsTest : public patchiotest::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The master setters, and the metronome test directly, write into the global preferences.
        // The copy is taken before a test body runs and put back in TearDown, so no value leaks
        // into the next test.
        saved = gPreferences;
        engine->setRefreshServices(&refreshes);
        kitsMadeUnderTheSlotLock = 0;
        kitsMadeUnlocked = 0;
    }
    void TearDown() override
    {
        // The engine is inherited, so it outlives this class's own members. The pointer to
        // `refreshes` is withdrawn while the counter still exists.
        engine->setRefreshServices(nullptr);
        // A plain pointer to this test's engine: left set, the kit factory could follow it into a
        // later test, where that engine is gone.
        lockWatch = nullptr;
        gPreferences = saved;
        TreeTest::TearDown();
    }

    Preferences saved;
    CountingRefreshes refreshes;
};

TEST_F(InstrumentSettingsTest, MasterValuesGoToTheRackAndTheDefaults)
{
    struct Case {
        float bpm;
        int32_t stored;
    };
    // The tempo is kept as whole thousandths of a beat per minute. 99.9996 gives 99999.6 and is
    // stored as 99999, where rounding would give 100000; the other two cases convert exactly.
    for (const Case c : {Case{120.5f, 120500}, Case{99.9996f, 99999}, Case{60.0f, 60000}}) {
        engine->setMasterTempo(c.bpm);
        EXPECT_EQ(engine->rack().tempo, c.stored) << c.bpm << ": a fraction of a thousandth is cut";
        EXPECT_EQ(gPreferences.masterTempo, c.stored);
    }
    engine->setMasterTune(1.25f);
    engine->setMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(engine->rack().masterTune, 1.25f);
    EXPECT_FLOAT_EQ(gPreferences.masterTune, 1.25f);
    EXPECT_FLOAT_EQ(engine->rack().masterVolume, 0.5f);
    EXPECT_FLOAT_EQ(gPreferences.masterVolume, 0.5f);
}

TEST_F(InstrumentSettingsTest, OptionsStoreOnlyWhatIsGivenAndRefreshOnKeySwitchOrTranspose)
{
    BProgram& p = makeProgram(0);
    // The arguments after the address are the default key switch, low key, high key, low velocity,
    // high velocity, transpose and its flag. -1 leaves a value as it is, but a transpose can
    // really be negative, so only the flag tells whether it counts; here the 5 is dropped.
    engine->setInstrumentOptions(0, -1, -1, -1, 20, -1, 5, false);
    EXPECT_EQ(p.lowVelocity, 20);
    EXPECT_EQ(p.highVelocity, 127);
    EXPECT_EQ(p.lowKey, 0);
    EXPECT_EQ(p.highKey, 127);
    EXPECT_EQ(p.defaultKeyKeySwitch, -1);
    EXPECT_EQ(p.transpose, 0) << "no transpose without its flag";
    EXPECT_EQ(refreshes.refreshes, 0);

    // Four values change in one call and a single refresh follows. The first call showed that a
    // velocity limit alone causes none, so the refresh comes from the transpose.
    engine->setInstrumentOptions(0, -1, 24, 100, -1, 90, -3, true);
    EXPECT_EQ(p.lowKey, 24);
    EXPECT_EQ(p.highKey, 100);
    EXPECT_EQ(p.highVelocity, 90);
    EXPECT_EQ(p.transpose, -3);
    EXPECT_EQ(refreshes.refreshes, 1) << "the transpose changed";
    engine->setInstrumentOptions(0, -1, -1, -1, -1, -1, -3, true);
    EXPECT_EQ(refreshes.refreshes, 1) << "the same transpose again";
    engine->setInstrumentOptions(0, 36, -1, -1, -1, -1, 0, false);
    EXPECT_EQ(p.defaultKeyKeySwitch, 36);
    EXPECT_EQ(refreshes.refreshes, 2) << "the default key switch changed";

    // An address is slot x 128 plus the place in the slot, so 128 is the first place of slot 1,
    // which holds nothing here. Each argument differs from the stored value, so a store that
    // slipped through to the instrument could show up.
    engine->setInstrumentOptions(-1, 40, 1, 2, 3, 4, 5, true);
    engine->setInstrumentOptions(128, 40, 1, 2, 3, 4, 5, true);
    EXPECT_EQ(p.defaultKeyKeySwitch, 36) << "a negative or empty address changes nothing";
    EXPECT_EQ(refreshes.refreshes, 2);
}

TEST_F(InstrumentSettingsTest, ATransposeChangeRewritesTheSystemScripts)
{
    // The transpose plays through the instrument's system scripts: their
    // text must follow the option at once, not only after a reload.
    BProgram& p = makeProgram(0);
    // Brings the scripts up to date with a transpose of 0 first, so that the later check depends
    // on what the option call itself rewrote.
    generateSystemScripts(p, false);
    engine->setInstrumentOptions(0, -1, -1, -1, -1, -1, -3, true);
    // False means the texts already match the instrument. If the setter had stored only the
    // number, this call would still find something to rewrite.
    EXPECT_FALSE(generateSystemScripts(p, true)) << "the scripts hold the new transpose";
    // The text pointer may be null for a slot without a script, and building a std::string from
    // null is undefined, hence the test before the conversion.
    const std::string pedal = p.systemScriptSlot(0).sourceText.text() ? p.systemScriptSlot(0).sourceText.text() : "";
    EXPECT_NE(pedal.find("change_note($EVENT_ID, $EVENT_NOTE - 3)"), std::string::npos) << pedal;
}

TEST_F(InstrumentSettingsTest, TheDefaultKeySwitchGoesBackToOffAndTheScriptsFollow)
{
    BProgram& p = makeProgram(0);
    // A group that starts on keys 24 to 26 is what makes the scripts declare a key-select variable
    // for group 0.
    BParStartCriteria& start = p.group(0)->startCriteria[0];
    start.mode = BParStartCriteria::kOnKey;
    start.key_min = 24;
    start.key_max = 26;
    // Joins the texts of all system script slots, skipping those without one, so the checks do not
    // depend on which slot holds the declaration.
    const auto scripts = [&p] {
        std::string text;
        for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k)
            if (const char* source = p.systemScriptSlot(k).sourceText.text())
                text += source;
        return text;
    };
    // Key 25 lies within 24 to 26, so group 0 counts as chosen from the start and its variable is
    // declared as 1.
    engine->setInstrumentOptions(0, 25, -1, -1, -1, -1, 0, false);
    ASSERT_NE(scripts().find("declare $keySelectRange_0 := 1\n"), std::string::npos) << scripts();
    const int32_t before = refreshes.refreshes;

    // Switching off needs its own call, because setInstrumentOptions reads -1 as "leave the key
    // switch alone" and so cannot store it.
    engine->clearDefaultKeySwitch(0);
    EXPECT_EQ(p.defaultKeyKeySwitch, -1);
    EXPECT_EQ(refreshes.refreshes, before + 1);
    EXPECT_NE(scripts().find("declare $keySelectRange_0 := 0\n"), std::string::npos)
        << "no key-switched group is chosen before a key switch is played";
    engine->clearDefaultKeySwitch(0);
    engine->clearDefaultKeySwitch(-1);
    EXPECT_EQ(refreshes.refreshes, before + 1) << "already off, or no instrument";
}

TEST_F(InstrumentSettingsTest, PlainStoresOfTheInstrument)
{
    BProgram& p = makeProgram(0);
    engine->setInstrumentName(0, "Strings");
    EXPECT_STREQ(p.name.text(), "Strings");
    EXPECT_EQ(p.soundInfo.name, "Strings") << "the name a save writes";
    engine->setDfdPreloadSize(0, 65536);
    EXPECT_EQ(p.dfdChannelPreloadSize, 65536);
    // Mode and fade time are set by separate calls, each passing -1 for the other. Both values are
    // checked after the second call, so neither call may overwrite what the other stored.
    engine->setVoiceHandling(0, BVoiceLimit::kKillHighest, -1);
    engine->setVoiceHandling(0, -1, 250);
    EXPECT_EQ(p.voiceLimits[0].mode, BVoiceLimit::kKillHighest);
    EXPECT_EQ(p.voiceLimits[0].msFadeTime, 250);

    const std::string hundred(100, 'x');
    // The text is 185 bytes long, 85 of 'a' and then 100 of 'x'. A limit that is off by one would
    // either lose an 'a' or let an 'x' through.
    engine->setInstrumentInfo(0, (std::string(85, 'a') + hundred).c_str(), 3, -1, 7);
    EXPECT_EQ(std::string(p.instrumentURL.text()), std::string(85, 'a')) << "the first 85 bytes";
    EXPECT_EQ(p.instrumentCat1, 3);
    EXPECT_EQ(p.instrumentCat2, 0) << "a negative code is not stored";
    EXPECT_EQ(p.instrumentCat3, 7);
    engine->setInstrumentInfo(0, "", -1, -1, -1);
    EXPECT_EQ(std::string(p.instrumentURL.text()), std::string(85, 'a')) << "an empty text is not stored";

    engine->setInstrumentInfoTexts(0, hundred.c_str(), "Composer");
    EXPECT_EQ(std::string(p.instrumentCredits.text()), hundred) << "the first text is stored whole";
    EXPECT_STREQ(p.instrumentAuthor.text(), "Composer");
    // A null first text leaves the credits as they are, which the last line of this test confirms.
    // "Orchestral" has 10 bytes, of which 8 fit.
    engine->setInstrumentInfoTexts(0, nullptr, "Orchestral");
    EXPECT_STREQ(p.instrumentAuthor.text(), "Orchestr") << "the short text keeps 8 bytes";
    // A limit inside a character of UTF-8 text ends before that character.
    engine->setInstrumentInfoTexts(0, nullptr, "J\xC3\xB6rg B\xC3\xA4r"); // "Jörg Bär"
    // "J\xC3\xB6rg B" takes 7 bytes, since the o with dots needs two. The next letter would fill
    // bytes 8 and 9 and cross the limit of 8, so it is left out whole and 7 bytes remain.
    EXPECT_STREQ(p.instrumentAuthor.text(), "J\xC3\xB6rg B");
    // The accented letter would take bytes 85 and 86 and cross the limit, so the text ends after
    // 84 bytes. The "t" behind it would fit in the free byte but is not pulled forward.
    engine->setInstrumentInfo(0, (std::string(84, 'a') + "\xC3\xA9t\xC3\xA9").c_str(), -1, -1, -1);
    EXPECT_EQ(std::string(p.instrumentURL.text()), std::string(84, 'a'));
    EXPECT_EQ(std::string(p.instrumentCredits.text()), hundred);
}

TEST_F(InstrumentSettingsTest, LibraryTextsByCode)
{
    BProgram& p = makeProgram(0);
    engine->setLibraryText(0, "(c) Zantrel", BEngine::kLibraryRightsText, false);
    engine->setLibraryText(0, "Strings", BEngine::kLibraryDescriptionText, false);
    // The last argument asks for appending: the new text goes on a line of its own, with the line
    // break supplied by the engine.
    engine->setLibraryText(0, "and more", BEngine::kLibraryDescriptionText, true);
    engine->setLibraryText(0, "one.png", BEngine::kLibraryFirstPicture, false);
    engine->setLibraryText(0, "two.png", BEngine::kLibrarySecondPicture, false);
    // Neither this code nor the next call's may land in one of the four texts; the checks below
    // would find "lost" in them.
    engine->setLibraryText(0, "lost", 16391, false);
    engine->setLibraryText(0, "lost", 16386, true);
    EXPECT_STREQ(p.strings[0].text(), "(c) Zantrel");
    EXPECT_STREQ(p.strings[1].text(), "Strings\nand more");
    EXPECT_STREQ(p.strings[2].text(), "one.png");
    EXPECT_STREQ(p.strings[3].text(), "two.png");
    // The readers' copies, in the same order.
    std::string copy = "stale";
    p.libraryNoticeText(copy);
    EXPECT_EQ(copy, "(c) Zantrel");
    p.libraryDescription(copy);
    EXPECT_EQ(copy, "Strings\nand more");
    p.libraryImageOne(copy);
    EXPECT_EQ(copy, "one.png");
    p.libraryImageTwo(copy);
    EXPECT_EQ(copy, "two.png");
    // `copy` still holds "two.png" here, so the getter has to empty the string when the instrument
    // has no such text, not just leave it alone.
    makeProgram(128).libraryImageTwo(copy);
    EXPECT_EQ(copy, "") << "unset";
}

TEST_F(InstrumentSettingsTest, VoiceLimitsSizeTheVoicesAndChannelBuffers)
{
    BProgram& a = makeProgram(0);
    a.group(0)->channelCount = 2;
    // With true the first argument is an instrument address, with false it is a slot number, as in
    // the later call for slot 1, which reaches the instrument at 128.
    engine->setVoiceLimit(0, true, 10);
    EXPECT_EQ(a.voiceLimits[0].maxNumVoices, 10);
    EXPECT_EQ(engine->voiceCapacity, 32u) << "a sum of 10 keeps 32 voices";
    // 10 voices x 2 channels are 20, below the floor of 32, so the size is 2 x (32 + 32) = 128.
    EXPECT_EQ(engine->blockBuffers.size(), 2u * (32 + 16 * 2)) << "max(10 x 2, 32) + 16 x 2 channels";

    BProgram& b = makeProgram(128);
    b.group(0)->channelCount = 1;
    engine->setVoiceLimit(1, false, 30);
    EXPECT_EQ(b.voiceLimits[0].maxNumVoices, 30) << "a slot of one instrument gives it the limit";
    EXPECT_EQ(engine->voiceCapacity, 56u) << "a sum of 40 gives 56";
    // Both instruments count now: 10 x 2 + 30 x 1 = 50 is above the floor of 32, which drops out,
    // and the size is 2 x (50 + 32) = 164.
    EXPECT_EQ(engine->blockBuffers.size(), 2u * (10 * 2 + 30 + 16 * 2));
    // Setting a limit must not leave the engine locked.
    EXPECT_EQ(engine->lockCount(), 0);

    engine->setVoiceLimit(5, false, 100);
    EXPECT_EQ(engine->voiceCapacity, 56u) << "an empty slot keeps no limit";
}

TEST_F(InstrumentSettingsTest, VoiceGroupLimitsSizeTheTimeStretchPool)
{
    BProgram& p = makeProgram(0, 2);
    TM3ResourceManager& pool = *p.resourceManager;
    // The watch and the factory are in place before the first limits are set, because that call
    // already makes kits.
    lockWatch = engine.get();
    pool.setKitFactory(kitWatchingTheSlotLock);
    // Group 0 plays the efficient kind, group 1 the high-quality one.
    p.group(0)->sourceMode.type = BParSrcMode::kTimeMachine3;
    p.group(0)->sourceMode.mode8Flags = 0;
    p.group(1)->sourceMode.type = BParSrcMode::kTimeMachine3;
    // The lowest flag bit is what separates the two kinds here. Kind 0 of the pool takes the first
    // limit given below and kind 1 the second.
    p.group(1)->sourceMode.mode8Flags = 1;

    engine->setVoiceGroupLimits(0, 3, 5);
    EXPECT_EQ(pool.maxVoices(0), 3);
    EXPECT_EQ(pool.maxVoices(1), 5);
    ASSERT_TRUE(pool.isActive()) << "groups that stretch start the pool";
    EXPECT_EQ(pool.voiceCount(0), 3);
    EXPECT_EQ(pool.voiceCount(1), 5);
    // Without this check the next one would also pass if the factory had never been called.
    EXPECT_GT(kitsMadeUnderTheSlotLock, 0);
    EXPECT_EQ(kitsMadeUnlocked, 0) << "the pool is sized under the slot lock";
    EXPECT_FALSE(engine->rack().slotLockedAt(0)) << "and the lock is given back";

    // Lowered: the ready slots above the new maximum are given up.
    engine->setVoiceGroupLimits(0, 1, 2);
    EXPECT_EQ(pool.voiceCount(0), 1);
    EXPECT_EQ(pool.voiceCount(1), 2);

    // Either value negative, or no instrument: nothing changes.
    for (const auto& [address, a, b] : {std::tuple{0, -1, 7}, std::tuple{0, 7, -1}, std::tuple{5, 7, 7}}) {
        // The two limits are taken together or not at all: with (-1, 7) the valid 7 must not be
        // stored for kind 1 either.
        engine->setVoiceGroupLimits(address, a, b);
        EXPECT_EQ(pool.maxVoices(0), 1) << address << " " << a << " " << b;
        EXPECT_EQ(pool.maxVoices(1), 2);
        EXPECT_EQ(pool.voiceCount(0), 1);
    }

    // Without a group that stretches, the maxima are kept and the pool is
    // released.
    p.group(0)->sourceMode.type = 0;
    p.group(1)->sourceMode.type = 0;
    // The limits are stored whether or not a group stretches, but the slots exist only while one
    // does. 4 and 6 are therefore kept although no slot is left.
    engine->setVoiceGroupLimits(0, 4, 6);
    EXPECT_EQ(pool.maxVoices(0), 4);
    EXPECT_EQ(pool.maxVoices(1), 6);
    EXPECT_FALSE(pool.isActive());
    EXPECT_EQ(pool.slotCount(), 0);
}

TEST_F(InstrumentSettingsTest, ParameterFlagsAndScriptControlEntries)
{
    engine->parameterFlagSets[1][0][2] = 0xFFFFFFFFu;
    engine->parameterFlagSets[BEngine::kEngineFlagSet][0][0] = 0xFFFFFFFFu;
    // Address 133 is in slot 1, hence the first index 1. Parameter 67 is bit 67 % 32 = 3 of word
    // 67 / 32 = 2. Address 8192 reaches the engine's own set, where parameter 1 is bit 1 of word
    // 0.
    engine->clearParameterFlag(128 + 5, 64 + 3);
    engine->clearParameterFlag(8192, 1);
    engine->clearParameterFlag(0, 5000);
    // The word began with all bits set, so the comparison also proves that the 31 neighbouring
    // flags survived.
    EXPECT_EQ(engine->parameterFlagSets[1][0][2].load(), ~(1u << 3));
    EXPECT_EQ(engine->parameterFlagSets[BEngine::kEngineFlagSet][0][0].load(), ~(1u << 1));

    // The last two entries share the same four numbers and differ only in name, so a lookup by
    // number can match both and has to settle on index 1.
    engine->scriptControlEntries = {{0, 1, 2, 0, "Cutoff"}, {0, 1, 2, 1, "Res"}, {0, 1, 2, 1, "Twin"}};
    engine->selectScriptControlEntry(0, 1, 2, 1);
    EXPECT_EQ(engine->currentScriptControlEntry, 1) << "the first match";
    engine->selectScriptControlEntry(0, 1, 3, 1);
    EXPECT_EQ(engine->currentScriptControlEntry, 1) << "no match changes nothing";
}

TEST_F(InstrumentSettingsTest, MetronomeAndReferenceToneSwitchInAJob)
{
    // The volumes are set before the switches, since switching on is what carries them from the
    // preferences into the engine.
    gPreferences.metronomeVolume = 0.7f;
    gPreferences.refToneVolume = 0.3f;
    engine->setMetronome(true);
    EXPECT_EQ(engine->metronomeOn, 1);
    EXPECT_FLOAT_EQ(engine->metronomeVolume, 0.7f);

    engine->setReferenceTone(true);
    EXPECT_EQ(engine->referenceToneOn, 1);
    EXPECT_EQ(engine->referenceToneRestart, 1) << "switched on from off";
    EXPECT_FLOAT_EQ(engine->referenceToneVolume, 0.3f);
    // Cleared by hand so that the next check can tell whether switching off sets it again; only
    // the step from off to on may ask for a restart.
    engine->referenceToneRestart = 0;
    engine->setReferenceTone(false);
    EXPECT_EQ(engine->referenceToneOn, 0);
    EXPECT_EQ(engine->referenceToneRestart, 0) << "it was on";

    // While the engine is locked the jobs run on the calling thread.
    engine->lockEngine(false);
    engine->setMetronome(false);
    EXPECT_EQ(engine->metronomeOn, 0);
    engine->unlockEngine();

    // While audio runs the caller waits until a block ran the job.
    {
        enginetest::AudioDevice device(*engine);
        device.thread().step();
        // The audio thread must run by itself from here on: setMetronome blocks this thread until
        // a block has run the job, so this thread could not step the blocks meanwhile.
        device.thread().runFreely();
        engine->setMetronome(true);
        EXPECT_EQ(engine->metronomeOn, 1);
        // The audio thread is stopped before the device goes out of scope, so no block runs during
        // the checks that follow.
        device.thread().hold();
    }

    // Unlike the metronome, this switch does not wait: the job stays queued, and
    // injectPendingEvents then does the part of the next block that runs it.
    engine->setRenderSwitch(true);
    EXPECT_EQ(engine->renderSwitchActive, 0) << "until the next block";
    engine->injectPendingEvents();
    EXPECT_EQ(engine->renderSwitchActive, 1);
}

// The standalone program's instrument on a host that records its calls.
class HostSyncTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        host.ownClock = &midiClock;
        host.clock = &midiClock;
        instrument = std::make_unique<BInstrument>(&host);
        // Drops whatever the host recorded while the instrument was being built, because the test
        // compares the complete list of calls.
        host.calls.clear();
    }
    void TearDown() override
    {
        // The instrument holds a pointer to `host`, so it goes first, while the host, its clock
        // and the base fixture are still intact.
        instrument.reset();
        PoolsTest::TearDown();
    }

    enginetest::RecordingClock midiClock;
    enginetest::FakeHost host;
    std::unique_ptr<BInstrument> instrument;
};

TEST_F(HostSyncTest, TransportCommandsAreIgnoredWhileFollowingTheHost)
{
    // Start is recorded without its number, while stop keeps it: (true, 0) gives "hostStart" and
    // (false, 2) gives "hostStop 2".
    instrument->hostTransportCommand(true, 0);
    instrument->hostTransportCommand(false, 2);
    instrument->setHostSyncFlag(true);
    EXPECT_TRUE(instrument->hostSyncFlag);
    EXPECT_TRUE(instrument->rack().followHost) << "the multi keeps it too";
    // This start must leave no trace. In the expected list "hostSync 0" comes directly after
    // "hostSync 1", with no "hostStart" between them.
    instrument->hostTransportCommand(true, 0);
    instrument->setHostSyncFlag(false);
    EXPECT_FALSE(instrument->rack().followHost);
    instrument->hostTransportCommand(false, 1);
    // The whole list is compared in order, so an extra, missing or misplaced call fails as well.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"hostStart", "hostStop 2", "hostSync 1", "hostSync 0", "hostStop 1"}));
}

} // namespace
