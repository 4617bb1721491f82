#include "engine/model/zone.h"

#include "engine/model/engine_records.h"
#include "engine/model/sample.h"
#include "engine/samples/sample_pool.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"
#include "varave/gp/stream.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace enginetest;

// The loader as the object model sees it: counts loads and releases,
// answers `loadResult` and marks the audio in memory on success.
class CountingServices final : public BSampleServices {
public:
    int32_t loadAudioData(BSample& sample) override
    {
        // Counted before the result is looked at, so a failed load counts as well. The flag is set
        // on success only, which lets a test tell from audioInMemory() whether the load took
        // effect.
        ++loads;
        if (loadResult == 0)
            sample.flags |= BSampleEnums::kAudioInMemory;
        return loadResult;
    }
    void loadMissingParts(BSample&) override { ++partLoads; }
    void stopStreaming(BSample&) override { ++streamStops; }
    // Writes a ramp that repeats every 100 frames, 0.00 to 0.99, negated on channels other than 0,
    // so a value tells which frame and which channel it came from. A request ending past failFrom
    // is refused as a whole, before anything is written to out.
    bool readDisplayFrames(const BSample&, int32_t first, int32_t end, int32_t channel, int32_t, float* out) override
    {
        if (end > failFrom)
            return false;
        for (int32_t f = first; f < end; ++f)
            *out++ = float(f % 100) / 100.0f * (channel == 0 ? 1.0f : -1.0f);
        return true;
    }

    int32_t loads = 0, partLoads = 0, streamStops = 0;
    int32_t loadResult = 0;
    // Far above the frame numbers used here, so reads succeed until a test lowers it.
    int32_t failFrom = 1 << 30;
};

class ZoneTest : public PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        samplePool().setServices(&services);
    }
    void TearDown() override
    {
        // The services object is a member of this fixture, so the pool has to drop its pointer
        // before the base teardown and before the object goes.
        samplePool().setServices(nullptr);
        PoolsTest::TearDown();
    }

    // Takes the zone from the global object pool, as an array of one. The result can be null, so
    // the tests assert it before use, and it goes back through deleteZone and not through delete.
    static BZone* newZone() { return BPoolMem::allocateArray<BZone>(globalObjectPool(), 1); }
    static void deleteZone(BZone* z) { BPoolMem::deleteObject(globalObjectPool(), z); }

    CountingServices services;
};

// Bytes into a memory stream positioned at its start.
struct ByteStream {
    explicit ByteStream(std::string bytes)
        : data(std::move(bytes))
    {
        stream.memoryStorage().openExternal(QV::GP::kModeRead, data.data(), data.size());
    }
    // Declared before the stream: members are destroyed in reverse order, so the bytes the stream
    // was opened on outlive it.
    std::string data;
    QV::GP::MemoryStream stream;
};

TEST_F(ZoneTest, ANewZoneHasItsDefaults)
{
    // Nothing is reset or read before the checks, so the values are those that construction alone
    // leaves.
    BZone* z = newZone();
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->lowKey, 0);
    EXPECT_EQ(z->highKey, 0);
    EXPECT_EQ(z->lowVelocity, 0);
    EXPECT_EQ(z->highVelocity, 0);
    EXPECT_EQ(z->rootKey, 36);
    EXPECT_FLOAT_EQ(z->zoneVolume, 1.0f);
    EXPECT_FLOAT_EQ(z->zonePan, 0.0f);
    EXPECT_FLOAT_EQ(z->zoneTune, 1.0f);
    EXPECT_EQ(z->groupIndex, -1);
    EXPECT_EQ(z->uniqueID, -1);
    EXPECT_EQ(z->morphGroupIdx, -1);
    EXPECT_EQ(z->sampleStartModRange, -1);
    EXPECT_EQ(z->storedVersion, 152);
    EXPECT_EQ(z->chunkId(), 44);
    EXPECT_EQ(z->fixedUnitDenom, 16);
    EXPECT_FLOAT_EQ(z->slicerSens, 0.4f);
    EXPECT_FLOAT_EQ(z->gridValue, -1.0f);
    EXPECT_EQ(z->sample, nullptr);
    EXPECT_EQ(z->sliceList(), nullptr);
    EXPECT_FALSE(z->isLinked());
    for (const BLoop& l : z->loops) {
        EXPECT_EQ(l.mode, 0);
        EXPECT_FLOAT_EQ(l.loopTuning, 1.0f);
        EXPECT_EQ(l.storedVersion, 96);
    }
    for (const BZoneLevelEnv& e : z->envelopes) {
        EXPECT_EQ(e.extModIdx, -1);
        EXPECT_EQ(e.cachedIndex, -1);
        EXPECT_EQ(e.targetIdx, -1);
        // The one flag in this loop that starts out true; an envelope that zeroed its fields would
        // fail here.
        EXPECT_TRUE(e.speedLock);
        EXPECT_EQ(e.pointCount(), 0);
    }

    // The editor state of a fresh zone.
    const BZoneEditorState& s = z->editorState;
    EXPECT_EQ(s.zoomScaleX, 1);
    EXPECT_FLOAT_EQ(s.zoomScaleY, 1.0f);
    EXPECT_EQ(s.selectedLoopIdx, -1);
    EXPECT_EQ(s.zleIdxDisplayed, -1);
    EXPECT_EQ(s.zorazidMapPos, -1);
    EXPECT_EQ(s.zorazidMapPosGrabStart, -1);
    EXPECT_EQ(s.grooveBoxID, -1);
    EXPECT_FALSE(s.selected);
    EXPECT_FALSE(s.noteValue.synced);
    deleteZone(z);
}

TEST_F(ZoneTest, TheResetKeepsEditorStateSliceTablesIdentityAndGroup)
{
    BZone* z = newZone();
    ASSERT_NE(z, nullptr);
    // Taken before the lists and points below are allocated. The comparison at the end shows that
    // the reset gave back the slice list and the envelope points, apart from the slice table it
    // keeps.
    const uint64_t before = globalObjectPool()->bytesInUse();
    z->editorState.zoomScaleX = 5;
    z->uniqueID = 12;
    z->morphGroupIdx = 3;
    z->groupIndex = 7;
    ASSERT_EQ(z->sliceTables[0].list.resizeList(4, 900), kHeapOk);
    ASSERT_EQ(z->resizeSliceList(2, 100), kHeapOk);
    const BZoneEnvPoint points[] = {{0, 1.0f, 0.0f}, {500, 0.5f, 0.0f}};
    ASSERT_TRUE(z->envelopes[3].setPoints(points, 2));
    z->envelopes[3].extModIdx = 2;
    // loopActive is set here to show that it survives the reset, while extModIdx beside it goes
    // back to -1 and the points are dropped. An envelope is thus not reset as a whole.
    z->envelopes[3].loopActive = true;
    z->lowKey = 40;
    z->rootKey = 60;
    z->loops[4].mode = BLoop::kModeUntilEnd;
    z->purgedShared = true;

    z->reset();
    EXPECT_EQ(z->editorState.zoomScaleX, 5);
    EXPECT_EQ(z->uniqueID, 12);
    EXPECT_EQ(z->morphGroupIdx, 3);
    EXPECT_EQ(z->groupIndex, 7);
    EXPECT_EQ(z->sliceTables[0].list.count(), 4);
    EXPECT_EQ(z->sliceList(), nullptr);
    EXPECT_EQ(z->envelopes[3].pointCount(), 0);
    EXPECT_EQ(z->envelopes[3].extModIdx, -1);
    EXPECT_TRUE(z->envelopes[3].loopActive);
    EXPECT_EQ(z->lowKey, 0);
    EXPECT_EQ(z->rootKey, 36);
    EXPECT_EQ(z->loops[4].mode, 0);
    EXPECT_FALSE(z->purgedShared);
    // The reset leaves slice tables alone, so the test frees this list itself; otherwise its four
    // entries would still count as bytes in use.
    z->sliceTables[0].list.free();
    EXPECT_EQ(globalObjectPool()->bytesInUse(), before);
    deleteZone(z);
}

TEST_F(ZoneTest, ALoopWorksWithWhatWasRead)
{
    // mode stored 1 (until_end), start 100, length 50, count 2, alternating,
    // tuning 1.5, cross-fade 8, behind the plain record's flag and version.
    const std::vector<std::string> stored = zt::pythonBytes(std::vector<std::string>{
        "struct.pack('<BHiiiiBfi', 0, 96, 1, 100, 50, 2, 1, 1.5, 8)",
        "struct.pack('<BHiiiiBfi', 0, 95, 1, 100, 50, 2, 1, 1.5, 8)",
    });
    const std::string& bytes = stored[0];
    // 1 flag byte, 2 for the version, four 4-byte integers, 1 for alternating, a 4-byte float and
    // a 4-byte integer make 28; the little-endian format has no padding.
    ASSERT_EQ(bytes.size(), 28u);
    ByteStream in(bytes);
    SER::ReadContext context(nullptr, BPath(), 0, 0, 0);
    BLoop loop;
    SER::readObject(in.stream, loop, context);
    EXPECT_EQ(loop.loopStart, 100);
    EXPECT_EQ(loop.loopLength, 50);
    // The record stores start, length and cross-fade once. Reading also has to fill the working
    // values, or a freshly read loop would have nothing to work with.
    EXPECT_EQ(loop.workingStart, 100);
    EXPECT_EQ(loop.workingLength, 50);
    EXPECT_EQ(loop.workingXfade, 8);
    EXPECT_EQ(loop.mode, BLoop::kModeUntilEnd);
    EXPECT_EQ(loop.loopCount, 2);
    EXPECT_TRUE(loop.alternatingLoop);
    EXPECT_FLOAT_EQ(loop.loopTuning, 1.5f);

    // Written back: the same bytes.
    QV::GP::MemoryStream out;
    out.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f);
    SER::WriteContext writing(nullptr, BPath(), 0, 0, 0);
    SER::writeObject(out, loop, writing);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.memoryStorage().data()), 28), bytes);

    // Another version is refused.
    ByteStream old(stored[1]);
    BLoop other;
    EXPECT_THROW(SER::readObject(old.stream, other, context), SER::BSerError);
}

TEST_F(ZoneTest, EnvelopePointsKeepTheirDistanceAndExchangesMarkTheFirst)
{
    BZoneLevelEnv a;
    // The second point is 10 frames after the first, closer than the 32 frames that points have to
    // keep, and is moved to 32. The third is still 68 away from there and stays at 100.
    const BZoneEnvPoint points[] = {{0, 1.0f, 0.0f}, {10, 0.5f, 0.1f}, {100, 0.0f, 0.2f}};
    ASSERT_TRUE(a.setPoints(points, 3));
    ASSERT_EQ(a.pointCount(), 3);
    EXPECT_EQ(a.pointData()[0].position, 0);
    EXPECT_EQ(a.pointData()[1].position, 32);
    EXPECT_EQ(a.pointData()[2].position, 100);
    EXPECT_FLOAT_EQ(a.pointData()[1].level, 0.5f);
    EXPECT_EQ(a.cachedIndex, -1);

    // Setting its own points again (same count: the array is kept).
    const BZoneEnvPoint* array = a.pointData();
    // Source and destination are the same array, so setPoints must not free or clear it before
    // reading. Running it again also changes nothing, because the distances already hold.
    ASSERT_TRUE(a.setPoints(a.pointData(), 3));
    EXPECT_EQ(a.pointData(), array);
    EXPECT_EQ(a.pointData()[1].position, 32);

    BZoneLevelEnv b;
    b.changed = false;
    a.changed = false;
    b.extModIdx = 5;
    // The contents trade places, but the flag is not symmetrical: the first envelope is marked as
    // changed and the second stays unmarked. With both marked beforehand, the second exchange
    // clears neither. The argument order therefore matters to a caller.
    exchangeZoneLevelEnvs(a, b);
    EXPECT_TRUE(a.changed);
    EXPECT_FALSE(b.changed);
    EXPECT_EQ(a.extModIdx, 5);
    EXPECT_EQ(a.pointCount(), 0);
    EXPECT_EQ(b.pointCount(), 3);
    b.changed = true;
    exchangeZoneLevelEnvs(a, b);
    EXPECT_TRUE(a.changed);
    EXPECT_TRUE(b.changed);

    // More than 32,000 points are cut; none empties the envelope.
    std::vector<BZoneEnvPoint> many(32010);
    for (size_t i = 0; i < many.size(); ++i)
        many[i].position = int32_t(i * 40);
    ASSERT_TRUE(a.setPoints(many.data(), int32_t(many.size())));
    EXPECT_EQ(a.pointCount(), 32000);
    // A null pointer with a count of 0 is a valid call and reports success; it leaves no point
    // array behind.
    ASSERT_TRUE(a.setPoints(nullptr, 0));
    EXPECT_EQ(a.pointCount(), 0);
    EXPECT_EQ(a.pointData(), nullptr);
}

// A stored envelope whose points an envelope cannot hold as they stand
// (out of order, or more than 32,000) is dropped whole: the envelope read
// into keeps what it had and the bytes after the record still read.
TEST_F(ZoneTest, AStoredEnvelopeWithDamagedPointsChangesNothing)
{
    // Builds a valid record through the real writer and damages the bytes afterwards, because
    // setPoints itself would put the points right. The number written behind the record is a
    // marker: reading it back shows that the reader stopped exactly at the end of the record.
    auto record = [](int32_t count, bool descending) {
        BZoneLevelEnv written;
        std::vector<BZoneEnvPoint> points(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            points[size_t(i)] = {i * 40, 0.5f, 0.0f};
        EXPECT_TRUE(written.setPoints(points.data(), count));
        written.extModIdx = 3;
        QV::GP::MemoryStream out;
        out.memoryStorage().open(QV::GP::kModeReadWrite, 1024, 2.0f);
        SER::WriteContext writing(nullptr, BPath(), 0, 0, 0);
        SER::writeObject(out, written, writing);
        out.writeInt32(0x7E57);
        std::string bytes(reinterpret_cast<const char*>(out.memoryStorage().data()), out.memoryStorage().position());
        if (descending) {
            // The second point's position (little-endian) past the third's.
            const size_t second = bytes.size() - 4 - size_t(count - 1) * 12;
            const int32_t far = 1 << 20;
            std::memcpy(&bytes[second], &far, 4);
        }
        return bytes;
    };
    struct Case {
        int32_t count;
        bool descending;
        bool stored;
    };
    // A sound record, one whose second point lies past the third, and one with exactly 32,000
    // points, the most that is accepted.
    for (const Case& c : {Case{3, false, true}, Case{3, true, false}, Case{32000, false, true}}) {
        std::string bytes = record(c.count, c.descending);
        ByteStream in(bytes);
        SER::ReadContext context(nullptr, BPath(), 0, 0, 0);
        BZoneLevelEnv read;
        // Something to lose: if the record is dropped, these two points and the default extModIdx
        // of -1 must still be there.
        const BZoneEnvPoint before[] = {{0, 1.0f, 0.0f}, {64, 0.0f, 0.0f}};
        ASSERT_TRUE(read.setPoints(before, 2));
        SER::readObject(in.stream, read, context);
        EXPECT_EQ(read.pointCount(), c.stored ? c.count : 2) << c.count << c.descending;
        EXPECT_EQ(read.extModIdx, c.stored ? 3 : -1) << c.count << c.descending;
        EXPECT_EQ(in.stream.readInt32(), 0x7E57) << "the record was read to its end";
    }
    // 32,001 points: the count is raised in the stored bytes.
    std::string bytes = record(32000, false);
    std::vector<BZoneEnvPoint> extra(1, {32000 * 40, 0.0f, 0.0f});
    bytes.insert(bytes.size() - 4, reinterpret_cast<const char*>(extra.data()), 12);
    // The count is a 16-bit number directly before the points, hence the 2 bytes in front of
    // 32,001 points of 12 bytes. 32,001 still fits a signed 16-bit integer, so it is refused as
    // too large and not as negative.
    const size_t countAt = bytes.size() - 4 - 32001 * 12 - 2;
    const int16_t more = 32001;
    std::memcpy(&bytes[countAt], &more, 2);
    ByteStream in(bytes);
    SER::ReadContext context(nullptr, BPath(), 0, 0, 0);
    BZoneLevelEnv read;
    SER::readObject(in.stream, read, context);
    EXPECT_EQ(read.pointCount(), 0);
    EXPECT_EQ(in.stream.readInt32(), 0x7E57);
}

TEST_F(ZoneTest, SliceTablesCopyAndExchange)
{
    SliceTable empty;
    EXPECT_FALSE(empty.isAllocated());
    EXPECT_FLOAT_EQ(empty.sampleRate, 44100.0f);
    EXPECT_EQ(empty.indices[2], -1);
    // Copying a table without a list does not give another one without: the copy gets a list with
    // no entries, bound to the global object pool.
    SliceTable copied(empty);
    ASSERT_TRUE(copied.isAllocated());
    EXPECT_EQ(copied.list.count(), 0);
    EXPECT_EQ(copied.list.endPosition(), 0);
    EXPECT_EQ(copied.list.pool(), globalObjectPool());

    SliceTable full;
    ASSERT_EQ(full.list.resizeList(2, 4000), kHeapOk);
    full.list.entries()[1] = {1500, 2.5f, 3};
    full.sampleRate = 48000.0f;
    SliceTable copy(full);
    ASSERT_EQ(copy.list.count(), 2);
    EXPECT_EQ(copy.list.endPosition(), 4000);
    EXPECT_EQ(copy.list.entries()[1].position, 1500);
    EXPECT_FLOAT_EQ(copy.list.entries()[1].value, 2.5f);
    EXPECT_EQ(copy.list.entries()[1].flags, 3);
    // Copying takes the slice list but not the sample rate: the copy has the default 44,100
    // although the source was set to 48,000. Code that needs the rate has to carry it over itself.
    EXPECT_FLOAT_EQ(copy.sampleRate, 44100.0f);

    full.loops[2].loopStart = 77;
    full.indices[0] = 4;
    // Unlike the copy, the exchange moves the whole table: list, sample rate, loops and indices.
    // The first table ends up as the empty one was, with index 0 back at -1.
    exchangeSliceTables(full, empty);
    EXPECT_FALSE(full.isAllocated());
    EXPECT_EQ(empty.list.count(), 2);
    EXPECT_FLOAT_EQ(empty.sampleRate, 48000.0f);
    EXPECT_EQ(empty.loops[2].loopStart, 77);
    EXPECT_EQ(empty.indices[0], 4);
    EXPECT_EQ(full.indices[0], -1);
}

TEST_F(ZoneTest, SliceListsBuildFromMarkersAndReadCheckedCounts)
{
    BZone* z = newZone();
    ASSERT_NE(z, nullptr);
    BSliceMarkerSet set;
    // The last marker lies before the start. It is what last reports, yet no entry is made at -3:
    // the list begins with an entry at 0 and closes with one at the end position.
    set.markers = {{100, 100.0f}, {5000, 5000.0f}, {-3, -3.0f}};
    set.endPosition = 6000;
    int32_t last = 0;
    ASSERT_TRUE(z->buildSliceList(set, 1.0f, &last));
    EXPECT_EQ(last, -3);
    // This pointer is used through the rest of the test, so later builds and reads have to refill
    // the same list object and not replace it.
    BSliceList* list = z->sliceList();
    ASSERT_NE(list, nullptr);
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < list->count(); ++i)
        positions.push_back(list->entries()[i].position);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 100, 5000, 6000}));
    EXPECT_EQ(list->endPosition(), 6000);

    // A last marker within 4 of the end becomes the end; a scale divides.
    set.markers = {{0, 0.0f}, {2998, 2998.0f}};
    set.endPosition = 3000;
    ASSERT_TRUE(z->buildSliceList(set, 2.0f, nullptr));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->entries()[1].position, 1500);
    EXPECT_FLOAT_EQ(list->entries()[1].value, 1500.0f);

    // Nothing for an empty set or one without analysis data.
    set.analysed = false;
    EXPECT_FALSE(z->buildSliceList(set, 1.0f, nullptr));
    EXPECT_EQ(list->count(), 2);

    // Stored lists, with and without values, from python's struct.
    const std::vector<std::string> stored = zt::pythonBytes(std::vector<std::string>{
        "struct.pack('<Ii' + 'ifi' * 2, 2, 800, 0, 0.25, 1, 400, 0.75, 2)",
        "struct.pack('<Ii' + 'ii' * 3, 3, 90, 10, 0, 20, 0, 30, 5)",
        "struct.pack('<I', 0)",
        "struct.pack('<Ii', 0xFFFFFFFF, 10) + bytes(64)",
        "struct.pack('<Ii', 0x15555555, 10) + bytes(24)",
        "struct.pack('<Ii' + 'ifi', 2, 800, 0, 0.25, 1) + bytes(6)",
        "struct.pack('<I', 2) + bytes(2)",
    });
    ByteStream with(stored[0]);
    z->readSliceList(with.stream, true);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->endPosition(), 800);
    EXPECT_EQ(list->entries()[1].position, 400);
    EXPECT_FLOAT_EQ(list->entries()[1].value, 0.75f);
    EXPECT_EQ(list->entries()[1].flags, 2);
    ByteStream without(stored[1]);
    z->readSliceList(without.stream, false);
    ASSERT_EQ(list->count(), 3);
    // The stored form has no value here, so the entry takes its position, 30, as the value.
    EXPECT_FLOAT_EQ(list->entries()[2].value, 30.0f);
    EXPECT_EQ(list->entries()[2].flags, 5);

    // A count of 0 changes nothing; a count the stream cannot hold and a
    // short stream throw and leave the list.
    ByteStream zero(stored[2]);
    z->readSliceList(zero.stream, true);
    EXPECT_EQ(list->count(), 3);
    // The damaged strings start at index 3. 0x15555555 entries of 12 bytes come to 4,294,967,292,
    // just below 2^32, so a size check in 32 bits that adds anything more would wrap round and let
    // it through.
    for (size_t bad = 3; bad < stored.size(); ++bad) {
        ByteStream damaged(stored[bad]);
        EXPECT_THROW(z->readSliceList(damaged.stream, true), SER::BStreamBadRead) << bad;
        EXPECT_EQ(list->count(), 3) << bad;
    }

    // Written back, the stored form is python's.
    QV::GP::MemoryStream out;
    out.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f);
    list->write(out, false);
    // 4 bytes of count, 4 of end position and three entries of 8 bytes are 32.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.memoryStorage().data()), 32), stored[1]);
    deleteZone(z);
}

TEST_F(ZoneTest, DescribedPlaybackStatesComputeTheirDataSize)
{
    struct Case {
        int32_t code, channels, frames, size, expected, status;
    };
    // With a size of -1 the size is computed from channels, frames and the width of the code: code
    // 3 takes 3 bytes, so 2 * 1000 * 3 = 6000. Code 9 gives 0 without an error. A size that is
    // passed in, such as 123, is kept. The last case exceeds 32 bits and answers status 4 with a
    // size of 0.
    const Case cases[] = {
        {3, 2, 1000, -1, 6000, 0},     {9, 2, 1000, -1, 0, 0},          {21, 1, 10, -1, 10, 0},
        {2, 2, 1000, -1, 4000, 0},
        {0, 2, 10, -1, 80, 0},         {5, 2, 10, -1, 40, 0},           {2, 2, 10, 123, 123, 0},
        {0, 16, 0x7FFFFFFF, -1, 0, 4},
    };
    for (const Case& c : cases) {
        PlaybackState state(nullptr, nullptr, nullptr);
        EXPECT_EQ(state.describe(c.code, 44100, c.channels, c.frames, 0, 0, 60, 1.0f, 0, c.size), c.status)
            << c.code;
        EXPECT_EQ(state.dataSize, c.expected) << c.code;
        EXPECT_EQ(state.regionComputed, c.status == 0) << c.code;
    }
    // The long constructor computes the data size just as describe() does.
    PlaybackState described(nullptr, nullptr, nullptr, 3, 48000, 2, 1000, 44, 0, 61, 1.0f, 0, -1);
    EXPECT_EQ(described.dataSize, 6000);
    EXPECT_EQ(described.rootKey, 61);
    EXPECT_FALSE(described.standalone);

    PlaybackState standalone(4096, 12);
    EXPECT_EQ(standalone.standalone, 1);
    EXPECT_EQ(standalone.preloadSize, 4096);
    EXPECT_EQ(standalone.formatCode, -1);
    EXPECT_EQ(standalone.rootKey, 60);

    // Two resets give the data block back once.
    const uint64_t before = secondGlobalPool()->bytesInUse();
    // The state takes over the block and reset() returns it to this pool, so the block has to come
    // from the same one. The second reset must find no block, or it would be given back twice; the
    // preload size survives both.
    standalone.setDataBlock(secondGlobalPool()->alloc(256));
    EXPECT_GT(secondGlobalPool()->bytesInUse(), before);
    standalone.reset();
    EXPECT_EQ(standalone.dataBlock(), nullptr);
    EXPECT_EQ(secondGlobalPool()->bytesInUse(), before);
    standalone.reset();
    EXPECT_EQ(secondGlobalPool()->bytesInUse(), before);
    EXPECT_EQ(standalone.preloadSize, 4096);
}

TEST_F(ZoneTest, CreateAudioHoldsSilenceOfTheWidth)
{
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/tmp/none.wav"));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->fileKind, 6);
    // 2 channels of 16 bits over 10 frames are 40 bytes. The fraction of the rate is cut off, not
    // rounded: 48,000.7 becomes 48,000. The audio block may be larger than asked for, so its size
    // is only checked to be at least 40.
    ASSERT_EQ(sample->createAudio(2, 16, 48000.7, 10), 0);
    ASSERT_EQ(sample->audio.size() >= 40, true);
    const auto* bytes = static_cast<const uint8_t*>(sample->audio.data());
    EXPECT_TRUE(std::all_of(bytes, bytes + 40, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(sample->playback.formatCode, 2);
    EXPECT_EQ(sample->playback.sampleRate, 48000);
    EXPECT_EQ(sample->playback.dataSize, 40);
    EXPECT_EQ(sample->playback.rootKey, 60);
    EXPECT_TRUE(sample->playback.regionComputed);
    EXPECT_TRUE(sample->flags & BSampleEnums::kAudioInMemory);

    // The same record is reused: each call replaces the audio and the description of the one
    // before. Four frames of one channel give 4, 12 and 16 bytes.
    for (const auto& [bits, code] : {std::pair{8, 21}, {24, 3}, {32, 0}}) {
        ASSERT_EQ(sample->createAudio(1, bits, 44100.0, 4), 0);
        EXPECT_EQ(sample->playback.formatCode, code);
        EXPECT_EQ(sample->playback.dataSize, 4 * bits / 8);
    }

    // 12 bits has no format code and answers 6. A failed call does not keep the earlier audio: the
    // block is gone and the flags say released. The overflowing size further down answers 4 and
    // leaves no block either.
    EXPECT_EQ(sample->createAudio(2, 12, 44100.0, 10), 6);
    EXPECT_FALSE(sample->audio.isAllocated());
    EXPECT_FALSE(sample->audioInMemory());
    EXPECT_TRUE(sample->flags & BSampleEnums::kAudioReleased);
    EXPECT_EQ(sample->createAudio(16, 32, 44100.0, 0x7FFFFFFF), 4);
    EXPECT_FALSE(sample->audio.isAllocated());
    BSamplePoolItem::destroy(sample);
}

// A voice reads these of its sample every block; spread over the record (its
// slice tables alone are 3.9 KiB) they cost a cache line each.
TEST_F(ZoneTest, SampleRecordKeepsWhatVoicesReadWithinOneLine)
{
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/tmp/none.wav"));
    ASSERT_NE(sample, nullptr);
    const auto* base = reinterpret_cast<const char*>(sample);
    // Start values that the first field replaces on both sides; each later field can only widen
    // the range.
    uintptr_t first = UINTPTR_MAX, end = 0;
    // Takes a reference, because it measures where the field itself lies in the record; a copy
    // would have an address of its own.
    auto span = [&](const auto& field) {
        const auto at = uintptr_t(reinterpret_cast<const char*>(&field) - base);
        first = std::min(first, at);
        end = std::max(end, at + sizeof(field));
    };
    const PlaybackState& p = sample->playback;
    span(sample->flags);
    span(sample->regionCount);
    span(sample->regions);
    span(sample->blockPointers);
    span(sample->largestRegionBlocks);
    for (const int32_t* fact : {&p.formatCode, &p.sampleRate, &p.channelCount, &p.frameCount, &p.preloadSize})
        span(*fact);
    span(p.factor);
    // The distance from the first to the last of these fields, including whatever lies between
    // them. A member added in the middle or a field moved away makes this fail.
    EXPECT_LE(end - first, 64u) << "from byte " << first;
    BSamplePoolItem::destroy(sample);
}

TEST_F(ZoneTest, CopyFromReadsThroughTheDisplayReader)
{
    BSamplePoolItem* source = BSamplePoolItem::create(BPath("/tmp/a.wav"));
    BSamplePoolItem* target = BSamplePoolItem::create(BPath("/tmp/b.wav"));
    ASSERT_TRUE(source && target);
    // The source's own audio is silence, so non-zero values in the target can only have come
    // through the display reader.
    ASSERT_EQ(source->createAudio(2, 16, 44100.0, 2000), 0);
    // The reader refuses frames from 1,512 on.
    services.failFrom = 1512;
    ASSERT_EQ(target->copyFrom(*source, 1000, 600), 0);
    EXPECT_EQ(target->playback.frameCount, 600);
    EXPECT_EQ(target->playback.channelCount, 2);
    EXPECT_EQ(target->playback.formatCode, 2);
    const auto* values = static_cast<const int16_t*>(target->audio.data());
    // Frame 1 is source frame 1001: 1% of full scale, inverted on channel 1.
    EXPECT_EQ(values[2], 328);
    EXPECT_EQ(values[3], -328);
    // Source frame 1511 has the ramp value 0.11, which is 3604 in 16 bits. It is the last frame
    // before the refused part.
    EXPECT_EQ(values[2 * 511], 3604);
    // Frames the reader refused are silence.
    EXPECT_EQ(values[2 * 512], 0);
    EXPECT_EQ(values[2 * 599 + 1], 0);

    // A source format that cannot be copied is answered with -1.
    source->playback.formatCode = 7;
    EXPECT_EQ(target->copyFrom(*source, 0, 10), -1);
    BSamplePoolItem::destroy(source);
    BSamplePoolItem::destroy(target);
}

TEST_F(ZoneTest, InitBeatGridFindsTheBarTempo)
{
    BZone* z = newZone();
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/tmp/loop.wav"));
    ASSERT_TRUE(z && sample);
    // Without a sample there is no length to work from, and the answer is 0.
    EXPECT_EQ(z->initBeatGrid(), 0.0f);
    // A purged zone is attached without loading audio; this test needs just the frame count and
    // the rate.
    z->purgedShared = true;
    z->attachSample(sample);
    struct Case {
        int32_t frames;
        float tempo, scaling;
    };
    // The bar is taken as 4/4 over the whole sample: 88,200 frames are 2 s, so 4 beats give 120. 4
    // s give 60 and 16 s give 15. The scaling makes up the distance by powers of two: 60 * 2 and
    // 15 * 8 both come to 120.
    for (const Case& c : {Case{88200, 120.0f, 1.0f}, Case{176400, 60.0f, 2.0f}, Case{44100 * 16, 15.0f, 8.0f}}) {
        sample->playback.frameCount = c.frames;
        sample->playback.sampleRate = 44100;
        // Wrong values on purpose, to show that the measure and the scaling are overwritten and do
        // not enter the result.
        z->measureNum = 3;
        z->tempoScaling = 0.5f;
        EXPECT_FLOAT_EQ(z->initBeatGrid(), c.tempo) << c.frames;
        EXPECT_FLOAT_EQ(z->tempoScaling, c.scaling) << c.frames;
        EXPECT_EQ(z->measureNum, 4);
        EXPECT_EQ(z->measureDenom, 4);
    }
    deleteZone(z);
    BSamplePoolItem::destroy(sample);
}

TEST_F(ZoneTest, BeatLengthHalvesTheTempoUntilTheRangeFits)
{
    BZone* z = newZone();
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/tmp/beat.wav"));
    ASSERT_TRUE(z && sample);
    z->purgedShared = true;
    z->attachSample(sample);
    // One second at 44,100 Hz, 120 beats per minute: a beat is 22,050 frames.
    sample->playback.frameCount = 44100;
    sample->playback.sampleRate = 44100;
    struct Case {
        const char* name;
        int32_t bars, beats, thousandths, start;
        float scaling;
        int32_t end;
    };
    // sampleEnd counts from the end of the sample, so 0 means its end. Half a beat from 1000 ends
    // at 1000 + 11,025 = 12,025, which is -32,075. Two bars are 176,400 frames and fit after two
    // halvings. In the last case 22 frames do not fit behind 44,096; three halvings would leave 2,
    // and the minimum of four frames ends at 44,100.
    const Case cases[] = {
        {"one beat fits", 0, 1, 0, 0, 1.0f, -22050},
        {"half a beat after a start offset", 0, 0, 500, 1000, 1.0f, -32075},
        // Two seconds: halved once, the end lands one past the last frame.
        {"one bar ends exactly at the end", 1, 0, 0, 0, 2.0f, 0},
        {"two bars halve twice", 2, 0, 0, 0, 4.0f, 0},
        {"near the end four frames stay", 0, 0, 1, 44096, 8.0f, 0},
    };
    for (const Case& c : cases) {
        z->tempoScaling = 1.0f;
        z->sampleStart = c.start;
        // A leftover value that each case has to replace; the length is worked out from the start,
        // not from the old end.
        z->sampleEnd = -7;
        z->setZoneBeatLength(c.bars, c.beats, c.thousandths, false, 120.0f);
        EXPECT_FLOAT_EQ(z->tempoScaling, c.scaling) << c.name;
        EXPECT_EQ(z->sampleEnd, c.end) << c.name;
    }

    // Retuning keeps the range: the sample's 4/4 bar tempo over the tempo
    // that plays the whole sample in two beats (240 / 1 s over 120).
    z->sampleStart = 0;
    z->sampleEnd = 0;
    z->tempoScaling = 1.0f;
    // The tempo of 90 does not enter the result: one second is 240 bpm as a 4/4 bar and 120 as two
    // beats, and 240 / 120 gives 2.
    z->setZoneBeatLength(0, 2, 0, true, 90.0f);
    EXPECT_FLOAT_EQ(z->tempoScaling, 2.0f);
    EXPECT_EQ(z->sampleEnd, 0);

    // No tempo, no length: nothing changes.
    z->tempoScaling = 3.0f;
    z->setZoneBeatLength(1, 0, 0, false, 0.0f);
    z->setZoneBeatLength(0, 0, 0, false, 120.0f);
    EXPECT_FLOAT_EQ(z->tempoScaling, 3.0f);
    deleteZone(z);
    BSamplePoolItem::destroy(sample);
}

TEST_F(ZoneTest, LoopsMapToTheSlicesTheyCover)
{
    BZone* z = newZone();
    BZone* source = newZone();
    ASSERT_TRUE(z && source);
    ASSERT_EQ(z->resizeSliceList(5, 1000), kHeapOk);
    // Start and end of a loop are each looked up as the first entry at or after that frame, and
    // the difference of the two indices is the number of slices. Five entries leave index 4 as the
    // end.
    const int32_t positions[] = {0, 100, 300, 600, 1000};
    for (int32_t i = 0; i < 5; ++i)
        z->sliceList()->entries()[i].position = positions[i];
    auto loop = [&](int32_t i, int32_t mode, int32_t start, int32_t length, int32_t count) {
        source->loops[i].mode = mode;
        source->loops[i].loopStart = start;
        source->loops[i].loopLength = length;
        source->loops[i].loopCount = count;
    };
    loop(0, 1, 100, 500, 2);  // first 1, the end slice 600 is index 3: two slices
    loop(1, 2, 0, 300, 0);    // mode 2 is not mapped
    loop(2, 3, 50, 250, 0);   // first 1, the end slice 300 is index 2
    loop(3, 4, 1200, 10, 5);  // no slice at or after the start
    loop(4, 3, 700, 900, 0);  // first 4, no slice at or after the end
    loop(8, 3, 0, 100, 0);    // the ninth loop is not mapped
    // Loop 1 has a mode that is not mapped, so this value would stay if the table were not cleared
    // before the mapping.
    z->sliceTables[0].loops[1].mode = 9; // cleared first
    z->mapLoopsToSlices(*source);
    const BLoop* table = z->sliceTables[0].loops;
    const struct {
        // Without a start entry, first and slices stay 0. With a start but no end entry, the first
        // index is kept and the number of slices is 0. Mode and count arrive in both cases.
        int32_t mode, count, first, slices;
    } expected[] = {{1, 2, 1, 2}, {0, 0, 0, 0}, {3, 0, 1, 1}, {4, 5, 0, 0}, {3, 0, 4, 0}};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(table[i].mode, expected[i].mode) << i;
        EXPECT_EQ(table[i].loopCount, expected[i].count) << i;
        EXPECT_EQ(table[i].loopStart, expected[i].first) << i;
        EXPECT_EQ(table[i].loopLength, expected[i].slices) << i;
    }
    EXPECT_EQ(table[8].mode, 0);

    // Without a slice list only mode and count arrive.
    BZone* bare = newZone();
    ASSERT_NE(bare, nullptr);
    bare->mapLoopsToSlices(*source);
    EXPECT_EQ(bare->sliceTables[0].loops[0].mode, 1);
    EXPECT_EQ(bare->sliceTables[0].loops[0].loopLength, 0);
    deleteZone(bare);
    deleteZone(source);
    deleteZone(z);
}

TEST_F(ZoneTest, ASlicePositionReachesTheListAndThePlayedTableWithinTheirCounts)
{
    BZone* z = newZone();
    ASSERT_NE(z, nullptr);
    z->setSlicePosition(0, 10); // no lists yet: nothing to write
    ASSERT_EQ(z->resizeSliceList(4, 1000), kHeapOk);
    ASSERT_EQ(z->sliceTables[0].list.resizeList(3, 1000), kHeapOk);
    z->setSlicePosition(2, 480);
    EXPECT_EQ(z->sliceList()->entries()[2].position, 480);
    // The played table takes the position as a float in value, while the zone's list takes it in
    // position, so the two are checked on different fields.
    EXPECT_EQ(z->sliceTables[0].list.entries()[2].value, 480.0f);
    // Past the played table's three entries only the list takes it.
    z->setSlicePosition(3, 700);
    EXPECT_EQ(z->sliceList()->entries()[3].position, 700);
    // Both ends are checked, and 5 is a position that no entry has, so a write to a wrong entry
    // would be seen.
    for (int32_t bad : {-1, 4, 1 << 30}) {
        z->setSlicePosition(bad, 5);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NE(z->sliceList()->entries()[i].position, 5) << bad << " " << i;
    }
    deleteZone(z);
}

TEST_F(ZoneTest, AttachingAPurgedZoneLinksItAndLoadsNothing)
{
    BZone* a = newZone();
    BZone* b = newZone();
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/tmp/s.wav"));
    ASSERT_TRUE(a && b && sample);
    const uint32_t changes = samplePool().changeCounter.load();
    // Set before attaching, because the attach itself decides whether audio has to be loaded.
    a->purgedShared = true;
    a->attachSample(sample);
    EXPECT_EQ(a->sample, sample);
    EXPECT_TRUE(a->isLinked());
    EXPECT_EQ(sample->zoneCount(), 1u);
    EXPECT_EQ(services.loads, 0);
    EXPECT_GT(samplePool().changeCounter.load(), changes);

    // An unpurged zone loads the audio; the list keeps the order.
    b->attachSample(sample);
    EXPECT_EQ(services.loads, 1);
    EXPECT_TRUE(sample->audioInMemory());
    std::vector<BZone*> listed;
    sample->forEachZone([&](BZone& z) { listed.push_back(&z); });
    EXPECT_EQ(listed, (std::vector<BZone*>{a, b}));

    // Purging the last unpurged zone: the next update releases the audio.
    samplePool().samplesChanged = false;
    // Changing the flag has no effect by itself; the sample looks at its zones again in
    // updateLoadStateLocked(). Zone a is purged already, so no user of the audio is left.
    b->purgedShared = true;
    EXPECT_EQ(sample->updateLoadStateLocked(), 0);
    EXPECT_FALSE(sample->audioInMemory());
    EXPECT_TRUE(sample->flags & BSampleEnums::kAudioReleased);
    EXPECT_TRUE(samplePool().samplesChanged.load());
    // The sample has no preload size yet, so there is no streaming to stop. The same release
    // further down, with 4096 set, counts one stop.
    EXPECT_EQ(services.streamStops, 0);

    // Unpurged again: loaded, with the loader's answer; a failure leaves the
    // zones linked.
    b->purgedShared = false;
    services.loadResult = 17;
    EXPECT_EQ(sample->updateLoadStateLocked(), 17);
    EXPECT_FALSE(sample->audioInMemory());
    EXPECT_EQ(sample->zoneCount(), 2u);
    services.loadResult = 0;
    EXPECT_EQ(sample->updateLoadStateLocked(), 0);
    EXPECT_TRUE(sample->audioInMemory());
    // The audio is already in memory, so this update does not load it again but asks for the
    // missing parts; it is the one call in this test that does.
    EXPECT_EQ(sample->updateLoadStateLocked(), 0);
    EXPECT_EQ(services.partLoads, 1);

    // Unlinking the last unpurged zone releases a streamed sample after
    // stopping its streaming.
    sample->playback.preloadSize = 4096;
    // Zone a is still linked but purged, so it does not keep the audio. Unlinking updates the load
    // state itself, without a separate call.
    b->unlinkSample();
    EXPECT_FALSE(b->isLinked());
    EXPECT_EQ(b->sample, nullptr);
    EXPECT_EQ(sample->zoneCount(), 1u);
    EXPECT_EQ(services.streamStops, 1);
    EXPECT_FALSE(sample->audioInMemory());

    deleteZone(a); // unlinks itself
    EXPECT_EQ(sample->zoneCount(), 0u);
    deleteZone(b);
    BSamplePoolItem::destroy(sample);
}

TEST_F(ZoneTest, DestroyingASampleWithUsersNullsTheirLinks)
{
    BZone* a = newZone();
    BZone* b = newZone();
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/tmp/s.wav"));
    ASSERT_TRUE(a && b && sample);
    a->attachSample(sample);
    b->attachSample(sample);
    samplePool().displaySample = sample;
    // The sample's memory is in the second global pool, so its release shows there and not in the
    // pool the zones come from.
    const uint64_t before = secondGlobalPool()->bytesInUse();
    BSamplePoolItem::destroy(sample);
    EXPECT_LT(secondGlobalPool()->bytesInUse(), before);
    // The pool's display sample pointed at the destroyed record and has to be cleared with it, as
    // do the links and sample pointers of both zones.
    EXPECT_EQ(samplePool().displaySample.load(), nullptr);
    for (BZone* z : {a, b}) {
        EXPECT_EQ(z->sampleLink.next, nullptr);
        EXPECT_EQ(z->sampleLink.prev, nullptr);
        EXPECT_EQ(z->sample, nullptr);
        EXPECT_FALSE(z->hasSample());
    }
    // A reset or a destruction afterwards touches nothing of the sample.
    a->reset();
    deleteZone(a);
    deleteZone(b);
}

TEST_F(ZoneTest, ASampleRecordNamesItsFileThroughTheFileTable)
{
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/lib/kick.wav"));
    ASSERT_NE(sample, nullptr);
    sample->isVolatile = true;
    QV::GP::MemoryStream record, table;
    record.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f);
    table.memoryStorage().open(QV::GP::kModeReadWrite, 256, 2.0f);
    SER::WriteContext writing(nullptr, BPath(), 0, 0, 0);
    // Writing the record enters the path into the context's file table and stores an index in its
    // place. The table is therefore written second, from the same context.
    SER::writeObject(record, *sample, writing);
    SER::writeFileTable(table, writing);
    // Flag 0, version 16, isVolatile, index 0 of table 1.
    const uint8_t expected[] = {0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(record.memoryStorage().data(), expected, sizeof expected), 0);

    table.memoryStorage().seek(int64_t(0), QV::GP::kSeekStart);
    record.memoryStorage().seek(int64_t(0), QV::GP::kSeekStart);
    SER::ReadContext reading(nullptr, BPath(), 0, 0, 0);
    // The table has to be read before the record, or the stored index would have nothing to refer
    // to. The copy starts with an empty path, so the path it ends up with comes from the table.
    SER::readFileTable(reading, table);
    BSample copy(BPath(), 0);
    SER::readObject(record, copy, reading);
    EXPECT_TRUE(copy.isVolatile);
    EXPECT_EQ(copy.path, sample->path);
    BSamplePoolItem::destroy(sample);
}

TEST_F(ZoneTest, AGridFileIsResolvedBeforeTheKindIsTaken)
{
    struct GridServices final : BSampleServices {
        BPath resolveGridFile(const BPath& grid, int32_t& kind) override
        {
            asked = grid.extensionUpper();
            kind = 2;
            return BPath("/lib/loop.wav");
        }
        std::string asked;
    } grid;
    samplePool().setServices(&grid);
    // With kind 6 the constructor asks the services and takes both the path and the kind from the
    // answer. With a definite kind such as 3, as below, it keeps the kind it was given.
    BSample sample(BPath("/lib/loop.zgr"), 6);
    EXPECT_EQ(grid.asked, "ZGR");
    EXPECT_EQ(sample.fileKind, 2);
    EXPECT_EQ(sample.path.extensionUpper(), "WAV");
    BSample other(BPath("/lib/loop.zgr"), 3);
    EXPECT_EQ(other.fileKind, 3);
    // grid is local to this test, so the pool has to point at the fixture's services again before
    // it goes out of scope.
    samplePool().setServices(&services);
}


// What engine jobs run on the audio thread for zones and samples only swaps.
TEST_F(ZoneTest, TheAudioThreadExchangesWithoutAllocating)
{
    BZone* z = newZone();
    ASSERT_NE(z, nullptr);
    // The lists and points are allocated ahead of the counted block; what remains for the exchange
    // is to swap what both sides already own.
    ASSERT_EQ(z->sliceTables[1].list.resizeList(8, 1000), kHeapOk);
    const BZoneEnvPoint points[] = {{0, 1.0f, 0.0f}, {64, 0.0f, 0.0f}};
    ASSERT_TRUE(z->envelopes[1].setPoints(points, 2));
    BNoteRecord record;
    int64_t allocations = 0;
    {
        zt::CountAllocations counter;
        exchangeSliceTables(z->sliceTables[0], z->sliceTables[1]);
        exchangeZoneLevelEnvs(z->envelopes[0], z->envelopes[1]);
        record.reset();
        // Read inside the block and checked after it, so that what the test macros allocate
        // themselves is not counted.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(z->sliceTables[0].list.count(), 8);
    EXPECT_EQ(z->envelopes[0].pointCount(), 2);
    deleteZone(z);
}

} // namespace
