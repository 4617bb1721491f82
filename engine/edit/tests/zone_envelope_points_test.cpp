// Zone envelope points: evaluation, point reads and edits through the
// working copy, insert, delete, random levels per slice, and copy, cut and
// paste through a clipboard double.

#include "engine/edit/zone_envelope_points.h"

#include "engine/memory/pool_mem.h"
#include "engine/edit/engine_clipboard_access.h"

#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/samples/slice_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int32_t, float>>;

// Checks how a zone's level envelope is evaluated, edited and carried over a clipboard. The
// fixture stores points straight into one slot of one zone, the engine edits them through a
// working copy identified by address, zone and slot, and the tests compare what ends up stored in
// the zone. Code that writes the stored points directly must invalidate that copy, or later reads
// could answer from the old list. Copy and cut write to the double declared here and paste reads
// from it, so a test can inspect or preload its points.
class EnvelopeClipboardDouble final : public BZoneEnvelopeClipboard {
public:
    bool putZoneEnvelopePoints(const std::vector<BZoneEnvPoint>& p) override
    {
        points = p;
        ++puts;
        return true;
    }
    bool getZoneEnvelopePoints(std::vector<BZoneEnvPoint>& p) override
    {
        p = points;
        return !p.empty();
    }
    std::vector<BZoneEnvPoint> points;
    // Counts the writes, which tells a cut that also fills the clipboard from one that merely
    // deletes.
    int32_t puts = 0;
};

class ZoneEnvelopePointsTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneZoneEngineTest::SetUp();
        setUpZone("/s/env.wav", kFrames);
        // A slot counts as assigned when its modulator index is not negative; target 2 is the
        // volume destination.
        zone->envelopes[kSlot].extModIdx = 0;
        zone->envelopes[kSlot].target = 2;
        engine->zoneEnvelopeClipboard = &clipboard;
    }
    // Replaces the stored list past the engine's edit calls. A failed ASSERT leaves just this
    // helper, so the calling test carries on.
    void setPoints(const std::vector<BZoneEnvPoint>& points)
    {
        ASSERT_TRUE(zone->envelopes[kSlot].setPoints(points.data(), int32_t(points.size())));
        engine->invalidateEnvelopeWorkingCopy();
    }
    // Reads the zone's stored list and not the working copy, so a drag that is not yet committed
    // does not show. Curves are left out and need their own check.
    Points points() const
    {
        Points out;
        const BZoneLevelEnv& e = zone->envelopes[kSlot];
        for (int32_t i = 0; i < e.pointCount(); ++i)
            out.emplace_back(e.pointData()[i].position, e.pointData()[i].level);
        return out;
    }
    // Switches the grid on as well, because a slice list alone is not enough: with grid mode 0 the
    // random levels are refused.
    void slices(const std::vector<int32_t>& starts)
    {
        zone->gridMode = 1;
        ASSERT_EQ(zone->resizeSliceList(int32_t(starts.size()), kFrames), 0);
        BSliceList* list = zone->sliceList();
        for (size_t i = 0; i < starts.size(); ++i)
            list->entries()[i].position = starts[i];
    }

    static constexpr int32_t kFrames = 10000;
    // Not slot 0, so an edit that ignored its slot argument would miss this envelope.
    static constexpr int32_t kSlot = 3;
    EnvelopeClipboardDouble clipboard;
};

TEST(ZoneEnvelopeEvaluation, ZeroBeforeTheFirstPointTheLastValueAfterAndCurvesFromABendOfOneHundredth)
{
    const BZoneEnvPoint straight[] = {{100, 0.0f, 0.0f}, {200, 1.0f, 0.0f}};
    EXPECT_EQ(evaluateZoneEnvelopePoints(straight, 2, 50.0, nullptr), 0.0f);
    EXPECT_FLOAT_EQ(evaluateZoneEnvelopePoints(straight, 2, 150.0, nullptr), 0.5f);
    EXPECT_FLOAT_EQ(evaluateZoneEnvelopePoints(straight, 2, 250.0, nullptr), 1.0f);
    EXPECT_EQ(evaluateZoneEnvelopePoints(nullptr, 0, 250.0, nullptr), 0.0f);

    // The curve is scaled by 16 to give the bend: 0.0005 becomes 0.008, which is below one
    // hundredth, so the segment is treated as straight and a quarter of the way reads 0.25.
    const BZoneEnvPoint gentle[] = {{0, 0.0f, 0.0005f}, {100, 1.0f, 0.0f}};
    EXPECT_FLOAT_EQ(evaluateZoneEnvelopePoints(gentle, 2, 25.0, nullptr), 0.25f) << "bend 0.008";
    const BZoneEnvPoint bent[] = {{0, 0.0f, 0.001f}, {100, 1.0f, 0.0f}};
    // The cache receives the bend and its exponential. The start values match no bend used here,
    // so the call has to compute both.
    float cache[2] = {-1000.0f, -1.0f};
    const float value = evaluateZoneEnvelopePoints(bent, 2, 25.0, cache);
    // An exponential rise, (exp(0.004) - 1) / (exp(0.016) - 1), gives about 0.2485, which lies
    // inside both bounds.
    EXPECT_LT(value, 0.25f) << "bend 0.016 rises slowly first";
    EXPECT_GT(value, 0.24f);
    EXPECT_FLOAT_EQ(cache[0], 0.016f);
    EXPECT_NEAR(cache[1], std::exp(0.016f), 0.002f);
    // Falling segments bend the other way.
    const BZoneEnvPoint falling[] = {{0, 1.0f, 0.25f}, {100, 0.0f, 0.0f}};
    EXPECT_LT(evaluateZoneEnvelopePoints(falling, 2, 50.0, nullptr), 0.5f);
}

TEST_F(ZoneEnvelopePointsTest, ReadsAndEditsGoThroughTheWorkingCopyAndADragCommitsOnce)
{
    setPoints({{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}, {2000, 0.5f, 0.0f}, {3000, 0.0f, 0.0f}});
    EXPECT_EQ(engine->zoneEnvelopePointPosition(0, 0, kSlot, 2), 2000);
    EXPECT_FLOAT_EQ(engine->zoneEnvelopePointValue(0, 0, kSlot, 1), 1.0f);
    EXPECT_FLOAT_EQ(engine->evaluateZoneEnvelope(0, 0, kSlot, 1500.0, nullptr), 0.75f);
    EXPECT_EQ(engine->zoneEnvelopePointPosition(0, 0, kSlot, 9), 0) << "outside the points";

    // The three flags ask to shift the later points, to snap to a slice and to hold back the
    // commit. Frame 1990 is too close to the point at 2000, so the move stops at 2000 - 32 = 1968.
    engine->moveZoneEnvelopePoint(0, 0, kSlot, 1, 1990, false, false, true);
    EXPECT_EQ(points()[1].first, 1000) << "not committed yet";
    EXPECT_EQ(engine->zoneEnvelopePointPosition(0, 0, kSlot, 1), 1968) << "32 frames before its neighbour";
    // This edit commits, and it writes back the whole working copy, so the held-back position 1968
    // arrives together with the level 0.25.
    engine->setZoneEnvelopePointValue(0, 0, kSlot, 1, 0.25f, false);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {1968, 0.25f}, {2000, 0.5f}, {3000, 0.0f}}));
    EXPECT_TRUE(zone->envelopes[kSlot].changed);

    // The later point is carried along by the same 500 frames, from 3000 to 3500.
    engine->moveZoneEnvelopePoint(0, 0, kSlot, 2, 2500, true, false, false);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {1968, 0.25f}, {2500, 0.5f}, {3500, 0.0f}}));
    engine->moveZoneEnvelopePoint(0, 0, kSlot, 2, 0, false, false, false);
    EXPECT_EQ(points()[2].first, 2000) << "32 frames after the point before";
    slices({0, 2990, 6000});
    // 2800 lies 190 frames from the start at 2990 and 2800 frames from the one at 0. The snapped
    // place still leaves room before the next point at 3500.
    engine->moveZoneEnvelopePoint(0, 0, kSlot, 2, 2800, false, true, false);
    EXPECT_EQ(points()[2].first, 2990) << "the nearest slice start";
    engine->setZoneEnvelopePointCurve(0, 0, kSlot, 7, 0.5f, false);
    engine->setZoneEnvelopePointCurve(0, 0, kSlot, 1, 0.5f, false);
    EXPECT_FLOAT_EQ(zone->envelopes[kSlot].pointData()[1].curve, 0.5f);
}

TEST_F(ZoneEnvelopePointsTest, InsertAndDeleteReplaceTheListAndInvalidateTheWorkingCopy)
{
    setPoints({{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}});
    // Loaded first so that the key names this slot; otherwise a slot of -1 after the insert would
    // prove nothing.
    engine->loadEnvelopeWorkingCopy(0, 0, kSlot);
    // 1010 is less than 32 frames after the point at 1000, so the new point goes to 1032.
    EXPECT_EQ(engine->insertZoneEnvelopePoint(0, 0, kSlot, 1010, 0.5f, false), 0);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {1000, 1.0f}, {1032, 0.5f}}));
    EXPECT_EQ(engine->zoneLevelEnvKey.slot, -1);
    engine->insertZoneEnvelopePoint(0, 0, kSlot, 500, 0.25f, false);
    engine->insertZoneEnvelopePoint(0, 0, kSlot, -5, 0.25f, false);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {500, 0.25f}, {1000, 1.0f}, {1032, 0.5f}}));

    // The first point cannot be deleted and index 4 is past the end, so of these three calls just
    // the last takes effect and removes the point at 1000.
    engine->deleteZoneEnvelopePoint(0, 0, kSlot, 0);
    engine->deleteZoneEnvelopePoint(0, 0, kSlot, 4);
    engine->deleteZoneEnvelopePoint(0, 0, kSlot, 2);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {500, 0.25f}, {1032, 0.5f}}));
}

TEST_F(ZoneEnvelopePointsTest, RandomLevelsHoldOneLevelPerSlice)
{
    setPoints({{0, 0.0f, 0.0f}});
    EXPECT_EQ(engine->randomZoneEnvelopeFromSlices(0, 0, kSlot), -1) << "no slices";
    slices({0, 1000, 2500, 4000});
    zone->gridMode = 0;
    EXPECT_EQ(engine->randomZoneEnvelopeFromSlices(0, 0, kSlot), -1) << "no grid";
    zone->gridMode = 2;
    // Four starts bound three slices, and each slice gives two points of equal level: one at its
    // start and one 32 frames before the next start. The start at 4000 closes the third slice and
    // gets no point.
    ASSERT_EQ(engine->randomZoneEnvelopeFromSlices(0, 0, kSlot), 0);
    const Points made = points();
    ASSERT_EQ(made.size(), 6u);
    const int32_t positions[6] = {0, 968, 1000, 2468, 2500, 3968};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(made[i].first, positions[i]);
        EXPECT_GE(made[i].second, -1.0f);
        EXPECT_LT(made[i].second, 1.0f);
        // Clearing the lowest bit maps indices 1, 3 and 5 to 0, 2 and 4, so the second point of a
        // pair is compared with the first.
        EXPECT_EQ(made[i].second, made[i & ~size_t(1)].second) << "one level per slice";
    }
    uint32_t seed = 0;
    const int32_t starts[2] = {0, 100};
    // One draw turns seed 0 into 907633515. Its remainder by 2^23 is 1663851, about 0.1983 of the
    // range, which gives a level near -0.6033.
    EXPECT_FLOAT_EQ(randomZoneEnvelopeLevels(starts, 2, seed)[0].level, 907633515u % 0x800000u / 8388608.0f * 2.0f - 1.0f);
    EXPECT_EQ(seed, 907633515u);
}

TEST_F(ZoneEnvelopePointsTest, CopyCutAndPasteKeepTheEnvelopeContinuous)
{
    setPoints({{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}, {2000, 0.0f, 0.0f}, {3000, 1.0f, 0.0f}});
    // The selection runs from 500 to 2500 and neither end has a point, so the copy adds an
    // interpolated one at each, both at level 0.5.
    zone->editorState.selectionStart = 500;
    zone->editorState.selectionLength = 2000;
    engine->copyZoneEnvelopeSelection(0, 0, kSlot);
    Points copied;
    for (const BZoneEnvPoint& p : clipboard.points)
        copied.emplace_back(p.position, p.level);
    EXPECT_EQ(copied, (Points{{500, 0.5f}, {1000, 1.0f}, {2000, 0.0f}, {2500, 0.5f}}));
    EXPECT_EQ(points().size(), 4u) << "copy only reads";

    // Cut fills the clipboard a second time and removes the points at 1000 and 2000. The
    // selection's ends leave no points behind, so one straight line remains from 0 to 3000.
    engine->cutZoneEnvelopeSelection(0, 0, kSlot);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {3000, 1.0f}}));
    EXPECT_EQ(clipboard.puts, 2);

    // Three points pasted over the middle: the points they span go.
    setPoints({{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}, {1500, 0.2f, 0.0f}, {2000, 0.0f, 0.0f}, {3000, 1.0f, 0.0f}});
    clipboard.points = {{10, 0.3f, 0.0f}, {310, 0.6f, 0.0f}, {1110, 0.9f, 0.0f}};
    // Without a selection the paste starts at the edit cursor, although selectionStart still holds
    // 500.
    zone->editorState.selectionLength = 0;
    zone->editorState.editCursor = 900;
    // The first pasted point goes to the cursor, a shift of 890: 10, 310 and 1110 become 900, 1200
    // and 2000. The old points at 1000 and 1500 go, and the one at 2000 moves on by 32 frames
    // because a pasted point takes its place.
    engine->pasteZoneEnvelope(0, 0, kSlot);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {900, 0.3f}, {1200, 0.6f}, {2000, 0.9f}, {2000 + 32, 0.0f}, {3000, 1.0f}}));

    // Past the sample's end only what lies before it stays.
    setPoints({{0, 0.0f, 0.0f}});
    // From 9500 the three points would land at 9500, 9800 and 10600; the last exceeds the 10000
    // frames and is dropped.
    zone->editorState.editCursor = kFrames - 500;
    engine->pasteZoneEnvelope(0, 0, kSlot);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {kFrames - 500, 0.3f}, {kFrames - 200, 0.6f}}));
}

// Without a clipboard of its own the engine puts the points under the
// engine clipboard's "zantrel.zenvs" entry, three little-endian words each,
// and pastes what another program left there only as whole points.
TEST_F(ZoneEnvelopePointsTest, WithoutItsOwnClipboardTheEngineClipboardCarriesThePoints)
{
    BMemoryEngineClipboard memory;
    setEngineClipboard(&memory);
    // Declared after the clipboard and so destroyed before it: the global pointer is cleared while
    // its target still exists, even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { setEngineClipboard(nullptr); }
    } restore;
    engine->zoneEnvelopeClipboard = nullptr;

    setPoints({{0, 0.0f, 0.0f}, {1000, 1.0f, 0.25f}, {1500, 0.5f, 0.0f}, {2000, 0.0f, 0.0f}});
    zone->editorState.selectionStart = 1000;
    zone->editorState.selectionLength = 500;
    engine->copyZoneEnvelopeSelection(0, 0, kSlot);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(memory.get(BEngineClipboard::kZoneEnvelopesEntry, bytes));
    ASSERT_EQ(bytes.size(), 24u) << "the point at 1000 and the end at 1500";
    const std::vector<uint8_t> first{0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3E};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), first) << "1000, 1.0f, 0.25f";

    // A payload with a torn last point: the whole points are pasted.
    bytes.resize(bytes.size() + 5, 0xFF);
    // 29 bytes hold two whole points of 12 bytes and five stray bytes, which the paste leaves out.
    ASSERT_TRUE(memory.put(BEngineClipboard::kZoneEnvelopesEntry, bytes));
    setPoints({{0, 0.0f, 0.0f}});
    zone->editorState.selectionLength = 0;
    zone->editorState.editCursor = 4000;
    engine->pasteZoneEnvelope(0, 0, kSlot);
    EXPECT_EQ(points(), (Points{{0, 0.0f}, {4000, 1.0f}, {4500, 0.5f}}));
}

TEST_F(ZoneEnvelopePointsTest, ACopyThatFindsNoRoomForItsPointsLeavesTheWorkingCopyEmpty)
{
    constexpr int32_t kOther = 5;
    setPoints({{0, 0.0f, 0.0f}, {1000, 1.0f, 0.0f}, {2000, 0.5f, 0.0f}});
    const BZoneEnvPoint two[] = {{0, 0.25f, 0.0f}, {4000, 0.75f, 0.0f}};
    ASSERT_TRUE(zone->envelopes[kOther].setPoints(two, 2));
    // Puts three points in the working copy, so a failed load that kept the old list would show 3
    // instead of 0.
    engine->loadEnvelopeWorkingCopy(0, 0, kSlot);
    ASSERT_EQ(engine->zoneLevelEnv.pointCount(), 3);

    // Fill the object pool so that the next request for points fails.
    BPoolMem* pool = globalObjectPool();
    const bool wasFixed = pool->isFixed();
    std::vector<void*> fillers;
    // The filling loop ends when a request fails, so it relies on a fixed pool refusing what it
    // cannot hold.
    pool->setFixed(true);
    // Sizes halve from 1 MiB to 16 bytes and each is taken until it fails, so the gaps too small
    // for one size are filled by the next.
    for (uint32_t size = 1u << 20; size >= 16; size /= 2)
        while (void* block = pool->alloc(size))
            fillers.push_back(block);
    engine->loadEnvelopeWorkingCopy(0, 0, kOther);
    // The results are kept aside and checked after the blocks are returned, so that no check runs
    // against a full pool.
    const BEngine::ZoneEnvelopeCopyKey failed = engine->zoneLevelEnvKey;
    const int32_t countAfterFailure = engine->zoneLevelEnv.pointCount();
    const bool noPointsAfterFailure = engine->zoneLevelEnv.pointData() == nullptr;
    for (void* block : fillers)
        pool->free(block);
    pool->setFixed(wasFixed);

    EXPECT_EQ(failed.address, -1);
    EXPECT_EQ(failed.zone, -1);
    EXPECT_EQ(failed.slot, -1);
    EXPECT_EQ(countAfterFailure, 0) << "not the three points of the envelope copied before";
    EXPECT_TRUE(noPointsAfterFailure);

    // With room again the same call copies the envelope.
    EXPECT_EQ(engine->zoneEnvelopePointPosition(0, 0, kOther, 1), 4000);
    EXPECT_EQ(engine->zoneLevelEnvKey.slot, kOther);
}

} // namespace
