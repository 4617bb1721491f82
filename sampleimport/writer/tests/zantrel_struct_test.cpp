/*
 * Tests CZantrelStruct, the description of one sample zone, with its envelopes (CEnv), modulation
 * routings (CMod), equalizer bands and controller lists. Much of it concerns data held twice: the
 * first controller entry also has its own fields, and some routings are folded into plain zone
 * fields instead of being stored. Finalize brings a filled-in zone into a consistent state, so its
 * tests set fields first and read them after the call. Fixed-size arrays set the limits, and an
 * AssertRecorder checks that overflowing entries are dropped with a report.
 */
#include "sampleimport/writer/zantrel_struct.h"

#include "sampleimport/support/tests/assert_recorder.h"

#include <gtest/gtest.h>

#include <memory>

namespace morvex {
namespace {

std::unique_ptr<CZantrelStruct> newZone()
{
    return std::make_unique<CZantrelStruct>();
}

// Sets the primary routing only; the second source, slot and curve keep their defaults, and tests
// that need them assign them afterwards.
CMod routing(int32_t source, int32_t target, int32_t amountMin, int32_t amountSpan, int32_t amount)
{
    CMod m;
    m.source = source;
    m.target = target;
    m.amountMin = amountMin;
    m.amountSpan = amountSpan;
    m.amount = amount;
    return m;
}

TEST(ZantrelStruct, FinalizeRepairsLoops)
{
    struct Case {
        int32_t bits, channels, dataBytes, sampleEnd;
        int32_t wantSampleEnd, wantDataBytes, wantLoopEnd;
    };
    // With a sampleEnd of 0 the length comes from the data: 88200 / 4 = 22050 frames, so the last
    // frame is 22049 and the loop ends one before it. Without data 3000 frames are assumed, and
    // 3000 * 2 gives 6000 bytes. A sampleEnd already set, like 500, is kept.
    const Case cases[] = {
        { 16, 1, 0, 0, 3000, 6000, 2999 },
        { 16, 2, 88200, 0, 22049, 88200, 22048 },
        { 16, 1, 0, 500, 500, 0, 499 },
        // No frame size: the 3000-frame fallback, the data size kept.
        { 4, 1, 88200, 0, 3000, 88200, 2999 },
        { 16, 0, 88200, 0, 3000, 88200, 2999 },
        { 16, 0, 0, 0, 3000, 0, 2999 },
    };
    for (const Case& c : cases) {
        auto zone = newZone();
        CWAVFileInfo& s = zone->sample;
        s.bitsPerSample = c.bits;
        s.channels = c.channels;
        s.dataBytes = c.dataBytes;
        s.sampleEnd = c.sampleEnd;
        s.loopCount = 1;
        // Equal start and end make a loop of no length, which is what the repair looks for. Mode
        // and flag start nonzero so that the zeros checked below must come from Finalize.
        s.loopStart = s.loopEnd = 500;
        s.loopMode = 2;
        s.loopFlag = 1;
        zone->Finalize();
        EXPECT_EQ(s.sampleEnd, c.wantSampleEnd) << c.bits << "/" << c.channels << "/" << c.dataBytes;
        EXPECT_EQ(s.dataBytes, c.wantDataBytes);
        EXPECT_EQ(s.loopStart, 0);
        EXPECT_EQ(s.loopEnd, c.wantLoopEnd);
        EXPECT_EQ(s.loopMode, 0);
        EXPECT_EQ(s.loopFlag, 0);
    }

    auto untouched = newZone();
    untouched->sample.loopStart = untouched->sample.loopEnd = 7;
    untouched->Finalize();
    EXPECT_EQ(untouched->sample.loopEnd, 7) << "no loop count: nothing repaired";
    EXPECT_EQ(untouched->sample.sampleEnd, 0);

    // A loop with a real length keeps its points. Mode 0 becomes 2, another mode is left alone,
    // and the flag is switched on.
    for (const int32_t mode : { 0, 6 }) {
        auto kept = newZone();
        kept->sample.loopCount = 1;
        kept->sample.loopStart = 10;
        kept->sample.loopEnd = 20;
        kept->sample.loopMode = mode;
        kept->Finalize();
        EXPECT_EQ(kept->sample.loopMode, mode == 0 ? 2 : 6);
        EXPECT_EQ(kept->sample.loopFlag, 1);
    }
}

TEST(ZantrelStruct, FinalizeTimesEnvelopesAndLists)
{
    auto zone = newZone();
    // Amplifier and filter times are cut to whole milliseconds toward zero, hence 0.012 and
    // -0.001, while a time such as 0.3 that is already whole must not slip to 0.299.
    zone->ampAttack = 0.0125f;
    zone->filterRelease = -0.0015f;
    zone->pitchAttack = 0.0125f;
    zone->monoMode = 2;
    zone->ctlCount = 3;
    // Controller number 0 marks an unused entry. Finalize moves the two entries for 64 forward in
    // their order and clears the last place, yet ctlCount stays 3, so a reader has to skip number
    // 0 itself.
    zone->ctlNumbers[0] = 0;
    zone->ctlLows[0] = 0;
    zone->ctlHighs[0] = 127;
    zone->ctlNumbers[1] = 64;
    zone->ctlLows[1] = 0;
    zone->ctlHighs[1] = 63;
    zone->ctlNumbers[2] = 64;
    zone->ctlLows[2] = 64;
    zone->ctlHighs[2] = 127;
    zone->Finalize();
    EXPECT_EQ(zone->ampAttack, 0.012f);
    EXPECT_EQ(zone->filterRelease, -0.001f);
    EXPECT_EQ(zone->pitchAttack, 0.0125f) << "pitch times are kept";
    EXPECT_EQ(zone->ampRelease, 0.3f);
    EXPECT_EQ(zone->filterRetrigger, 0);
    EXPECT_EQ(std::vector<int32_t>(zone->ctlNumbers.begin(), zone->ctlNumbers.begin() + 3),
              (std::vector<int32_t>{ 64, 64, 0 }));
    EXPECT_EQ(std::vector<int32_t>(zone->ctlLows.begin(), zone->ctlLows.begin() + 3),
              (std::vector<int32_t>{ 0, 64, 0 }));
    EXPECT_EQ(std::vector<int32_t>(zone->ctlHighs.begin(), zone->ctlHighs.begin() + 3),
              (std::vector<int32_t>{ 63, 127, 0 }));
    // The single fields now mirror the first entry after packing, not the unused one that stood
    // first before.
    EXPECT_EQ(zone->ctlNumber, 64);
    EXPECT_EQ(zone->ctlLow, 0);
    EXPECT_EQ(zone->ctlHigh, 63);
    EXPECT_EQ(zone->ctlCount, 3);

    auto single = newZone();
    // The opposite direction: with an empty list, the single fields become its first entry.
    single->ctlNumber = 11;
    single->ctlLow = 5;
    single->ctlHigh = 90;
    single->Finalize();
    EXPECT_EQ(single->ctlCount, 1);
    EXPECT_EQ(single->ctlNumbers[0], 11);
    EXPECT_EQ(single->ctlLows[0], 5);
    EXPECT_EQ(single->ctlHighs[0], 90);

    // A flexible volume envelope that is an AHDSR shape is dropped; a filter
    // envelope with a timed first point stays.
    auto flex = newZone();
    CEnv simple;
    simple.SetPoints({ 0.0f, 0.1f, 0.5f }, { 0, 127, 0 });
    simple.loopIndex = 1;
    flex->SetEnvelope(simple, CZantrelStruct::kVolumeEnv);
    CEnv timed = simple;
    // The only difference from the dropped envelope is the time of the first point, so that alone
    // decides whether the flexible form is kept.
    timed.times[0] = 0.01f;
    flex->SetEnvelope(timed, CZantrelStruct::kFilterEnv);
    flex->ampFlex = 1;
    flex->filterFlex = 1;
    flex->Finalize();
    EXPECT_EQ(flex->ampFlex, 0);
    EXPECT_EQ(flex->filterFlex, 1);
}

TEST(ZantrelStruct, SimpleFlexEnvelopesAndPoints)
{
    auto zone = newZone();
    CEnv env;
    env.SetPoints({ 0.0f, 0.1f, 0.5f }, { 0, 127, 0 });
    env.loopIndex = 1;
    EXPECT_EQ(env.endIndex, 2);
    zone->SetEnvelope(env, 2);
    EXPECT_TRUE(zone->IsSimpleFlexEnv(2));
    env.times[0] = 0.01f;
    zone->SetEnvelope(env, 2);
    EXPECT_FALSE(zone->IsSimpleFlexEnv(2));

    CEnv twoPoints;
    // The first time is nonzero here, which would disqualify the three-point shape above; two
    // points looping at the first are accepted anyway.
    twoPoints.SetPoints({ 0.3f, 0.2f }, { 90, 0 });
    twoPoints.loopIndex = 0;
    zone->SetEnvelope(twoPoints, 0);
    EXPECT_TRUE(zone->IsSimpleFlexEnv(0)) << "two points with loop index 0";

    // The loop point beyond the eight points GetPoints gives.
    CEnv far;
    far.loopIndex = 20;
    far.endIndex = 21;
    // Loop index 20 has to be rejected before it is used to index the points, since GetPoints
    // returns at most eight.
    zone->SetEnvelope(far, 1);
    EXPECT_FALSE(zone->IsSimpleFlexEnv(1));

    std::vector<float> times;
    std::vector<int32_t> levels;
    std::vector<float> extra;
    CEnv four;
    four.SetPoints({ 0.1f, 0.2f, 0.3f, 0.4f }, { 10, 20, 30, 40 });
    four.GetPoints(times, levels, extra);
    // The end point comes back with time and level 0, whatever was set: 0.4 and 40 are lost. With
    // ten points the end is index 9, beyond the eight returned, so no zero shows up there.
    EXPECT_EQ(times, (std::vector<float>{ 0.1f, 0.2f, 0.3f, 0.0f }));
    EXPECT_EQ(levels, (std::vector<int32_t>{ 10, 20, 30, 0 }));
    EXPECT_EQ(extra, (std::vector<float>(4, 0.0f)));

    CEnv ten;
    ten.SetPoints(std::vector<float>(10, 1.0f), std::vector<int32_t>(10, 5));
    EXPECT_EQ(ten.endIndex, 9);
    ten.GetPoints(times, levels, extra);
    EXPECT_EQ(levels, (std::vector<int32_t>(8, 5)));

    CEnv empty;
    // Even with no valid end index, GetPoints returns one point of level 0, so a caller has a
    // first element to read.
    empty.endIndex = -1;
    empty.GetPoints(times, levels, extra);
    EXPECT_EQ(levels, (std::vector<int32_t>{ 0 }));

    CEnv many;
    many.SetPoints(std::vector<float>(40, 1.0f), std::vector<int32_t>(40, 9));
    // endIndex follows the number of points passed in, not the number stored, so it can lie beyond
    // the arrays and must be limited before use as an index.
    EXPECT_EQ(many.endIndex, 39);
    EXPECT_EQ(many.levels[10], 9);
    EXPECT_EQ(many.levels[11], 0) << "at most 11 points are taken";
}

TEST(ZantrelStruct, MergeModFoldsAndMerges)
{
    auto zone = newZone();
    zone->velToVolume = 0;
    zone->MergeMod(routing(1, 2, -127, 255, 127));
    // Velocity to volume is folded into a zone field on a scale of 127. The range is -127 + 255 =
    // 128, so the amount becomes 127 * 127 / 128 = 126. The second merge adds another 126 and is
    // clamped to 127.
    EXPECT_EQ(zone->velToVolume, 126);
    zone->MergeMod(routing(1, 2, -127, 255, 127));
    EXPECT_EQ(zone->velToVolume, 127);
    zone->MergeMod(routing(1, 1, 0, 128, -128));
    // The same scale with a negative amount: -128 * 127 / 128 = -127.
    EXPECT_EQ(zone->velToFilter, -127);
    EXPECT_EQ(zone->modCount, 0) << "folded routings are not stored";

    // One pitch bend routing adjusts both bend directions at once.
    zone->MergeMod(routing(4, 4, 0, 24, 12));
    EXPECT_EQ(zone->bendDown, 14.0f);
    EXPECT_EQ(zone->bendUp, 14.0f);

    // A range of 0 has no scale: the fold is skipped.
    zone->MergeMod(routing(1, 2, 0, 0, 50));
    // The range is the minimum plus the span, so 5 and -5 come to 0 as well and would mean a
    // division by zero.
    zone->MergeMod(routing(4, 4, 5, -5, 50));
    EXPECT_EQ(zone->velToVolume, 127);
    EXPECT_EQ(zone->bendDown, 14.0f);

    CMod lfo = routing(7, 4, -100, 201, 60);
    lfo.source2 = 2;
    lfo.amount2Min = 0;
    lfo.amount2Span = 10;
    lfo.amount2 = 6;
    zone->MergeMod(lfo);
    // Same sources and target, so the amounts are added into the stored routing. The upper limit
    // is minimum + span - 1: 60 + 60 stops at -100 + 201 - 1 = 100, and 6 + 6 stops at 0 + 10 - 1
    // = 9.
    zone->MergeMod(lfo);
    ASSERT_EQ(zone->modCount, 1);
    EXPECT_EQ(zone->mods[0].amount, 100) << "the clamped sum";
    EXPECT_EQ(zone->mods[0].amount2, 9);

    zone->MergeMod(routing(7, 1, 0, 10, 0));
    zone->MergeMod(routing(0, 1, 0, 10, 5));
    zone->MergeMod(routing(7, 0, 0, 10, 5));
    EXPECT_EQ(zone->modCount, 1) << "no amount, no source or no target: nothing";

    test::AssertRecorder asserts;
    auto full = newZone();
    // Each pass uses another source, since equal ones would merge and not fill the table. The last
    // one stored is 256 + 99 = 355.
    for (int i = 0; i < 101; ++i)
        full->MergeMod(routing(256 + i, 2, 0, 128, 10));
    EXPECT_EQ(full->modCount, 100);
    EXPECT_EQ(full->mods[99].source, 355);
    EXPECT_EQ(asserts.count("CZantrelStruct::MergeMod"), 1u) << "the 101st routing is dropped and reported";
}

TEST(ZantrelStruct, ListsEqAndTune)
{
    test::AssertRecorder asserts;
    auto zone = newZone();
    zone->AddListEntry(64, 0, 63);
    EXPECT_EQ(zone->ctlNumber, 64);
    EXPECT_EQ(zone->ctlHigh, 63);
    zone->AddListEntry(1, 10, 20);
    EXPECT_EQ(zone->ctlNumber, 64) << "only the first entry";
    EXPECT_EQ(zone->ctlCount, 2);
    // With the two entries above, the 31 calls make 33, one more than the list holds.
    for (int i = 0; i < 31; ++i)
        zone->AddListEntry(2, i, i);
    EXPECT_EQ(zone->ctlCount, 32);
    EXPECT_EQ(asserts.count("CZantrelStruct::AddListEntry"), 1u) << "the 33rd entry is dropped and reported";

    auto other = newZone();
    // Entries with number 0 are left out, so the second and third move up to the front.
    other->SetLists({ 0, 1, 64, 0 }, { 9, 10, 0, 9 }, { 9, 20, 63, 9 });
    EXPECT_EQ(other->ctlCount, 2);
    std::vector<int32_t> numbers, lows, highs;
    other->GetLists(numbers, lows, highs);
    EXPECT_EQ(numbers, (std::vector<int32_t>{ 1, 64 }));
    EXPECT_EQ(lows, (std::vector<int32_t>{ 10, 0 }));
    EXPECT_EQ(other->ctlNumber, 0) << "SetLists leaves the first-entry fields";

    auto same = newZone();
    same->AddListEntry(64, 0, 63);
    same->AddListEntry(1, 10, 20);
    // The two lists hold the same entries in opposite orders. Changing one upper limit to 62 is
    // enough to make them differ.
    EXPECT_TRUE(same->ListsEqual(*other)) << "order does not matter";
    same->ctlHighs[0] = 62;
    EXPECT_FALSE(same->ListsEqual(*other));
    EXPECT_FALSE(zone->HasSameConditions(*other));

    C_EQ band;
    band.SetGain(3.0f);
    zone->SetEQ(band, 1);
    EXPECT_EQ(zone->GetEQ(1).GetGain(), 3.0f);
    // A gain alone does not switch a band on. The state is worked out when the band is set, so
    // after a change of bandwidth SetEQ has to be called again.
    EXPECT_EQ(zone->GetEQOn(1), 0) << "a bandwidth of 0";
    band.SetBandwidth(1.0f);
    zone->SetEQ(band, 1);
    EXPECT_EQ(zone->GetEQOn(1), 1);

    struct Tune {
        int32_t coarse, fine, wantCoarse, wantFine;
    };
    // Beyond 50 cents either way, whole semitones move into the coarse part and the total stays
    // the same: -80 becomes -1 * 100 + 20. Exactly 50 or -50 is left as it is.
    for (const Tune& t : { Tune{ 0, -80, -1, 20 }, Tune{ 0, 170, 1, 70 }, Tune{ 3, 50, 3, 50 }, Tune{ 3, -50, 3, -50 } }) {
        zone->sample.coarseTune = t.coarse;
        zone->sample.fineTune = t.fine;
        zone->NormalizeFineTune();
        EXPECT_EQ(zone->sample.coarseTune, t.wantCoarse) << t.fine;
        EXPECT_EQ(zone->sample.fineTune, t.wantFine) << t.fine;
    }

    // Two more values than the table holds: the first 128 are stored and the surplus is reported.
    // Setting a table also turns its use on and puts velToVolume at 90.
    const double values[130] = { 0.5, 0.25 };
    zone->SetVelVolumeTable(values, 130);
    EXPECT_EQ(zone->velVolumeUseTable, 1);
    EXPECT_EQ(zone->velToVolume, 90);
    EXPECT_EQ(asserts.count("CZantrelStruct::SetVelVolumeTable"), 1u);
    std::vector<double> table;
    zone->GetVelVolumeTable(table);
    ASSERT_EQ(table.size(), 128u);
    EXPECT_EQ(table[1], 0.25);
}

TEST(ZantrelStruct, RoutingLookupAndPressure)
{
    test::AssertRecorder asserts;
    auto zone = newZone();
    zone->MergeMod(routing(3, 2, 0, 128, 10));
    zone->MergeMod(routing(16, 1, 0, 128, 10));
    zone->MergeMod(routing(7, 4, 0, 128, 10));

    // The lookups return a pointer into the zone's own array, so a change made through it changes
    // the zone.
    EXPECT_EQ(zone->GetModFromSrc(7), &zone->mods[2]);
    EXPECT_EQ(zone->GetModFromDest(1), &zone->mods[1]);
    EXPECT_EQ(zone->GetModFromBoth(7, 4), &zone->mods[2]);
    EXPECT_EQ(asserts.count(), 0u);
    // A miss is reported and yields the first routing rather than null, so the pointer alone does
    // not tell a caller whether anything was found.
    EXPECT_EQ(zone->GetModFromSrc(99), &zone->mods[0]);
    EXPECT_EQ(zone->GetModFromDest(99), &zone->mods[0]);
    // Source 7 and target 1 both occur, but in different routings, so the pair counts as missing.
    EXPECT_EQ(zone->GetModFromBoth(7, 1), &zone->mods[0]);
    EXPECT_EQ(asserts.count("CZantrelStruct::GetModFromSrc"), 1u);
    EXPECT_EQ(asserts.count("CZantrelStruct::GetModFromDest"), 1u);
    EXPECT_EQ(asserts.count("CZantrelStruct::GetModFromBoth"), 1u);

    zone->MonoToPolyPressure();
    EXPECT_EQ(zone->mods[0].source, 16);
    // Slot 0 went from 3 to 16 and now returns to 3, but slot 1, which had source 16 from the
    // start, becomes 3 too. The two conversions therefore do not undo each other.
    zone->PolyToMonoPressure();
    EXPECT_EQ(zone->mods[0].source, 3);
    EXPECT_EQ(zone->mods[1].source, 3);
    // Dropped routings are zeroed in place. The others keep their slots and the count stays 3, so
    // later code has to pass over entries with source 0.
    zone->DropPressureMods();
    EXPECT_EQ(zone->mods[0].source, 0);
    EXPECT_EQ(zone->mods[1].target, 0);
    EXPECT_EQ(zone->mods[2].source, 7);

    // CopyModsTo is given no array size, so the target is made large enough for a full zone.
    CMod out[CZantrelStruct::kMaxMods];
    int32_t count = 0;
    zone->CopyModsTo(out, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[2].target, 4);
}

TEST(ZantrelStruct, GroupName)
{
    auto zone = newZone();
    // Key 48 is written as C1, a numbering that puts key 60 at C2.
    zone->keySwitchHigh = 48;
    zone->cycleClass = 2;
    zone->releaseTrigger = 1;
    EXPECT_EQ(zone->BuildGroupName(), u"KSW: C1; RR: 2; RT; ");

    auto all = newZone();
    // The 256 added to the controller number is removed again for the name, which shows 7.
    all->AddListEntry(256 + 7, 0, 63);
    all->AddListEntry(1, 64, 127);
    all->bendCriterion = 1;
    // Bend limits are shown as signed bytes: 200 - 256 = -56, while 127 stays.
    all->bendLow = 200;
    all->bendHigh = 127;
    EXPECT_EQ(all->BuildGroupName(), u"CTL: 7 0 63; CTL: 1 64 127; BEND: -56 127; ");
    EXPECT_EQ(newZone()->BuildGroupName(), u"");
}

TEST(ZantrelStruct, CopyKeepsTheDestinationsGroup)
{
    auto from = newZone();
    from->sampleFile = u"/s/a.wav";
    from->sample.rootKey = 48;
    from->sample.csoIndex = 5;
    from->velToVolume = 77;
    from->lfo2.frequency = 9.0f;
    from->lfo2.extra2 = 3;
    from->groupName = u"template";
    from->groupIndex = 9;
    from->voiceGroup = 2;
    // Slices, the equalizer switch and the second extra of lfo2 are given non-default values
    // because the copy is expected to leave them out.
    from->sliceText = u"slices";
    from->eqOn[0] = 1;
    // The entry with number 0 comes first, so it fills ctlNumber, but SetLists drops it on the way
    // over. That is why the copy has 0 in the single field and 64 in the list.
    from->AddListEntry(0, 1, 2);
    from->AddListEntry(64, 0, 63);
    CMod lfo = routing(7, 4, 0, 128, 20);
    lfo.amount2 = 4;
    lfo.extraValue = 1.5f;
    from->MergeMod(lfo);

    auto to = newZone();
    to->groupName = u"Pads";
    to->groupIndex = 3;
    to->voiceGroup = 4;
    to->sample.csoIndex = 11;
    // Marker values in the destination's slot show which fields the copy does not write; if it
    // copied them, 4 and 1.5 would appear instead.
    to->mods[0].amount2 = 99;
    to->mods[0].extraValue = 2.5f;
    CopyZantrelStruct(*to, *from);

    EXPECT_EQ(to->groupName, u"Pads");
    EXPECT_EQ(to->groupIndex, 3);
    EXPECT_EQ(to->voiceGroup, 4);
    EXPECT_EQ(to->sliceText, u"");
    EXPECT_EQ(to->eqOn[0], 0);
    EXPECT_EQ(to->lfo2.extra2, 0);
    EXPECT_EQ(to->lfo2.frequency, 9.0f);
    EXPECT_EQ(to->sampleFile, u"/s/a.wav");
    EXPECT_EQ(to->sample.rootKey, 48);
    EXPECT_EQ(to->sample.csoIndex, 11);
    EXPECT_EQ(to->velToVolume, 77);
    EXPECT_EQ(to->ctlCount, 1) << "the lists go through SetLists";
    EXPECT_EQ(to->ctlNumbers[0], 64);
    EXPECT_EQ(to->ctlNumber, 0) << "the first-entry fields are copied as they are";
    ASSERT_EQ(to->modCount, 1);
    EXPECT_EQ(to->mods[0].source, 7);
    EXPECT_EQ(to->mods[0].amount, 20);
    EXPECT_EQ(to->mods[0].amount2, 99) << "CMod::Assign keeps the second amount";
    EXPECT_EQ(to->mods[0].extraValue, 2.5f);
}

TEST(ModRouting, CurveTableAndEquality)
{
    CMod m;
    // Level 0 holds up to position 30, so points 1 and 2 add nothing to the shape and the curve
    // can start its rise at the second point.
    const int32_t levels[6] = { 0, 0, 0, 0, 127, 64 };
    const int32_t positions[6] = { 0, 10, 20, 30, 40, 127 };
    const CMod::SlopePair slopes[6] = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 } };
    m.SetCurve(levels, positions, slopes);
    // Pulled forward: points 1..4 take points 3, 4, 5, 5.
    EXPECT_EQ(m.curveLevels, (std::array<int32_t, 6>{ 0, 0, 127, 64, 64, 64 }));
    EXPECT_EQ(m.curvePositions, (std::array<int32_t, 6>{ 0, 30, 40, 127, 127, 127 }));
    EXPECT_EQ(m.curveSlopes[1][0], 4.0f);
    EXPECT_EQ(m.curveValid, 1);
    EXPECT_EQ(m.table[0], 0);
    EXPECT_EQ(m.table[29], 0);
    EXPECT_EQ(m.table[30], 0);
    // The rise from 0 at position 30 reaches 127 at 40. Position 126 still reads 127, and the
    // final level 64 shows up at the last breakpoint.
    EXPECT_EQ(m.table[40], 127);
    EXPECT_EQ(m.table[126], 127);
    EXPECT_EQ(m.table[127], 64);

    // A segment spanning the whole range has a step; levels before the
    // breakpoint that precedes the first positive position take its level.
    CMod ramp;
    // Three points share position 0. The last of them, with level 0, counts, and the levels 5 and
    // 9 before it are overwritten. Passing no slopes is allowed.
    const int32_t rampLevels[6] = { 5, 9, 0, 127, 127, 127 };
    const int32_t rampPositions[6] = { 0, 0, 0, 127, 127, 127 };
    ramp.SetCurve(rampLevels, rampPositions, nullptr);
    EXPECT_EQ(ramp.table[0], 1) << "0 + (127 / 127) / (127 / 127)";
    EXPECT_EQ(ramp.table[127], 127);
    EXPECT_EQ(ramp.curveLevels, (std::array<int32_t, 6>{ 0, 0, 0, 127, 127, 127 }));

    CMod a;
    a.source = 3;
    a.target = 2;
    a.slot = 1;
    CMod b = a;
    // Source 65537 compares equal to source 3, and a second argument of 1 leaves the slot out of
    // the comparison. A different target still makes the routings unequal.
    b.source = 65537;
    b.slot = 2;
    EXPECT_EQ(a.Equals(b, 1), 1);
    EXPECT_EQ(a.Equals(b, 0), 0) << "the slots differ";
    b.slot = 1;
    EXPECT_EQ(a.Equals(b, 0), 1);
    b.target = 4;
    EXPECT_EQ(a.Equals(b, 1), 0);

    CMod assigned;
    assigned.amount2 = 7;
    // Plain copying takes over each field, unlike Assign further down, so amount2 is changed
    // afterwards to tell the two apart.
    CMod from = m;
    from.amount2 = 1;
    // This value does not fit the curve, whose table is 0 at position 5, so it survives only if
    // Assign copies the table after rebuilding it from the curve.
    from.table[5] = 55;
    from.slot = 8;
    assigned.Assign(from);
    EXPECT_EQ(assigned.amount2, 7);
    EXPECT_EQ(assigned.table[5], 55) << "the source's table over the rebuilt one";
    EXPECT_EQ(assigned.slot, 8);
    EXPECT_EQ(assigned.curveLevels, m.curveLevels);
}

} // namespace
} // namespace morvex
