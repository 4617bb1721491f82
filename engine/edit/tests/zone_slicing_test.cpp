// The zone slicers and the slice-grid edits, through the engine's operations
// on a zone of instrument 0 with a 16-bit mono sample in memory; the slice
// MIDI export read back by python3-mido and by the engine's own Standard
// MIDI file reader.
#include "engine/edit/slice_midi_export.h"
#include "engine/edit/zone_slicing.h"
#include "engine/midi/midi_file.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/samples/slice_markers.h"
#include "engine/model/zone.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/test_support.h"
#include "varave/gp/file_name.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Positions = std::vector<int32_t>;

class ZoneSlicing : public enginetest::OneZoneEngineTest {
protected:
    void TearDown() override
    {
        invalidateSampleRmsEnvelope();
        OneZoneEngineTest::TearDown();
    }
    // A 2 s sample at 44,100 Hz: 120 BPM as one 4/4 bar.
    void twoSeconds() { setUpZone("/s/loop.wav", 88200); }
    int16_t* data() { return static_cast<int16_t*>(sample->audio.data()); }
    // The whole sample a sine of `period` frames from phase 0.
    void sine(double period)
    {
        for (int32_t i = 0; i < sample->playback.frameCount; ++i)
            data()[i] = int16_t(std::lround(16000 * std::sin(2.0 * M_PI * i / period)));
    }
    void setSlices(const std::vector<BSliceEntry>& entries)
    {
        ASSERT_EQ(zone->resizeSliceList(int32_t(entries.size()), sample->playback.frameCount), 0);
        std::copy(entries.begin(), entries.end(), zone->sliceList()->entries());
    }
    Positions positions() const
    {
        Positions out;
        if (zone->sliceList())
            for (const BSliceEntry& e : sliceEntries(*zone->sliceList()))
                out.push_back(e.position);
        return out;
    }
    std::vector<int32_t> flags() const
    {
        std::vector<int32_t> out;
        for (const BSliceEntry& e : sliceEntries(*zone->sliceList()))
            out.push_back(e.flags);
        return out;
    }
};

TEST_F(ZoneSlicing, TempoAndTheFixedGrid)
{
    twoSeconds();
    EXPECT_DOUBLE_EQ(zone->tempoBpm(), 120.0);
    zone->fixedUnitNum = 1;
    zone->fixedUnitDenom = 16;
    ASSERT_EQ(zone->buildGridSlices(), 17);
    Positions p = positions();
    EXPECT_EQ(Positions(p.begin(), p.begin() + 5), (Positions{0, 5512, 11025, 16537, 22050}));
    EXPECT_EQ(p.back(), 88200);
    EXPECT_EQ(zone->sliceList()->endPosition(), 88200);

    // An anchor slice (flag 8) shifts the whole grid.
    setSlices({{0, 0.0f, 0}, {1000, 1000.0f, 8}, {88200, 88200.0f, 0}});
    zone->buildGridSlices();
    p = positions();
    EXPECT_EQ(Positions(p.begin(), p.begin() + 3), (Positions{1000, 6512, 12025}));
    EXPECT_EQ(p.back(), 88200 + 1000);

    // A tempo of 0 (no whole bar, beat or thousandth) still ends.
    zone->measureNum = 0;
    EXPECT_EQ(zone->tempoBpm(), 0.0);
    EXPECT_EQ(zone->buildGridSlices(), 2);
}

TEST_F(ZoneSlicing, TransientsHoldForTheMinimumDistance)
{
    twoSeconds();
    auto clicks = [&](const Positions& at) {
        std::fill(data(), data() + 88200, int16_t(0));
        for (int32_t f : at)
            data()[f] = 20000;
        invalidateSampleRmsEnvelope();
    };
    // Sensitivity 1.0: threshold 1, every click a slice.
    clicks({5000, 24000, 26000});
    ASSERT_EQ(zone->detectTransientSlices(1.0f, 1000.0f), 4);
    Positions p = positions();
    EXPECT_EQ(p.front(), 0);
    EXPECT_NEAR(p[1], 5000, 2);
    EXPECT_NEAR(p[2], 26000, 2) << "1,000 ms holds 20,000 frames (the clamp), not 44,100";
    EXPECT_EQ(p.back(), 88200);
    EXPECT_FLOAT_EQ(zone->slicerSens, 1.0f);

    zone->detectTransientSlices(1.0f, 400.0f);
    p = positions();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NEAR(p[2], 24000, 2) << "400 ms holds 17,640 frames";

    // 1 ms holds the lower clamp of 100 frames.
    clicks({5000, 5150});
    zone->detectTransientSlices(1.0f, 1.0f);
    EXPECT_EQ(positions().size(), 4u);
    clicks({5000, 5090});
    zone->detectTransientSlices(1.0f, 1.0f);
    EXPECT_EQ(positions().size(), 3u);

    // An onset in the first 240 frames is not recorded but holds the next.
    clicks({1000});
    zone->detectTransientSlices(1.0f, 50.0f);
    EXPECT_EQ(positions().size(), 3u);
    clicks({100, 1000});
    zone->detectTransientSlices(1.0f, 50.0f);
    EXPECT_EQ(positions(), (Positions{0, 88200}));
}

TEST_F(ZoneSlicing, EnabledSliceCopiesAndTheSlicerEntry)
{
    twoSeconds();
    setSlices({{0, 0.0f, 1}, {500, 500.0f, 0}, {900, 900.0f, 5}, {88200, 88200.0f, 0}});
    SliceTable copy;
    zone->copyEnabledSlices(copy);
    ASSERT_EQ(copy.list.count(), 2);
    EXPECT_EQ(copy.list.endPosition(), 4) << "the header holds the zone's marker count";
    EXPECT_EQ(copy.list.entries()[1].position, 900);
    EXPECT_EQ(copy.list.entries()[1].flags, 5);

    copy.setEntryFromSlicer(0, *zone->sliceList(), 1);
    EXPECT_EQ(copy.list.entries()[0].position, 500);
    EXPECT_EQ(copy.list.entries()[0].flags, 0);

    setSlices({{0, 0.0f, 0}, {88200, 88200.0f, 0}});
    zone->copyEnabledSlices(copy);
    EXPECT_FALSE(copy.list.isAllocated());
}

TEST_F(ZoneSlicing, ASliceStartFrameHoldsItsIndexInsideTheTable)
{
    twoSeconds();
    zone->gridMode = BZone::kGridModeAuto;
    setSlices({{0, 0.0f, 0}, {20000, 20000.0f, 0}, {88200, 88200.0f, 0}});
    zone->rebuildSlices();
    const SliceTable& table = zone->sliceTables[0];
    ASSERT_EQ(table.list.count(), 3);
    EXPECT_EQ(sliceStartFrame(&table, 1), 20000);
    EXPECT_EQ(sliceStartFrame(&table, -4), 0);
    EXPECT_EQ(sliceStartFrame(&table, 9), 88200);
    const SliceTable empty;
    EXPECT_EQ(sliceStartFrame(&empty, 1), 0);
    EXPECT_EQ(sliceStartFrame(nullptr, 1), 0);
}

TEST_F(ZoneSlicing, RebuildAddsRangeAndLoopBoundaries)
{
    twoSeconds();
    zone->gridMode = BZone::kGridModeAuto;
    setSlices({{0, 0.0f, 0}, {20000, 20000.0f, 0}, {40000, 40000.0f, 0}, {88200, 88200.0f, 0}});
    zone->sampleStart = 100;
    zone->loops[0].mode = BLoop::kModeUntilEnd;
    zone->loops[0].loopStart = 20000;
    zone->loops[0].loopLength = 30000;
    zone->rebuildSlices();
    const SliceTable& table = zone->sliceTables[0];
    Positions p;
    for (int32_t i = 0; i < table.list.count(); ++i)
        p.push_back(table.list.entries()[i].position);
    EXPECT_EQ(p, (Positions{0, 100, 20000, 40000, 50000, 88200}));
    EXPECT_EQ(table.loops[0].loopStart, 2);
    EXPECT_EQ(table.loops[0].loopLength, 2);
    EXPECT_EQ(positions(), (Positions{0, 20000, 40000, 88200})) << "the edited list stays as it was";
}

TEST_F(ZoneSlicing, GridModeSwitches)
{
    twoSeconds();
    // None to fixed on a zone that has a table keeps it.
    setSlices({{0, 0.0f, 0}, {777, 777.0f, 0}, {88200, 88200.0f, 0}});
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    EXPECT_EQ(positions(), (Positions{0, 777, 88200}));
    EXPECT_EQ(zone->sliceList()->entries()[0].flags & 8, 8) << "the first slice anchors the fixed grid";

    // Automatic to fixed rebuilds, keeping a user slice's flags where the
    // new grid has a slice too, and a user slice elsewhere.
    zone->gridMode = BZone::kGridModeAuto;
    setSlices({{0, 0.0f, 0}, {5512, 5512.0f, 1}, {7000, 7000.0f, 1}, {88200, 88200.0f, 0}});
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    const Positions p = positions();
    ASSERT_EQ(p.size(), 18u);
    EXPECT_EQ(Positions(p.begin(), p.begin() + 4), (Positions{0, 5512, 7000, 11025}));
    EXPECT_EQ(flags()[1], 1);
    EXPECT_EQ(flags()[2], 1);

    // The same mode with a table present changes nothing.
    zone->sliceList()->entries()[3].position = 11111;
    engine->setGridMode(0, 0, BZone::kGridModeFixed);
    EXPECT_EQ(positions()[3], 11111);

    // Fixed unit: -1 unless fixed; a new unit rebuilds.
    EXPECT_EQ(engine->setFixedGridUnit(0, 0, 1, 8), 0);
    EXPECT_EQ(positions()[1], 5512) << "the user slice survives";
    EXPECT_EQ(positions()[2], 7000);
    EXPECT_EQ(positions()[3], 11025);
    engine->setGridMode(0, 0, BZone::kGridModeNone);
    EXPECT_EQ(zone->gridValue, -1.0f);
    EXPECT_EQ(engine->setFixedGridUnit(0, 0, 1, 4), -1);
}

TEST_F(ZoneSlicing, RemovingClearingMovingAndSelecting)
{
    twoSeconds();
    zone->gridMode = BZone::kGridModeAuto;
    std::vector<BSliceEntry> ten;
    for (int32_t i = 0; i < 9; ++i)
        ten.push_back({i * 1000, float(i * 1000), i % 2});
    ten.push_back({88200, 88200.0f, 0});
    setSlices(ten);

    // Frame 0 and the sample's end are not removable.
    engine->removeSlice(0, 0, 0);
    engine->removeSlice(0, 0, 9);
    engine->removeSlice(0, 0, 10);
    EXPECT_EQ(positions().size(), 10u);
    engine->removeSlice(0, 0, 1);
    EXPECT_EQ(positions().size(), 9u);
    EXPECT_EQ(positions()[1], 2000);
    EXPECT_EQ(zone->sliceList()->endPosition(), 88200);

    // Moves clamp to the neighbours +- 32.
    engine->moveSlice(0, 0, 1, 0, false);
    EXPECT_EQ(positions()[1], 32);
    engine->moveSlice(0, 0, 1, 99999, false);
    EXPECT_EQ(positions()[1], 3000 - 32);

    // Selection: a range from the lowest selected to the clicked slice.
    engine->selectSlices(0, 0, 2, 0);
    engine->selectSlices(0, 0, 5, 2);
    std::vector<int32_t> selected;
    for (int32_t f : flags())
        selected.push_back((f & 4) ? 1 : 0);
    EXPECT_EQ(selected, (std::vector<int32_t>{0, 0, 1, 1, 1, 1, 0, 0, 0}));
    engine->selectSlices(0, 0, 0, 2);
    EXPECT_EQ(flags()[0] & 4, 4);
    EXPECT_EQ(flags()[5] & 4, 4);

    engine->toggleUserSlice(0, 0, 1);
    EXPECT_EQ(flags()[1] & 1, 1);
    engine->toggleUserSlice(0, 0, 1);
    EXPECT_EQ(flags()[1] & 1, 0);

    // Clearing with the flag drops the user slices only; without it only
    // the first and the last stay.
    EXPECT_EQ(engine->clearSlices(0, 0, true), 0);
    for (size_t i = 1; i + 1 < positions().size(); ++i)
        EXPECT_EQ(flags()[i] & 1, 0);
    setSlices(ten);
    EXPECT_EQ(engine->clearSlices(0, 0, false), 0);
    EXPECT_EQ(positions(), (Positions{0, 88200}));

    // A fixed grid's anchor carries the following non-user slices.
    zone->gridMode = BZone::kGridModeFixed;
    setSlices({{0, 0.0f, 8}, {100, 100.0f, 1}, {5512, 5512.0f, 0}, {88200, 88200.0f, 0}});
    engine->moveSlice(0, 0, 0, 200, true);
    EXPECT_EQ(positions(), (Positions{100, 200, 5712, 88400}));
}

TEST_F(ZoneSlicing, AddingAndReslicingKeepUserSlices)
{
    twoSeconds();
    zone->gridMode = BZone::kGridModeAuto;
    setSlices({{0, 0.0f, 0}, {88200, 88200.0f, 0}});
    engine->addSliceAt(0, 0, 4321);
    EXPECT_EQ(positions(), (Positions{0, 4321, 88200}));
    zone->sliceList()->entries()[1].flags = 1;
    std::fill(data(), data() + 88200, int16_t(0));
    data()[30000] = 20000;
    engine->autoSliceZone(0, 0, 1.0f, 50.0f, false);
    const Positions p = positions();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1], 4321);
    EXPECT_NEAR(p[2], 30000, 2);
}

// --- Slice MIDI export ----------------------------------------------------------

class SliceMidiExport : public ZoneSlicing {
protected:
    void fiveMarkers()
    {
        twoSeconds();
        setSlices({{0, 0.0f, 0}, {22050, 22050.0f, 0}, {44100, 44100.0f, 0}, {55125, 55125.0f, 0},
                   {88200, 88200.0f, 0}});
    }
    std::vector<uint8_t> exportBytes(const std::string& leaf, SliceMidiExportSettings settings, double* tempo = nullptr)
    {
        const auto file = dir / leaf;
        const double used = engine->exportSlicesAsMidi(0, 0, BPath(file.string().c_str()), "slices", settings);
        if (tempo)
            *tempo = used;
        return zt::readFile(file);
    }
    static bool contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& run)
    {
        return std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
    }
    zt::TempDir dir;
};

TEST_F(SliceMidiExport, NotesTempoAndSignatureAsMidoReadsThem)
{
    fiveMarkers();
    SliceMidiExportSettings settings;
    settings.keys = {36, 37, 38, 39};
    settings.tempo = 120.0;
    double tempo = 0.0;
    const std::vector<uint8_t> bytes = exportBytes("four.mid", settings, &tempo);
    EXPECT_EQ(tempo, 120.0);
    EXPECT_TRUE(contains(bytes, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    EXPECT_TRUE(contains(bytes, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}));

    // mido: absolute ticks of each note event; gap 0 ends each note at the
    // next marker (960 ticks a quarter, 120 BPM: 1,920 ticks a second).
    const std::vector<double> mido = voicestest::pythonNumbers(
        "import mido\n"
        "f = mido.MidiFile('" + (dir / "four.mid").string() + "')\n"
        "print(f.ticks_per_beat, len(f.tracks))\n"
        "t = 0\n"
        "for m in f.tracks[0]:\n"
        "    t += m.time\n"
        "    if m.type in ('note_on', 'note_off'):\n"
        "        print(t, m.note, 1 if m.type == 'note_on' else 0)\n"
        "    if m.type == 'set_tempo':\n"
        "        print(m.tempo)\n");
    const std::vector<double> expected = {960, 1, 500000,  0,    36, 1, 960,  36, 0, 960,  37, 1, 1920, 37, 0,
                                          1920, 38, 1, 2400, 38, 0, 2400, 39, 1, 3840, 39, 0};
    EXPECT_EQ(mido, expected);

    // The engine's own reader agrees on the tempo and finds the eight events.
    QV::MEDIA::MidiFile file;
    ASSERT_TRUE(file.readFile(QV::GP::FileName((dir / "four.mid").string())));
    ASSERT_EQ(file.tracks.size(), 1u);
    int events = 0;
    for (auto* e = file.tracks[0]->first(); e != nullptr; e = e->next())
        ++events;
    EXPECT_EQ(events, 8);
    ASSERT_FALSE(file.tempoMap.empty());
    EXPECT_FLOAT_EQ(file.tempoMap.front().tempo, 120.0f);

    settings.numerator = 6;
    settings.denominator = 8;
    EXPECT_TRUE(contains(exportBytes("six.mid", settings), {0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}));
}

TEST_F(SliceMidiExport, GapsOneBarAndFailures)
{
    fiveMarkers();
    // A gap of 100 ms (192 ticks) ends each note before the next marker.
    SliceMidiExportSettings settings;
    settings.gapMs = 100.0f;
    settings.tempo = 120.0;
    exportBytes("gap.mid", settings);
    const std::vector<double> offs = voicestest::pythonNumbers(
        "import mido\n"
        "t = 0\n"
        "for m in mido.MidiFile('" + (dir / "gap.mid").string() + "').tracks[0]:\n"
        "    t += m.time\n"
        "    if m.type == 'note_off':\n"
        "        print(t)\n");
    EXPECT_EQ(offs, (std::vector<double>{768, 1728, 2208, 3648}));

    // No tempo anywhere (none given, none stored, a zone tempo of 0): the
    // zone is one bar of 4/4, 2 s at 120 BPM.
    zone->measureNum = 0;
    settings = SliceMidiExportSettings{};
    double tempo = 0.0;
    const std::vector<uint8_t> bar = exportBytes("bar.mid", settings, &tempo);
    EXPECT_DOUBLE_EQ(tempo, 120.0);
    EXPECT_TRUE(contains(bar, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));

    // A file that cannot be written answers 0.0 and leaves nothing.
    const auto missing = dir / "no" / "such.mid";
    EXPECT_EQ(engine->exportSlicesAsMidi(0, 0, BPath(missing.string().c_str()), "x", settings), 0.0);
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));

    // One marker: the meta events and the end of track only.
    setSlices({{0, 0.0f, 0}});
    const std::vector<uint8_t> empty = exportBytes("one.mid", settings);
    ASSERT_GE(empty.size(), 22u);
    EXPECT_EQ(std::vector<uint8_t>(empty.end() - 4, empty.end()), (std::vector<uint8_t>{0x00, 0xFF, 0x2F, 0x00}));
    EXPECT_FALSE(contains(empty, {0x90}));
}

} // namespace

namespace {

TEST_F(ZoneSlicing, AnImportedLoopKeepsItsPositionsInsideTheSample)
{
    twoSeconds();
    SliceInfo loop;
    EXPECT_EQ(zone->applyLoopSlices(*engine, 0, 0, loop), -1) << "neither slices nor tempo";
    loop.markersValid = true;
    loop.tempoValid = true;
    loop.tempo = 60.0;
    loop.meterFirst = 3;
    loop.meterSecond = 4;
    for (int32_t frame : {0, 5000, 3000, 5000, 99999, -5, 20000})
        loop.markers.push_back({frame, float(frame)});
    ASSERT_EQ(zone->applyLoopSlices(*engine, 0, 0, loop), 0);
    EXPECT_EQ(positions(), (Positions{0, 5000, 20000, 88200}));
    EXPECT_EQ(zone->gridMode, BZone::kGridModeAuto);
    EXPECT_EQ(zone->loops[0].loopLength, 88200);
    EXPECT_EQ(zone->loops[0].loopCount, 3);
    EXPECT_EQ(zone->loops[0].mode, BLoop::kModeOff);
    // 60 BPM against the 120 of one 4/4 bar over the sample.
    EXPECT_FLOAT_EQ(zone->tempoScaling, 0.5f);
    EXPECT_EQ(zone->measureNum, 3);
    EXPECT_EQ(group->sourceMode.type, BParSrcMode::kSliceMachine);
    EXPECT_TRUE(group->sourceMode.zoneLockedSpeed);
}

} // namespace

namespace {

TEST_F(ZoneSlicing, NudgingMovesStartsAndKeepsEnds)
{
    twoSeconds();
    BLoop& loop = zone->loops[0];
    loop.mode = BLoop::kModeUntilEnd;
    loop.loopStart = 1000;
    loop.loopLength = 5000;
    engine->nudgeLoops(0, 0, false, 300);
    EXPECT_EQ(loop.loopStart, 1300);
    EXPECT_EQ(loop.loopStart + loop.loopLength, 6000) << "the end stays";
    engine->nudgeLoops(0, 0, true, -500);
    EXPECT_EQ(loop.loopStart, 1300);
    EXPECT_EQ(loop.loopStart + loop.loopLength, 5500);
    EXPECT_EQ(loop.workingLength, loop.loopLength);
    // Selected zones only: this one is not.
    zone->editorState.selected = false;
    engine->nudgeLoops(0, -1, true, 100);
    EXPECT_EQ(loop.loopStart + loop.loopLength, 5500);
    // A zone with a slice grid is left alone.
    zone->gridMode = BZone::kGridModeAuto;
    engine->nudgeLoops(0, 0, true, 100);
    EXPECT_EQ(loop.loopStart + loop.loopLength, 5500);
}

// Nudged points snap by the zone's snap mode, searched the way they move: on
// a sine of 100 frames, zero crossings lie every 50 frames.
TEST_F(ZoneSlicing, NudgedLoopPointsSnapToCrossings)
{
    twoSeconds();
    sine(100);
    BLoop& loop = zone->loops[0];
    loop.mode = BLoop::kModeUntilEnd;
    loop.loopStart = 1000;
    loop.loopLength = 5000;
    zone->editorState.loopSnapMode = BZoneEditorState::kLoopSnapZero;
    engine->nudgeLoops(0, 0, false, 30);
    EXPECT_EQ(loop.loopStart, 1050) << "forward to the next crossing";
    EXPECT_EQ(loop.loopStart + loop.loopLength, 6000) << "the end, on a zero, stays";
    engine->nudgeLoops(0, 0, false, -30);
    EXPECT_EQ(loop.loopStart, 1000) << "backward to the crossing";
    engine->nudgeLoops(0, 0, true, 20);
    EXPECT_EQ(loop.loopStart + loop.loopLength, 6050);
    EXPECT_EQ(loop.workingStart + loop.workingLength, 6050);
    // The length keeps 4 frames and the loop ends inside the sample.
    zone->editorState.loopSnapMode = BZoneEditorState::kLoopSnapNone;
    engine->nudgeLoops(0, 0, true, -6000);
    EXPECT_EQ(loop.loopLength, 4);
    engine->nudgeLoops(0, 0, true, 100000);
    EXPECT_EQ(loop.loopStart + loop.loopLength, 88200);
}

// The snap rule of the loop setters: slices first (with a grid), then the
// crossing of the other point's value with its slope; no crossing that way
// keeps the position.
TEST_F(ZoneSlicing, LoopPointsSnapToSlicesOrMatchingCrossings)
{
    twoSeconds();
    // A sine of 100.5 frames, so that no two frames of a period are equal.
    sine(100.5);
    setSlices({{0, 0.0f, 0}, {900, 900.0f, 0}, {1100, 1100.0f, 0}, {88200, 88200.0f, 0}});
    zone->editorState.loopSnapMode = BZoneEditorState::kLoopSnapMatch;
    zone->gridMode = BZone::kGridModeFixed;
    const struct {
        int32_t position;
        bool toSlices;
        int32_t expected;
    } slices[] = {{1000, true, 900}, {1001, true, 1100}, {50000, true, 88200}, {-7, true, 0}};
    for (const auto& c : slices)
        EXPECT_EQ(zone->snapLoopPoint(c.position, true, c.toSlices, 0), c.expected) << c.position;

    // Matching the start at 1013 (rising): the end found is where the
    // sample rises through the start's value, within a period.
    const float f = data()[1013];
    ASSERT_GT(f, data()[1012]);
    const int32_t after = zone->snapLoopPoint(6030, true, false, 1013);
    EXPECT_GT(after, 6030);
    EXPECT_LT(after - 6030, 101);
    EXPECT_LT(data()[after - 1], f) << after;
    EXPECT_GE(data()[after], f) << after;
    // Backward, the first frame at or below the value before it rises.
    const int32_t before = zone->snapLoopPoint(6030, false, false, 1013);
    EXPECT_LT(before, 6030);
    EXPECT_LT(6030 - before, 101);
    EXPECT_LE(data()[before], f) << before;
    EXPECT_GT(data()[before + 1], f) << before;
    zone->gridMode = BZone::kGridModeNone;
    EXPECT_EQ(zone->snapLoopPoint(1000, true, true, 1013), zone->snapLoopPoint(1000, true, false, 1013))
        << "no grid: the snap mode";
    // Searching back from frame 5 for the value leaves the sample: the
    // position stays.
    EXPECT_EQ(zone->snapLoopPoint(5, false, false, 1013), 5);
    zone->editorState.loopSnapMode = BZoneEditorState::kLoopSnapNone;
    EXPECT_EQ(zone->snapLoopPoint(1234, true, false, 1013), 1234);
}

} // namespace
