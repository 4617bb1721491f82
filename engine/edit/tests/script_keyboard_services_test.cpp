// The keyboard display state of an instrument as its scripts and the engine
// set it (colours, types, names, ranges, pressed states, touch strips), the
// scripts' PGS keys and the time-stretch voice limits.

#include "engine/settings/preferences.h"
#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/sourcemodes/tm3_resource_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The tests call the engine's script services by instrument address and read the result back,
// either through the same services or straight from the instrument's keyboardUI. The fixture puts
// one instrument at address 0, so address 1 stands for a missing instrument and negative addresses
// reach the multi. Checks within a test build on the state left by earlier ones, so the order of
// the calls matters, above all where range records are counted. Values are often chosen one past a
// limit, to show whether the service clamps, ignores or refuses them.
constexpr int32_t kKeyboardAddress = 0;

class ScriptKeyboardTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next line already uses engine.
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(kKeyboardAddress);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use program without checking it again.
        ASSERT_NE(program, nullptr);
    }
    // Gives a reference to the instrument's own state, so a test sees what the engine stored,
    // including fields the services do not return.
    BKeyboardUI& keyboard() { return program->keyboardUI; }
    // The used ranges as low..high pairs, in record order.
    std::vector<std::pair<int32_t, int32_t>> ranges()
    {
        std::vector<std::pair<int32_t, int32_t>> used;
        // Walks the records by index and skips the free ones. The pairs therefore follow the
        // records in use and not the keys, and an expected list depends on which record each range
        // went into.
        for (int32_t i = 0; i < BKeyboardUI::kKeyRanges; ++i)
            if (!keyboard().keyRange(i).isFree())
                used.emplace_back(keyboard().keyRange(i).low, keyboard().keyRange(i).high);
        return used;
    }

    // Points to the instrument the rack created; the fixture does not delete it.
    BProgram* program = nullptr;
};

TEST_F(ScriptKeyboardTest, MappedAndSwitchingKeysShowTheirDefaultsUntilAScriptColoursThem)
{
    // Read before there is a group or zone and before the keys are marked, so these are the values
    // of an untouched key.
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 1), 20);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 2), 1);
    // The result 0 is the index of the new group, which the calls below use to reach it.
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    program->zone(0)->lowKey = 48;
    program->zone(0)->highKey = 72;
    BParStartCriteria& start = program->group(0)->startCriteria[0];
    start.mode = BParStartCriteria::kOnKey;
    start.key_min = 24;
    start.key_max = 24;
    // The two mark calls turn the zone and start criteria set above into key colours and types, so
    // they have to follow those assignments.
    program->markStartKeys();
    program->markMappedKeys();
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 1), BKeyboardUI::kColourMapped);
    // Key 47 lies just below the zone's low key 48, which pins the lower edge of the mapping.
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 47, 1), BKeyboardUI::kColourUnmapped);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 24, 1), BKeyboardUI::kColourKeySwitch);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 24, 2), 2) << "a switching key is a key switch";

    engine->setKeyColor(kKeyboardAddress, 60, 7);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 1), 7);
    engine->setKeyColor(kKeyboardAddress, 60, 0);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 1), BKeyboardUI::kColourMapped) << "0 restores the default";

    // Type 0 gives the key the type its marks give: 2 on a switching key.
    engine->setKeyType(kKeyboardAddress, 24, 1);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 24, 2), 1);
    engine->setKeyType(kKeyboardAddress, 24, 0);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 24, 2), 2);
    engine->setKeyType(kKeyboardAddress, 60, 0);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 2), 1);

    // Values from scripts never index outside the keys or the colours.
    engine->setKeyColor(kKeyboardAddress, 60, 21);
    engine->setKeyColor(kKeyboardAddress, 60, -1);
    engine->setKeyType(kKeyboardAddress, 60, 3);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 1), BKeyboardUI::kColourMapped);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 2), 1);
    // Keys outside 0..127 are ignored by the setters and read as 0.
    for (int32_t key : {-1, 128, 100000}) {
        engine->setKeyColor(kKeyboardAddress, key, 3);
        engine->setKeyName(kKeyboardAddress, key, "x");
        EXPECT_EQ(engine->keyInfo(kKeyboardAddress, key, 1), 0);
    }
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress + 1, 60, 1), 0) << "no instrument there";

    // With the preference off the mapping is left as it is.
    const bool saved = gPreferences.showMappingOnMasterKB;
    gPreferences.showMappingOnMasterKB = false;
    // The zone now covers 48..50 and key 60 is outside it, yet the key stays mapped because
    // marking does nothing while the preference is off.
    program->zone(0)->highKey = 50;
    program->markMappedKeys();
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 1), BKeyboardUI::kColourMapped);
    gPreferences.showMappingOnMasterKB = saved;
    // Marking again with the restored preference applies the narrower zone. The check below relies
    // on the preference having been on when the test began.
    program->markMappedKeys();
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 1), BKeyboardUI::kColourUnmapped);
}

TEST_F(ScriptKeyboardTest, NamesAndPressedStatesAreCopiedWithinTheirRecords)
{
    // Two bytes longer than the 128 that a record keeps.
    const std::string longName(130, 'k');
    // Taken before the call, so the check is that one new name raises the count by exactly one.
    const int32_t changes = keyboard().keyRecord(60)->nameChangeCount.load();
    engine->setKeyName(kKeyboardAddress, 60, longName.c_str());
    EXPECT_EQ(keyboard().keyRecord(60)->nameChangeCount.load(), changes + 1);
    // Larger than a full name with its terminator, so the cut at 128 comes from the record and not
    // from this buffer.
    char out[200];
    engine->keyName(kKeyboardAddress, 60, out, sizeof out);
    EXPECT_EQ(std::string(out), longName.substr(0, 128)) << "at most 128 bytes";
    // The size includes the terminator: 4 bytes hold three characters and the closing zero.
    engine->keyName(kKeyboardAddress, 60, out, 4);
    EXPECT_STREQ(out, "kkk");
    // The buffer still holds "kkk", so the empty result shows that an invalid key clears the
    // output instead of leaving it alone.
    engine->keyName(kKeyboardAddress, 128, out, sizeof out);
    EXPECT_STREQ(out, "");

    engine->setKeyPressed(kKeyboardAddress, 60, 5);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 0), 0) << "without pressed support nothing changes";
    EXPECT_EQ(keyboard().keyRecord(60)->pressed.load(), 0);
    engine->setKeyPressedSupport(kKeyboardAddress, 1);
    engine->setKeyPressed(kKeyboardAddress, 60, 5);
    EXPECT_EQ(engine->keyInfo(kKeyboardAddress, 60, 0), 1) << "any state but 0 is pressed";
    engine->setKeyPressedSupport(kKeyboardAddress, 7);
    EXPECT_EQ(keyboard().pressedSupport(), 1) << "modes other than 0 and 1 are ignored";
    // Turning the support off also releases the key that was pressed above.
    engine->setKeyPressedSupport(kKeyboardAddress, 0);
    EXPECT_EQ(keyboard().keyRecord(60)->pressed.load(), 0);

    // Parameter 0 is the strip's mode. Mode 4 is stored first, so that the refused 5 can be seen
    // to leave it in place.
    engine->setTouchstripParameter(kKeyboardAddress, 1, 0, 4);
    engine->setTouchstripParameter(kKeyboardAddress, 1, 0, 5);
    EXPECT_EQ(keyboard().touchstrip(1).mode.load(), 4) << "modes from 5 on are not stored";
    // The other parameters take millionths and are clamped to 0..1: 1500000 becomes 1.0, -3
    // becomes 0.0 and 250000 becomes 0.25. The parameter number is not the index: 1, 4 and 6 land
    // in values 0, 2 and 4.
    engine->setTouchstripParameter(kKeyboardAddress, 0, 1, 1500000);
    engine->setTouchstripParameter(kKeyboardAddress, 0, 4, -3);
    engine->setTouchstripParameter(kKeyboardAddress, 0, 6, 250000);
    EXPECT_EQ(keyboard().touchstrip(0).values[0].load(), 1.0f);
    EXPECT_EQ(keyboard().touchstrip(0).values[2].load(), 0.0f);
    EXPECT_EQ(keyboard().touchstrip(0).values[4].load(), 0.25f);
    // Reset gives the strips different default modes, 3 for strip 0 and 2 for strip 1, so strip 1
    // loses the 4 set above.
    keyboard().reset();
    EXPECT_EQ(keyboard().touchstrip(0).mode.load(), 3);
    EXPECT_EQ(keyboard().touchstrip(0).values[1].load(), 0.5f);
    EXPECT_EQ(keyboard().touchstrip(1).mode.load(), 2);
    engine->keyName(kKeyboardAddress, 60, out, sizeof out);
    EXPECT_STREQ(out, "") << "reset empties the names";
}

TEST_F(ScriptKeyboardTest, KeyRangesTrimTheOlderOnesAndKeepBothPartsOfASplitRange)
{
    EXPECT_TRUE(engine->setKeyRange(kKeyboardAddress, 10, 20, "A"));
    // The newer range wins the shared keys 15..20, so A shrinks from 10..20 to 10..14.
    EXPECT_TRUE(engine->setKeyRange(kKeyboardAddress, 15, 30, "B"));
    EXPECT_EQ(ranges(), (std::vector<std::pair<int32_t, int32_t>>{{10, 14}, {15, 30}}));
    EXPECT_STREQ(engine->keyRangeName(kKeyboardAddress, 14), "A");
    // The last argument picks the bound, 0 for low and 1 for high, of the range that holds the
    // key.
    EXPECT_EQ(engine->keyRangeBound(kKeyboardAddress, 20, 0), 15);
    EXPECT_EQ(engine->keyRangeBound(kKeyboardAddress, 20, 1), 30);
    EXPECT_TRUE(engine->setKeyRange(kKeyboardAddress, 0, 127, "C"));
    EXPECT_EQ(ranges(), (std::vector<std::pair<int32_t, int32_t>>{{0, 127}})) << "covered ranges go";
    // A key anywhere inside a range removes the whole range, here 0..127 by way of key 64.
    engine->removeKeyRange(kKeyboardAddress, 64);
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(engine->keyRangeBound(kKeyboardAddress, 64, 0), -1);
    EXPECT_STREQ(engine->keyRangeName(kKeyboardAddress, 64), "");

    EXPECT_TRUE(engine->setKeyRange(kKeyboardAddress, 50, 40, "D"));
    EXPECT_EQ(ranges(), (std::vector<std::pair<int32_t, int32_t>>{{50, 50}})) << "high is raised to low";
    // A bound outside 0..127 is refused on either side. A high of -1 is not raised to the low key
    // as 40 was above.
    for (int32_t bad : {128, -1}) {
        EXPECT_FALSE(engine->setKeyRange(kKeyboardAddress, bad, 60, "E"));
        EXPECT_FALSE(engine->setKeyRange(kKeyboardAddress, 60, bad, "E"));
    }
    // Empties the records again, because the counts below start from none in use.
    engine->removeKeyRange(kKeyboardAddress, 50);

    // 60..64 over 50..70: both outer parts stay while a record is free.
    EXPECT_TRUE(engine->setKeyRange(kKeyboardAddress, 50, 70, "outer"));
    // The split takes three records: the old one shrinks to 50..59, the new range gets its own,
    // and 65..70 goes into a third that carries the old name.
    EXPECT_TRUE(engine->setKeyRange(kKeyboardAddress, 60, 64, "inner"));
    EXPECT_EQ(ranges(), (std::vector<std::pair<int32_t, int32_t>>{{50, 59}, {60, 64}, {65, 70}}));
    EXPECT_STREQ(engine->keyRangeName(kKeyboardAddress, 66), "outer");

    // Fill all 17 records: then no range can be set, not even one that
    // would replace old ones.
    for (int32_t k = 0; k < 14; ++k)
        ASSERT_TRUE(engine->setKeyRange(kKeyboardAddress, 80 + k, 80 + k, "fill"));
    EXPECT_FALSE(engine->setKeyRange(kKeyboardAddress, 0, 127, "all"));
    EXPECT_EQ(ranges().size(), 17u);
    EXPECT_EQ(engine->keyRangeBound(kKeyboardAddress, 62, 0), 60) << "nothing changed";

    // One record free and a split: the upper part is lost and reported.
    engine->removeKeyRange(kKeyboardAddress, 93);
    engine->removeKeyRange(kKeyboardAddress, 62);
    EXPECT_TRUE(engine->setKeyRange(kKeyboardAddress, 60, 64, "inner"));
    // Range 52..53 falls inside 50..59. The old record keeps 50..51, the new range takes the last
    // free one, and 54..59 has nowhere to go. Unlike the refusal with full records, false here
    // comes with changed ranges.
    EXPECT_FALSE(engine->setKeyRange(kKeyboardAddress, 52, 53, "split"));
    EXPECT_EQ(engine->keyRangeBound(kKeyboardAddress, 51, 1), 51);
    EXPECT_EQ(engine->keyRangeBound(kKeyboardAddress, 55, 0), -1) << "the part above is lost";
}

TEST_F(ScriptKeyboardTest, PgsKeysKeepTheirSizeAndRefuseIndicesOutsideTheirValues)
{
    // A key holds 1 to 256 values: 0 and 257 are refused here, and 256 is accepted below.
    EXPECT_FALSE(engine->pgsCreateKey(kKeyboardAddress, "none", 0));
    EXPECT_FALSE(engine->pgsCreateKey(kKeyboardAddress, "many", 257));
    EXPECT_FALSE(engine->pgsKeyExists(kKeyboardAddress, "many"));
    EXPECT_TRUE(engine->pgsCreateKey(kKeyboardAddress, "levels", 4));
    EXPECT_TRUE(engine->pgsCreateKey(kKeyboardAddress, "levels", 100)) << "present: kept as it is";
    EXPECT_TRUE(engine->pgsCreateKey(kKeyboardAddress, "wide", 256));
    // Starts at -1 so that the 0 read next must come from the new key, whose values begin at zero.
    int32_t value = -1;
    EXPECT_TRUE(engine->pgsGetKeyVal(kKeyboardAddress, "levels", 3, value));
    EXPECT_EQ(value, 0);
    // Index 4 would fit if the second create call had resized the key to 100; with the first size
    // only 0..3 are valid.
    EXPECT_FALSE(engine->pgsSetKeyVal(kKeyboardAddress, "levels", 4, 1)) << "the old size holds";
    EXPECT_FALSE(engine->pgsSetKeyVal(kKeyboardAddress, "levels", -1, 1));
    EXPECT_TRUE(engine->pgsSetKeyVal(kKeyboardAddress, "levels", 2, -9));
    EXPECT_TRUE(engine->pgsGetKeyVal(kKeyboardAddress, "levels", 2, value));
    EXPECT_EQ(value, -9);
    // A failed read still writes its output: value held -9 and becomes 0.
    EXPECT_FALSE(engine->pgsGetKeyVal(kKeyboardAddress, "other", 0, value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(engine->pgsCreateKey(kKeyboardAddress + 1, "levels", 4)) << "no instrument";

    // Names compare on their first 63 bytes.
    const std::string name63(63, 'n');
    // The two names differ only in byte 64, so both mean the same key, and so does the bare
    // 63-byte name used below.
    EXPECT_TRUE(engine->pgsCreateStrKey(kKeyboardAddress, (name63 + "a").c_str()));
    EXPECT_TRUE(engine->pgsStrKeyExists(kKeyboardAddress, (name63 + "b").c_str()));
    EXPECT_FALSE(engine->pgsKeyExists(kKeyboardAddress, name63.c_str())) << "integer and text keys are apart";
    const std::string longText(400, 't');
    EXPECT_TRUE(engine->pgsSetStrKeyVal(kKeyboardAddress, name63.c_str(), longText.c_str()));
    // Room for the 320 bytes that are kept plus the terminator. The getter is not told a size, so
    // the array has to fit the longest text.
    char text[321];
    EXPECT_TRUE(engine->pgsGetStrKeyVal(kKeyboardAddress, name63.c_str(), text));
    EXPECT_EQ(std::string(text), longText.substr(0, 320));
    EXPECT_FALSE(engine->pgsSetStrKeyVal(kKeyboardAddress, "unknown", "x"));

    // One PGS-changed callback per instrument while one is queued.
    BEngineEventQueue& requests = *engine->engineEvents.scriptRequests(8);
    EXPECT_TRUE(engine->queuePgsChanged(kKeyboardAddress, 2, 0));
    // The second request also answers true but adds no event. The queued one keeps slot 2 from the
    // first call.
    EXPECT_TRUE(engine->queuePgsChanged(kKeyboardAddress, 3, 0));
    int32_t queued = 0;
    for (BEngineEvent* e = requests.inUseHead(); e; e = e->tail.next)
        queued += e->address == kKeyboardAddress ? 1 : 0;
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(requests.inUseHead()->scriptSlot, 2);
}

// Address -1, the multi scripts: the keys are the multi's own, apart from
// the instruments', and go with the multi when the rack is cleared.
TEST_F(ScriptKeyboardTest, TheMultiScriptsKeysBelongToTheMulti)
{
    EXPECT_FALSE(engine->pgsCreateKey(-1, "none", 0));
    EXPECT_TRUE(engine->pgsCreateKey(-1, "levels", 2));
    EXPECT_TRUE(engine->pgsSetKeyVal(-1, "levels", 1, 5));
    EXPECT_FALSE(engine->pgsSetKeyVal(-1, "levels", 2, 5));
    int32_t value = 0;
    EXPECT_TRUE(engine->pgsGetKeyVal(-5, "levels", 1, value)) << "any negative address is the multi";
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(engine->pgsCreateStrKey(-1, "title"));
    EXPECT_TRUE(engine->pgsSetStrKeyVal(-1, "title", "rack"));
    EXPECT_FALSE(engine->pgsKeyExists(kKeyboardAddress, "levels"));
    EXPECT_FALSE(engine->pgsStrKeyExists(kKeyboardAddress, "title"));

    BEngineEventQueue* changes = engine->engineEvents.scriptRequests(8);
    ASSERT_NE(changes, nullptr);
    // Compared as a difference, so the check does not depend on what the queue already holds.
    const int32_t queued = changes->inUseCount();
    // True does not mean that an event was queued; for the multi the call succeeds and the count
    // stays the same.
    EXPECT_TRUE(engine->queuePgsChanged(-1, 0, 0));
    EXPECT_EQ(changes->inUseCount(), queued) << "no multi script can take a pgs_changed callback";

    engine->clearRack();
    EXPECT_FALSE(engine->pgsKeyExists(-1, "levels"));
    EXPECT_FALSE(engine->pgsStrKeyExists(-1, "title"));
}

TEST_F(ScriptKeyboardTest, TimeStretchVoiceLimitsAreClampedAndOtherTypesRefused)
{
    // The pool is used directly further down, so the test stops here without one.
    ASSERT_NE(program->resourceManager, nullptr);
    struct Case {
        int32_t type;
        int32_t count;
        bool answer;
        int32_t stored;
    };
    // The count is clamped to 1..128 and the call still answers true: 0 is stored as 1 and 500 as
    // 128. The last case shows that a later limit replaces an earlier one for type 0.
    for (const Case c : {Case{0, 0, true, 1}, Case{1, 500, true, 128}, Case{0, 12, true, 12}}) {
        EXPECT_EQ(engine->setTimeStretchVoiceLimit(kKeyboardAddress, c.type, c.count), c.answer);
        EXPECT_EQ(engine->timeStretchVoiceLimit(kKeyboardAddress, c.type), c.stored) << c.count;
    }
    // Type 2 accepts only the 0 it already reads as; 5 is refused and the reading stays 0.
    EXPECT_TRUE(engine->setTimeStretchVoiceLimit(kKeyboardAddress, 2, 0));
    EXPECT_FALSE(engine->setTimeStretchVoiceLimit(kKeyboardAddress, 2, 5));
    EXPECT_EQ(engine->timeStretchVoiceLimit(kKeyboardAddress, 2), 0);
    EXPECT_FALSE(engine->setTimeStretchVoiceLimit(kKeyboardAddress + 1, 0, 5));

    // A running pool takes the limit at once.
    ASSERT_TRUE(program->resourceManager->allocateBuffers(2));
    EXPECT_TRUE(engine->setTimeStretchVoiceLimit(kKeyboardAddress, 1, 3));
    EXPECT_EQ(engine->timeStretchVoiceLimit(kKeyboardAddress, 1), 3);
    // Gives back the buffers allocated above before the fixture is torn down.
    program->resourceManager->releaseAll();
}

} // namespace
