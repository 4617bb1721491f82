/*
 * Feeds hand-made key and value lists to the modulator readers and checks the blocks they fill,
 * without a file or a parser. A list of targets, the modulator's own entries and a typed part for
 * the envelope, LFO, step modulator or glide go in; a reset block takes the values, and the
 * readers return how many entries they used. Much of the checking concerns versions: these are
 * hexadecimal, so "0.7f" comes directly before "0.80", and the pairs in the tables stand on the
 * two sides of a conversion limit. Destination names resolve through global maps, which the
 * fixture builds before each test and destroys afterwards.
 */
#include "engine/patchio/textpatch/z2_modulator_readers.h"

#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/textpatch/tests/z2_test_lists.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>

using z2test::EntryList;

namespace {

// A null text reads as an empty one, so a comparison with "" accepts a name that was not set as
// well as one that is empty.
std::string strModulatorReaders(const BString& text)
{
    return text.isNull() ? std::string() : std::string(text.text());
}

// The target sub-lists of one modulator, as the grammar hands them over;
// the lists and their texts live as long as this.
class TargetLists {
public:
    using Entries = std::initializer_list<std::pair<const char*, const char*>>;

    // Builds the lists first and hands out pointers to them in the same order. The order matters,
    // since the last target list decides the target count.
    TargetLists(std::initializer_list<Entries> lists)
    {
        for (const Entries& entries : lists) {
            lists_.emplace_back(entries);
            vector.items.push_back(&lists_.back().list);
        }
    }
    // Lets a test pass the object straight to a reader, in the same place where others pass
    // nullptr for a modulator without targets.
    operator const TextPatchPointerList*() const { return &vector; }

    TextPatchPointerList vector;

private:
    // A deque does not move its elements when it grows at the end, so the pointers already put
    // into the vector stay valid; a std::vector could move them.
    std::deque<EntryList> lists_;
};

// The block as the builder hands it to a reader: reset to its defaults.
BParInternalMod freshInternal()
{
    BParInternalMod block;
    block.reset();
    return block;
}

BParExternalMod freshExternal()
{
    BParExternalMod block;
    block.reset();
    return block;
}

class Z2ModulatorReaders : public ::testing::Test {
protected:
    // The real destination names ("volume" 2, "pan" 3, "pitch" 6,
    // "filterCutoff" 24, "sendLevel0" 97).
    void SetUp() override
    {
        // Both maps are global, so they are built for each test and destroyed in the reverse
        // order.
        buildParameterNameMap();
        buildModulationTargetKeyMap();
    }
    void TearDown() override
    {
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
    }
};

// --- Internal modulators ---------------------------------------------------

TEST_F(Z2ModulatorReaders, AnUnknownTypedKindKeepsTheTypeAndGetsNoConversionsOrNames)
{
    BParInternalMod block = freshInternal();
    // Set beforehand so that the test can see the reader leave it alone when the typed part names
    // no kind it knows.
    block.type = BParInternalMod::kEnvelope;
    const TargetLists targets { { { "index", "0" }, { "target", "volume" }, { "intensity", "-0.5" } } };
    // Version 0.50 would normally lead to conversion and automatic naming. Neither happens here,
    // because both depend on a known kind.
    const EntryList own { { "name", "" }, { "version", "0.50" } };
    const EntryList typed { { "type", "lowpass" }, { "version", "0.50" } };
    SER::readTextInternalMod(block, targets, own, &typed.list);
    EXPECT_EQ(block.type, BParInternalMod::kEnvelope);
    EXPECT_TRUE(block.autoName);
    EXPECT_EQ(strModulatorReaders(block.name), "");
    EXPECT_EQ(strModulatorReaders(block.targetNames[0]), "");
    EXPECT_FLOAT_EQ(block.targets[0].intensity, -0.5f); // no legacy conversion
    EXPECT_EQ(block.targetCount, 1);
    EXPECT_EQ(block.targets[0].destination, 2);
}

TEST_F(Z2ModulatorReaders, OldVersionsAreConvertedAndCurrentOnesClearTheAutoNames)
{
    // The first two rows are old and differ in the sign of the intensity; the third takes the
    // first one's value across the limit at 0.80.
    const struct {
        const char* version;
        float intensity;
        float expectedIntensity;
        bool inverted, simulated;
    } cases[] = {
        { "0.7f", -0.5f, 0.5f, true, true }, { "0.7f", 0.25f, 0.25f, false, true },
        { "0.80", -0.5f, -0.5f, true, false }, // the stored flag stands
    };
    for (const auto& c : cases) {
        BParInternalMod block = freshInternal();
        // A value that neither outcome leaves in place: an old block gets -1 and a current one the
        // 3 from its text.
        block.classId = 7;
        const std::string intensity = std::to_string(c.intensity);
        // flags 10: inverted and the side flag of the lookup, as an old file
        // stored them.
        const TargetLists targets { { { "index", "0" }, { "target", "pan" }, { "flags", "10" },
            { "intensity", intensity.c_str() }, { "name", "stored" } } };
        const EntryList own { { "classID", "3" }, { "name", "Wobble" }, { "version", c.version } };
        // The LFO part is at 0.80 in all rows, so the differences come from the version of the
        // modulator alone.
        const EntryList typed({ { "type", "triangle" }, { "version", "0.80" } }, SER::kZ2LfoList);
        SER::readTextInternalMod(block, targets, own, &typed.list);
        SCOPED_TRACE(c.version);
        EXPECT_EQ(block.type, BParInternalMod::kLFO);
        EXPECT_FLOAT_EQ(block.targets[0].intensity, c.expectedIntensity);
        const uint8_t flags = block.targets[0].flags;
        // In an old block the sign decides and the stored bit is dropped: 0.25 ends up not
        // inverted although flags 10 (0x02 and 0x08) had the bit set. In a current block the bit
        // stays as stored, and the intensity keeps its minus sign.
        EXPECT_EQ((flags & 0x02) != 0, c.inverted);
        EXPECT_EQ(block.simulateDfdVolumeMod, c.simulated);
        // An old block loses its class link, whatever its text says.
        EXPECT_EQ(block.classId, c.simulated ? -1 : 3);
        if (c.simulated) {
            EXPECT_EQ(flags & 0x0C, 0x04); // the side flag moved one bit down
            // Named automatically: modulator from its class, target from the
            // modulator and its destination.
            EXPECT_EQ(strModulatorReaders(block.name), "LFO_TRI");
            EXPECT_EQ(strModulatorReaders(block.targetNames[0]), "LFO_TRI_PAN");
            EXPECT_FALSE(block.autoName);
            // Target 0 named; the slots past the count keep asking.
            EXPECT_EQ(uint16_t(block.autoNameMask), 0xFFFE);
        } else {
            EXPECT_EQ(flags & 0x0C, 0x08);
            EXPECT_EQ(strModulatorReaders(block.name), "Wobble");
            EXPECT_EQ(strModulatorReaders(block.targetNames[0]), "stored");
            EXPECT_FALSE(block.autoName);
            // The read cleared the mask; naming then set the bits of the
            // unused slots again, so that targets added later are named.
            EXPECT_EQ(uint16_t(block.autoNameMask), 0xFFFE);
        }
    }
}

// Three conditions have to meet for the division: the kind is "dbd", the version is below 0.70 and
// the destination is pitch. Each row has a volume target beside the pitch target to show that the
// others are left alone.
TEST_F(Z2ModulatorReaders, OldDbdEnvelopesDivideOnlyPitchIntensitiesByThree)
{
    const struct {
        const char* kind;
        const char* version;
        float pitch, volume;
    } cases[] = {
        { "dbd", "0.6f", 0.9f / 3.0f, 0.9f },
        { "dbd", "0.70", 0.9f, 0.9f },
        { "ahdsr", "0.6f", 0.9f, 0.9f },
    };
    for (const auto& c : cases) {
        BParInternalMod block = freshInternal();
        const TargetLists targets { { { "index", "0" }, { "target", "pitch" }, { "intensity", "0.9" } },
            { { "index", "1" }, { "target", "volume" }, { "intensity", "0.9" } } };
        // The version is given on the modulator only; the typed part has none, so the limit is
        // checked against the modulator's.
        const EntryList own { { "version", c.version } };
        const EntryList typed({ { "type", c.kind } }, SER::kZ2EnvelopeList);
        SER::readTextInternalMod(block, targets, own, &typed.list);
        SCOPED_TRACE(std::string(c.kind) + " " + c.version);
        EXPECT_NEAR(block.targets[0].intensity, c.pitch, 1e-7);
        EXPECT_FLOAT_EQ(block.targets[1].intensity, c.volume);
    }
}

TEST_F(Z2ModulatorReaders, OldBipolarModulatorsMoveTheirActiveTablesIntoTheUpperHalf)
{
    // Of the kinds tested at 0.7f, the "ahdsr" envelope alone keeps its -1; the LFO, the "dbd"
    // envelope and the glide count as bipolar. The last row repeats the LFO at 0.80, where the
    // table stays as it was stored.
    const struct {
        int32_t list;
        const char* type;
        const char* version;
        float expected;
    } cases[] = {
        { SER::kZ2LfoList, "sine", "0.7f", 0.0f },
        { SER::kZ2EnvelopeList, "ahdsr", "0.7f", -1.0f },
        { SER::kZ2EnvelopeList, "dbd", "0.7f", 0.0f },
        { SER::kZ2GlideList, "speed", "0.7f", 0.0f },
        { SER::kZ2LfoList, "sine", "0.80", -1.0f },
    };
    for (const auto& c : cases) {
        BParInternalMod block = freshInternal();
        // The table runs from -1 to 1. After the move the lowest value, -1, is expected at 0.
        const TargetLists targets { { { "index", "0" }, { "target", "volume" }, { "t0", "-1" },
            { "t127", "1" } } };
        const EntryList own { { "version", c.version } };
        const EntryList typed({ { "type", c.type } }, c.list);
        SER::readTextInternalMod(block, targets, own, &typed.list);
        SCOPED_TRACE(std::string(c.type) + " " + c.version);
        ASSERT_TRUE(block.targets[0].tableActive());
        EXPECT_FLOAT_EQ(block.targets[0].table->values[0], c.expected);
    }
}

TEST_F(Z2ModulatorReaders, OwnKeysFollowTheValueConventions)
{
    BParInternalMod block = freshInternal();
    // Only the lower-case "yes" counts as true, so "Yes" turns retrigger off. Of the two versions
    // the later one wins, which makes this an old block at 0x0050.
    const EntryList own { { "retrigger", "Yes" }, { "bypass", "yes" }, { "routersOpen", "yes" },
        { "name", "My LFO" }, { "classID", "65793" }, { "simulateZ2DFDVolModulation", "no" },
        { "legacyVolumeEnvBehaviour", "yes" }, { "version", "0.60" }, { "version", "0.50" } };
    const EntryList typed({ { "type", "sine" } }, SER::kZ2LfoList);
    // Nine own entries and one typed entry, with the repeated version counted twice. A null target
    // list is allowed and adds nothing.
    EXPECT_EQ(SER::readTextInternalMod(block, nullptr, own, &typed.list), 10);
    EXPECT_FALSE(block.retrigger);
    EXPECT_TRUE(block.bypass);
    EXPECT_TRUE(block.routersOpen);
    EXPECT_EQ(block.blockVersion, 0x0050);
    EXPECT_EQ(block.classId, -1); // an old block links nothing
    // The stored "My LFO" is replaced, since an old block is named from its class.
    EXPECT_EQ(strModulatorReaders(block.name), "LFO_SINE");
}

// Two limits apply, and both go by the version of the LFO part: at 0.50 the rate comes from the
// modulator and at 0.60 from the LFO itself, while the fix-ups by waveform still run at both.
TEST_F(Z2ModulatorReaders, OldLfosTakeTheirRateFromTheModulatorAndAreFixedUpAtEveryVersion)
{
    BParInternalMod old = freshInternal();
    // The same keys stand in both lists with different values, so the result shows which list was
    // used: 3.5 from here and not the LFO's 9.
    const EntryList own { { "frequency", "3.5" }, { "pulseWidth", "0.25" }, { "noteValue_frequency", "4" },
        { "version", "0.80" } };
    const EntryList oldLfo(
        { { "type", "sine" }, { "version", "0.50" }, { "frequency", "9" }, { "pulseWidth", "0.9" } },
        SER::kZ2LfoList);
    SER::readTextInternalMod(old, nullptr, own, &oldLfo.list);
    EXPECT_FLOAT_EQ(old.lfo.frequency, 3.5f);
    EXPECT_FLOAT_EQ(old.lfo.pulseWidth, 0.25f);
    EXPECT_TRUE(old.lfo.noteValueFrequency.synced);
    // A note value above zero is kept as the length and switches the sync on; the "0" in the
    // second half of the test leaves it off.
    EXPECT_FLOAT_EQ(old.lfo.noteValueFrequency.length, 4.0f);
    EXPECT_EQ(old.lfo.noteValueFrequency.mode, 1);
    EXPECT_FLOAT_EQ(old.lfo.startPhase, 0.5f); // the sine's fix-up, though the modulator is current

    BParInternalMod current = freshInternal();
    const EntryList newLfo({ { "type", "rectangle" }, { "version", "0.60" }, { "frequency", "9" },
                               { "noteValue_frequency", "0" }, { "normalizeMultiLFO", "no" } },
        SER::kZ2LfoList);
    // One target with the inverted bit set and one without, to show that the rectangle's fix-up
    // flips the bit and does not merely set or clear it.
    const TargetLists targets { { { "index", "0" }, { "flags", "2" } },
        { { "index", "1" }, { "flags", "0" } } };
    SER::readTextInternalMod(current, targets, own, &newLfo.list);
    EXPECT_FLOAT_EQ(current.lfo.frequency, 9.0f);
    EXPECT_FALSE(current.lfo.noteValueFrequency.synced);
    EXPECT_TRUE(current.lfo.normalizeMultiLFO); // fix-up below 0x0070
    EXPECT_EQ(current.targets[0].flags & 0x02, 0); // rectangle: inverted bit toggled
    EXPECT_EQ(current.targets[1].flags & 0x02, 0x02);
}

TEST_F(Z2ModulatorReaders, OldStepModulatorsTakeTheirRateFromTheModulator)
{
    // The limit for step modulators is 0.80 of their own part, later than for LFOs, where a part
    // at 0.60 already keeps its own rate. The modulator is at 0.80 in both rows, so its version
    // cannot be the cause.
    const struct {
        const char* version;
        float frequency;
    } cases[] = { { "0.7f", 2.5f }, { "0.80", 6.0f } };
    for (const auto& c : cases) {
        BParInternalMod block = freshInternal();
        const EntryList own { { "frequency", "2.5" }, { "version", "0.80" } };
        const EntryList typed(
            { { "type", "_32step" }, { "version", c.version }, { "frequency", "6" } }, SER::kZ2StepModList);
        SER::readTextInternalMod(block, nullptr, own, &typed.list);
        EXPECT_EQ(block.type, BParInternalMod::kStepModulator);
        EXPECT_FLOAT_EQ(block.stepModulator.frequency, c.frequency) << c.version;
    }
}

// --- Targets and curves ----------------------------------------------------

TEST_F(Z2ModulatorReaders, TargetsShareOneNameBufferAndTheLastIndexDecidesTheCount)
{
    BParInternalMod block = freshInternal();
    // The indices come out of order and with a gap, 0, 3, 1, so that the test can tell the last
    // index from the highest one.
    const TargetLists targets {
        { { "index", "0" }, { "target", "filterCutoff" }, { "intensity", "0.5" }, { "slotIdx", "3" },
            { "smoothingCoef", "-20" }, { "targetObjIdx", "2" }, { "name", "first" },
            { "tableOpen", "yes" } },
        { { "index", "3" }, { "target", "noSuchTarget" }, { "version", "1.0" } },
        { { "index", "1" }, { "target", "volume" }, { "flags", "1" }, { "name", "second" } },
    };
    // Each entry of the three lists is counted, even the target name that is not found.
    EXPECT_EQ(SER::readTextModTargets(block, targets), 8 + 3 + 4);
    // The last list has index 1, so the count is 1 + 1 = 2. Record 3 was written too but lies past
    // the count.
    EXPECT_EQ(block.targetCount, 2);
    const BModTarget& first = block.targets[0];
    EXPECT_EQ(first.destination, 24);
    EXPECT_FLOAT_EQ(first.intensity, 0.5f);
    EXPECT_EQ(first.slotIndex, 3);
    EXPECT_EQ(first.smoothing, -20);
    EXPECT_EQ(first.objectIndex, 2);
    EXPECT_TRUE(first.tableEditorOpen);
    EXPECT_EQ(first.flags, 0x08 | 0x10); // lookup's side flag, defined by the text
    EXPECT_EQ(strModulatorReaders(block.targetNames[0]), "first");
    EXPECT_EQ(block.targets[3].destination, 0); // unknown destination: nothing stored
    EXPECT_EQ(strModulatorReaders(block.targetNames[3]), "first"); // no "name": the last one read
    // The flags in the text replace those from the lookup: 1 is stored as it is, and 0x10 marks
    // that the text gave them.
    EXPECT_EQ(block.targets[1].flags, 0x01 | 0x10);
    EXPECT_EQ(strModulatorReaders(block.targetNames[1]), "second");
}

TEST_F(Z2ModulatorReaders, TargetListsIndexedOutsideTheRecordsAreIgnored)
{
    // There are 16 records, so 16 is the first index past them; -1 and 1000 lie further out on
    // either side.
    for (const char* index : { "16", "-1", "1000" }) {
        BParInternalMod block = freshInternal();
        const TargetLists targets { { { "index", "0" }, { "target", "volume" } },
            { { "index", index }, { "target", "pan" }, { "t3", "0.5" }, { "x1", "0.5" } } };
        SER::readTextModTargets(block, targets);
        SCOPED_TRACE(index);
        // The ignored list comes last and would otherwise decide the count; it has to stay at 1
        // from the list before.
        EXPECT_EQ(block.targetCount, 1);
        // Goes through all records, as a bad index could have been clamped or wrapped into any of
        // them. 3 is the destination of "pan"; the t3 and x1 entries must not create a table or a
        // curve either.
        for (const BModTarget& target : block.targets) {
            EXPECT_NE(target.destination, 3);
            EXPECT_FALSE(target.table);
            EXPECT_FALSE(target.curve);
        }
    }
    BParInternalMod noIndex = freshInternal();
    const TargetLists unnamed { { { "target", "pan" } } };
    SER::readTextModTargets(noIndex, unnamed);
    // Without an index there is no record to write to, so the list is dropped and index 0 is not
    // assumed.
    EXPECT_EQ(noIndex.targetCount, 0);
    EXPECT_EQ(noIndex.targets[0].destination, 0);
}

TEST_F(Z2ModulatorReaders, CurvePointsAreHeldToTheCurveAndFollowTheTable)
{
    BParInternalMod block = freshInternal();
    // Point numbers are clamped to 0..31: x40 goes to point 31 and y-2 to point 0, while c1 fits
    // as it is.
    const TargetLists targets { { { "index", "0" }, { "t0", "0.2" }, { "x40", "0.9" }, { "y-2", "0.3" },
        { "c1", "0.4" }, { "curveActive", "no" } } };
    SER::readTextModTargets(block, targets);
    const BModTarget& target = block.targets[0];
    ASSERT_TRUE(target.curve);
    ASSERT_TRUE(target.table);
    EXPECT_TRUE(target.curveActive()); // table then curve: the curve is the shaping
    // Two different things: curveActive() tells that the target is shaped by a curve, the active
    // member holds the stored switch, which is "no" here.
    EXPECT_FALSE(target.curve->active);
    EXPECT_TRUE(target.shapingChanged);
    // The highest point written is 31, so the curve has 31 + 1 points.
    EXPECT_EQ(target.curve->count, 32);
    EXPECT_FLOAT_EQ(target.curve->points[31].x, 0.9f);
    EXPECT_FLOAT_EQ(target.curve->points[0].y, 0.3f);
    EXPECT_FLOAT_EQ(target.curve->points[0].x, 0.0f); // reset curve underneath
    EXPECT_FLOAT_EQ(target.curve->points[1].curvature, 0.4f);
    // Point 1 got only a curvature; its x of 1.0 is still the end point of the reset curve.
    EXPECT_FLOAT_EQ(target.curve->points[1].x, 1.0f);

    // "curveActive" without a point changes nothing.
    BParInternalMod untouched = freshInternal();
    const EntryList onlyFlag { { "curveActive", "Yes" } };
    // The entry is counted as read although it has no effect, since there is no curve whose switch
    // it could set.
    EXPECT_EQ(SER::readTextModCurve(untouched, onlyFlag, 0), 1);
    EXPECT_FALSE(untouched.targets[0].curve);
    EXPECT_FALSE(untouched.targets[0].shapingChanged);
}

TEST_F(Z2ModulatorReaders, AModulationTableObjectFillsRowZero)
{
    BParInternalMod block = freshInternal();
    // Key t1 is left out on purpose. It is filled in between its neighbours: halfway from 0.5 to 1
    // is 0.75.
    const EntryList list { { "t0", "0.5" }, { "t2", "1" }, { "tableActive", "no" } };
    EXPECT_EQ(SER::readTextModTableObject(block, list), 3);
    ASSERT_TRUE(block.targets[0].tableActive());
    EXPECT_FLOAT_EQ(block.targets[0].table->values[1], 0.75f);
    // The stored switch is off, yet tableActive() above is true, because it tells that a table is
    // present as the shaping.
    EXPECT_FALSE(block.targets[0].table->active);
}

// --- Typed parts -----------------------------------------------------------

TEST_F(Z2ModulatorReaders, EnvelopeStageKeysAreAppliedWhereverTheyStand)
{
    BParEnv envelope;
    envelope.reset();
    // A copy of the reset stages, taken before the read, against which the untouched stages are
    // compared.
    const BParEnv_Ostrel before = envelope.flexible;
    // The type comes last, behind the stage keys, so the reader cannot wait for it before it
    // stores levels, times and slopes.
    const EntryList list { { "level5", "0.7" }, { "time5", "120" }, { "slope31", "0.3" },
        { "type", "ostrel" } };
    EXPECT_EQ(SER::readTextEnvelope(envelope, list), 4);
    EXPECT_EQ(envelope.type, BParEnv::kFlexible);
    // Checks all 32 stages, so that a value written one place too far or to a neighbour is noticed
    // as well.
    for (int n = 0; n < 32; ++n) {
        EXPECT_FLOAT_EQ(envelope.flexible.levels[n], n == 5 ? 0.7f : before.levels[n]) << n;
        EXPECT_FLOAT_EQ(envelope.flexible.times[n], n == 5 ? 120.0f : before.times[n]) << n;
        EXPECT_FLOAT_EQ(envelope.flexible.slopes[n], n == 31 ? 0.3f : before.slopes[n]) << n;
    }
}

TEST_F(Z2ModulatorReaders, StageAndStepCountsOutsideTheirTablesKeepTheMember)
{
    // The rows give the last accepted and the first refused value. A refused value leaves the
    // default from reset: 2 for releaseEnd, 0 for loopStart and 1 for loopEnd. A loopStart of -1
    // is a valid value; -2 is not.
    const struct {
        const char* key;
        const char* value;
        int32_t BParEnv_Ostrel::*member;
        int32_t expected;
    } stages[] = {
        { "releaseEnd", "31", &BParEnv_Ostrel::releaseEnd, 31 },
        { "releaseEnd", "32", &BParEnv_Ostrel::releaseEnd, 2 },
        { "releaseEnd", "-1", &BParEnv_Ostrel::releaseEnd, 2 },
        { "loopStart", "-1", &BParEnv_Ostrel::loopStart, -1 },
        { "loopStart", "-2", &BParEnv_Ostrel::loopStart, 0 },
        { "loopEnd", "32", &BParEnv_Ostrel::loopEnd, 1 },
        { "loopEnd", "31", &BParEnv_Ostrel::loopEnd, 31 },
    };
    for (const auto& c : stages) {
        BParEnv envelope;
        envelope.reset();
        const EntryList list { { c.key, c.value } };
        // A refused value still counts as a used entry, so the return value does not tell whether
        // it was stored.
        EXPECT_EQ(SER::readTextEnvelope(envelope, list), 1);
        EXPECT_EQ(envelope.flexible.*c.member, c.expected) << c.key << " " << c.value;
    }
    const struct {
        const char* value;
        int32_t expected;
    } steps[] = { { "0", 16 }, { "33", 16 }, { "1", 1 }, { "32", 32 }, { "-5", 16 } };
    // From 1 to 32 steps are accepted; anything else keeps the 16 from reset.
    for (const auto& c : steps) {
        BParArp step;
        step.reset();
        // Something other than the expected 0, to show that the reader sets the kind itself.
        step.kind = 5;
        const EntryList list { { "numSteps", c.value }, { "step_31", "0.5" } };
        SER::readTextStepMod(step, list);
        EXPECT_EQ(step.numSteps, c.expected) << c.value;
        EXPECT_EQ(step.kind, 0);
        // The last step is stored in each row, even where only one step is in use, so the steps do
        // not depend on the count.
        EXPECT_FLOAT_EQ(step.steps[31], 0.5f);
    }
}

TEST_F(Z2ModulatorReaders, TypedPartsReadTheirKeysAndWords)
{
    BParEnv envelope;
    envelope.reset();
    // Keys of both the AHDSR and the DBD part stand in one list. Each goes to its own part
    // whatever the type is, so decay and decay1 do not disturb each other.
    const EntryList env { { "type", "DBD" }, { "attack", "5" }, { "decay", "100" }, { "decay1", "40" },
        { "break", "0.5" }, { "notevalue_decay2", "3" }, { "sustain", "0.1" }, { "noteOffLessMode", "yes" },
        { "atkCurving", "0.2" }, { "version", "0.91" } };
    EXPECT_EQ(SER::readTextEnvelope(envelope, env), 9); // "DBD" is no word of the list
    EXPECT_EQ(envelope.type, BParEnv::kAHDSR);
    EXPECT_FLOAT_EQ(envelope.ahdsr.attack, 5.0f);
    EXPECT_FLOAT_EQ(envelope.ahdsr.decay, 100.0f);
    EXPECT_FLOAT_EQ(envelope.ahdsr.sustain, 0.1f);
    EXPECT_FLOAT_EQ(envelope.ahdsr.attackCurve, 0.2f);
    EXPECT_TRUE(envelope.ahdsr.noteOffLessMode);
    EXPECT_FLOAT_EQ(envelope.dbd.decay1, 40.0f);
    EXPECT_FLOAT_EQ(envelope.dbd.breakLevel, 0.5f);
    EXPECT_TRUE(envelope.dbd.noteValueDecay2.synced);
    EXPECT_EQ(envelope.blockVersion, 0x0091);

    BParLFO lfo;
    lfo.reset();
    // The five levels are given in the order of the array, as 0.1 to 0.5, so that two swapped
    // members would show in the loop below.
    const EntryList multi { { "type", "multi" }, { "levelSine", "0.1" }, { "levelRectangle", "0.2" },
        { "levelTriangle", "0.3" }, { "levelSawtooth", "0.4" }, { "levelRandom", "0.5" },
        { "noteValue_delay", "1e-10" }, { "delay", "30" }, { "startPhase", "0.125" } };
    EXPECT_EQ(SER::readTextLfo(lfo, multi), 9);
    EXPECT_EQ(lfo.waveform, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(lfo.levels[i], 0.1f * float(i + 1));
    EXPECT_FALSE(lfo.noteValueDelay.synced); // not above 1e-9
    // The mode is set as soon as the key is there, even when its value is too small to switch the
    // sync on.
    EXPECT_EQ(lfo.noteValueDelay.mode, 1);
    EXPECT_FLOAT_EQ(lfo.delay, 30.0f);
    EXPECT_FLOAT_EQ(lfo.startPhase, 0.125f);

    BParGlide glide;
    glide.reset();
    const EntryList time { { "type", "time" }, { "coef", "80" }, { "notevalue_coef", "2" } };
    EXPECT_EQ(SER::readTextGlide(glide, time), 3);
    EXPECT_EQ(glide.mode, BParGlide::kTimeMode);
    // The "coef" value goes into speed in time mode too; the mode only says how it is to be taken.
    EXPECT_FLOAT_EQ(glide.speed, 80.0f);
    EXPECT_TRUE(glide.noteValueTime.synced);
}

TEST_F(Z2ModulatorReaders, OldEnvelopeFollowersTakeTheAdaptionSpeedInDecibels)
{
    // Below 0.60 a positive speed becomes its logarithm times 8.65617, so 2 turns into about 6.
    // Zero and negative values have no usable logarithm and are kept as they are.
    const struct {
        const char* version;
        const char* speed;
        float expected;
    } cases[] = {
        { "0.50", "2", std::log(2.0f) * 8.65617f }, // 6 dB per doubling
        { "0.50", "0", 0.0f },
        { "0.50", "-3", -3.0f },
        { "0.60", "2", 2.0f },
    };
    for (const auto& c : cases) {
        BParEnvF follower;
        follower.reset();
        const EntryList list { { "type", "anything" }, { "adaptionSpeed", c.speed },
            { "version", c.version } };
        // The type is a word the reader does not need, but it is counted with the other two
        // entries.
        EXPECT_EQ(SER::readTextEnvFollower(follower, list), 3);
        EXPECT_FLOAT_EQ(follower.adapt, c.expected) << c.version << " " << c.speed;
    }
    EXPECT_NEAR(std::log(2.0f) * 8.65617f, 6.0f, 1e-5f);
}

// --- External sources ------------------------------------------------------

TEST_F(Z2ModulatorReaders, ExternalSourcesReadTheirKeys)
{
    BParExternalMod block = freshExternal();
    const TargetLists targets { { { "index", "0" }, { "target", "filterCutoff" }, { "intensity", "0.4" } } };
    const EntryList own { { "source", "midiCC" }, { "ccNumber", "300" }, { "bypass", "yes" },
        { "classID", "5" }, { "name", "Mod Wheel" }, { "tableOpen", "no" }, { "initalValue", "3" },
        { "version", "1.0" } };
    // Three target entries and six of the eight own entries; the other two are not counted.
    EXPECT_EQ(SER::readTextExternalMod(block, targets, own, 0), 3 + 6);
    EXPECT_EQ(block.sourceType, BParExternalMod::kExternalSource);
    EXPECT_EQ(block.source, 4);
    // 300 - 256 = 44.
    EXPECT_EQ(block.ccNumber, 44); // narrowed to 8 bits
    EXPECT_TRUE(block.bypass);
    EXPECT_EQ(block.classId, 5);
    EXPECT_EQ(strModulatorReaders(block.name), "Mod Wheel"); // current: named as read
    EXPECT_FALSE(block.autoName);
    // Unlike an internal modulator, whose unused slots keep asking for names, a current external
    // source ends with the whole mask cleared.
    EXPECT_EQ(block.autoNameMask, 0);
    EXPECT_FLOAT_EQ(block.targets[0].intensity, 0.4f);
}

TEST_F(Z2ModulatorReaders, OldExternalSourcesAreConverted)
{
    // An old initial value is a percentage of 127: 50 gives 63.5 and is cut to 63, and 200 is held
    // at 127. For -1 the first target decides: with "sendLevel0" it becomes 0, with "volume" or
    // "pitch" it stays -1. The tables move up only for the bipolar sources pitchBend, keyPos and
    // randomValBi.
    const struct {
        const char* source;
        const char* initial;
        const char* target;
        int16_t expectedInitial;
        float expectedTable;
    } cases[] = {
        { "velocity", "50", "volume", 63, -1.0f },
        { "velocity", "-1", "sendLevel0", 0, -1.0f },
        { "velocity", "-1", "volume", -1, -1.0f },
        { "velocity", "200", "volume", 127, -1.0f }, // 254 % does not fit the controller range
        { "pitchBend", "-1", "pitch", -1, 0.0f },
        { "keyPos", "0", "pitch", 0, 0.0f },
        { "randomValBi", "0", "pitch", 0, 0.0f },
    };
    for (const auto& c : cases) {
        BParExternalMod block = freshExternal();
        const TargetLists targets { { { "index", "0" }, { "target", c.target }, { "intensity", "-0.5" },
                                        { "t0", "-1" } },
            { { "index", "1" }, { "target", "pan" }, { "flags", "0" } } };
        // The old delay belongs to the source. It is cut to a whole number and given to each
        // target as its smoothing, so 12.9 arrives as 12 twice.
        const EntryList own { { "source", c.source }, { "initialValue", c.initial }, { "delay", "12.9" },
            { "version", "0.90" } };
        SER::readTextExternalMod(block, targets, own, 0);
        SCOPED_TRACE(std::string(c.source) + " " + c.initial + " " + c.target);
        EXPECT_EQ(block.initialValue, c.expectedInitial);
        EXPECT_TRUE(block.simulateEnvTimeMod);
        EXPECT_EQ(block.classId, -1);
        EXPECT_FLOAT_EQ(block.targets[0].intensity, 0.5f);
        EXPECT_EQ(block.targets[0].flags & 0x0E, 0x02 | 0x04); // inverted; side flag moved down
        // The "flags" entry of 0 replaces what the lookup of "pan" set, so there is no side flag
        // left to move down.
        EXPECT_EQ(block.targets[1].flags & 0x0E, 0);
        EXPECT_EQ(block.targets[0].smoothing, 12);
        EXPECT_EQ(block.targets[1].smoothing, 12);
        ASSERT_TRUE(block.targets[0].tableActive());
        EXPECT_FLOAT_EQ(block.targets[0].table->values[0], c.expectedTable);
    }
}

// The automatic name is the short form of the source followed by the first target. A source that
// is not known has an empty short form, which leaves "_VOLUME", and a "zenvMod" keeps its stored
// name.
TEST_F(Z2ModulatorReaders, OldExternalSourcesAreNamedByTheirSourceAndFirstTarget)
{
    const struct {
        const char* type;
        const char* source;
        const char* expected;
    } cases[] = {
        { "extMod", "velocity", "VEL_VOLUME" },
        { "extMod", "midiCC", "CC_VOLUME" },
        { "zenvMod", "velocity", "stored" },
        { "noSuchType", "noSuchSource", "_VOLUME" },
    };
    for (const auto& c : cases) {
        BParExternalMod block = freshExternal();
        const TargetLists targets { { { "index", "0" }, { "target", "volume" } } };
        const EntryList own { { "type", c.type }, { "source", c.source }, { "name", "stored" },
            { "version", "0.50" } };
        SER::readTextExternalMod(block, targets, own, 0);
        EXPECT_EQ(strModulatorReaders(block.name), c.expected) << c.type << " " << c.source;
        // Holds in each row, also where the stored name was kept.
        EXPECT_FALSE(block.autoName);
    }
    // Without a type entry the block is still an ordinary external source.
    BParExternalMod noType = freshExternal();
    const EntryList own { { "name", "x" }, { "version", "1.0" } };
    SER::readTextExternalMod(noType, nullptr, own, 0);
    EXPECT_EQ(noType.sourceType, BParExternalMod::kExternalSource);
}

TEST_F(Z2ModulatorReaders, AnExternalSourcesOwnShapingJoinsItsFirstTarget)
{
    // Not const, because joining the shaping changes the vector of target lists.
    TargetLists targets { { { "index", "0" }, { "target", "volume" } },
        { { "index", "1" }, { "target", "pan" } } };
    // Holds keys for a table and for a curve, so that both kinds can be followed to the first
    // target.
    const EntryList ownShaping { { "t0", "0.25" }, { "t127", "0.75" }, { "x1", "0.5" } };
    // Has to come before the read: readTextExternalMod gets the targets and the own entries, so
    // the shaping reaches it only by way of the first target.
    SER::joinExternalModShaping(targets.vector, ownShaping);
    BParExternalMod block = freshExternal();
    const EntryList own { { "source", "velocity" }, { "version", "1.0" } };
    SER::readTextExternalMod(block, targets, own, 0);
    ASSERT_TRUE(block.targets[0].table);
    EXPECT_FLOAT_EQ(block.targets[0].table->values[127], 0.75f);
    ASSERT_TRUE(block.targets[0].curve);
    // Both a table and a curve are there, and the curve is the one in use, as it is when both
    // stand in the target itself.
    EXPECT_TRUE(block.targets[0].curveActive());
    EXPECT_FALSE(block.targets[1].table);
    EXPECT_FALSE(block.targets[1].curve);

    TextPatchPointerList empty;
    SER::joinExternalModShaping(empty, ownShaping); // nothing to join
    EXPECT_TRUE(empty.items.empty());
}

} // namespace
