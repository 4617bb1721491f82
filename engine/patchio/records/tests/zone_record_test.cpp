/*
 * Writes zones to bytes, alters those bytes or the answers of the test loader, and reads the
 * result into new zones to see what survives. The write context collects the sample paths, and the
 * read context is made from it, so a record is read with the tables of its own write. What the
 * loader answers then decides whether a zone keeps just its recorded path or the whole read ends
 * with an error. The last test leaves records aside and runs the fitting of range and loops on a
 * plain zone.
 */
#include "engine/patchio/records/zone_fit.h"

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/serializable.h"

#include "engine/patchio/tests/patchio_test_support.h"

#include <cstring>

namespace {

using patchiotest::TreeTest;
using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

// Uses memcpy because a field can start at any offset, where reading through a cast pointer could
// be misaligned. There is no range check, so the caller must make sure that four bytes follow the
// offset.
uint32_t u32At(const std::string& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void putU32(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putU16(std::string& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// The same record as written by a zone of version 151: the version field
// lowered and the quick-browse chunk cut out of the children.
std::string asVersion151(std::string record)
{
    // The parameter is a copy, so the caller keeps the newer record. The flag byte comes first,
    // which puts the version at offset 1 and the size of the first section at offset 3.
    putU16(record, 1, 151);
    size_t at = 3;
    at += 4 + u32At(record, at); // details
    at += 4 + u32At(record, at); // basics
    const size_t childrenSize = at;
    const size_t loops = at + 4;
    // A chunk header is a two-byte id and a four-byte size, so the next chunk starts 6 bytes plus
    // the payload further on: a payload of 80 bytes puts it at loops + 86. This works only while
    // the loops are the first child and the quick-browse chunk is the second.
    const size_t browse = loops + 6 + u32At(record, loops + 2);
    const uint32_t browseBytes = 6 + u32At(record, browse + 2);
    record.erase(browse, browseBytes);
    // Without this the children would claim more bytes than the record has left. The size field
    // lies before the cut, so its offset is still right after the erase.
    putU32(record, childrenSize, u32At(record, childrenSize) - browseBytes);
    return record;
}

class ZoneRecordTest : public TreeTest {};

TEST_F(ZoneRecordTest, ARecordReadsBackIntoANewZoneWithItsSample)
{
    BProgram& p = makeProgram(0);
    BZone& z = addZoneWithSample(p, "/data/piano/C3.wav");
    // The values fit the sample's 1,000 frames: the range runs from 12 to 970 and the first loop
    // from 100 to 500. Fitting has nothing to correct, so they must come back exactly as set.
    z.sampleStart = 12;
    z.sampleEnd = -30;
    z.sampleStartModRange = 250;
    z.lowKey = 40;
    z.highKey = 52;
    z.rootKey = 48;
    z.zoneVolume = 0.7f;
    z.gridMode = BZone::kGridModeAuto;
    z.editorState.zoomScaleY = 2.5f;
    z.backgroundLoad = true;
    z.valueA = 0x1122334455667788ull;
    z.valueG = -3.0f;
    z.uniqueID = 77;
    z.loops[0].mode = BLoop::kModeUntilRelease;
    z.loops[0].loopStart = 100;
    z.loops[0].loopLength = 400;
    // Loop 1 stays off between two loops in use, so a reader that closed the gap would be noticed.
    z.loops[2].mode = BLoop::kModeOneShot;

    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, z, *wc);
    const std::string record = out.bytes();

    // Both layouts have to give the same zone, so no value checked below may depend on the
    // quick-browse chunk.
    for (const std::string& stored : {record, asVersion151(record)}) {
        const int32_t index = p.addZone(0, nullptr);
        BZone& back = *p.zone(index);
        auto rc = readContext(*wc);
        Reader in(stored);
        // Cleared on each pass so that the count of one below covers this read alone.
        loader.preloads.clear();
        SER::readObject(in, back, *rc);
        EXPECT_EQ(size_t(in.position()), stored.size());
        // The stored description (16-bit stereo, 1,000 frames) recomputes the
        // zone's preload region as it is read.
        ASSERT_EQ(loader.preloads.size(), 1u);
        EXPECT_EQ(loader.preloads[0].zone, &back);
        EXPECT_EQ(loader.preloads[0].bits, 16);
        EXPECT_EQ(loader.preloads[0].channels, 2);
        EXPECT_EQ(loader.preloads[0].frames, 1000);
        EXPECT_EQ(back.sampleStartWork, 12);
        EXPECT_EQ(back.sampleEndWork, -30);
        EXPECT_EQ(back.sampleStartModRangeWork, 250);
        ASSERT_TRUE(back.hasSample());
        EXPECT_EQ(back.sample->path.toText(false, BPath::kNativeStyle), "/data/piano/C3.wav");
        EXPECT_EQ(back.sampleStart, 12);
        EXPECT_EQ(back.sampleEnd, -30);
        EXPECT_EQ(back.lowKey, 40);
        EXPECT_EQ(back.highKey, 52);
        EXPECT_EQ(back.rootKey, 48);
        EXPECT_FLOAT_EQ(back.zoneVolume, 0.7f);
        EXPECT_EQ(back.gridMode, BZone::kGridModeAuto);
        EXPECT_FLOAT_EQ(back.editorState.zoomScaleY, 2.5f);
        EXPECT_EQ(back.valueA, 0x1122334455667788ull);
        EXPECT_FLOAT_EQ(back.valueG, -3.0f);
        EXPECT_EQ(back.uniqueID, 77);
        EXPECT_EQ(back.loops[0].mode, BLoop::kModeUntilRelease);
        EXPECT_EQ(back.loops[0].loopLength, 400);
        EXPECT_EQ(back.loops[1].mode, BLoop::kModeOff);
        EXPECT_EQ(back.loops[2].mode, BLoop::kModeOneShot);
        EXPECT_TRUE(loader.lastBackground);
        EXPECT_TRUE(loader.lastHadStored);
    }
}

TEST_F(ZoneRecordTest, VersionsOutsideTheAcceptedSetAreRefused)
{
    BProgram& p = makeProgram(0);
    BZone& z = addZoneWithSample(p, "/data/a.wav");
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, z, *wc);
    for (uint16_t version : {uint16_t(150), uint16_t(145), uint16_t(153)}) {
        std::string stored = out.bytes();
        // Only the version number changes and the contents stay intact, so a refusal can come from
        // nothing else. Versions 145 and 150 end with code 4, but 153 ends with code 8.
        putU16(stored, 1, version);
        auto rc = readContext(*wc);
        Reader in(stored);
        BZone& target = *p.zone(p.addZone(0, nullptr));
        EXPECT_EQ(serErrorCode([&] { SER::readObject(in, target, *rc); }), version == 153 ? 8 : 4) << version;
    }
}

TEST_F(ZoneRecordTest, WritingIdsCanBeTurnedOff)
{
    BProgram& p = makeProgram(0);
    BZone& z = addZoneWithSample(p, "/data/a.wav");
    z.uniqueID = 5;
    auto wc = writeContext();
    wc->writeIds = false;
    Buffer out;
    SER::writeObject(out, z, *wc);
    BZone& back = *p.zone(p.addZone(0, nullptr));
    auto rc = readContext(*wc);
    Reader in(out.bytes());
    SER::readObject(in, back, *rc);
    // The written zone has the id 5, so -1 shows that the id did not travel with the record.
    EXPECT_EQ(back.uniqueID, -1);
}

TEST_F(ZoneRecordTest, AnEmptySamplePathReadsFullyAndLoadsNothing)
{
    BProgram& p = makeProgram(0);
    BZone& bare = *p.zone(p.addZone(0, nullptr));
    bare.sampleStart = 5;
    bare.sampleEnd = -7;
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, bare, *wc);
    const int32_t loadsBefore = loader.loads;
    BZone& back = *p.zone(p.addZone(0, nullptr));
    auto rc = readContext(*wc);
    Reader in(out.bytes());
    SER::readObject(in, back, *rc);
    EXPECT_EQ(size_t(in.position()), out.bytes().size());
    EXPECT_EQ(loader.loads, loadsBefore);
    EXPECT_FALSE(back.hasSample());
    // Nothing to fit against: the working copies take the stored range.
    EXPECT_EQ(back.sampleStartWork, 5);
    EXPECT_EQ(back.sampleEndWork, -7);
    // The mod range was never set on the written zone, so its default of -1 comes through.
    EXPECT_EQ(back.sampleStartModRangeWork, -1);
}

TEST_F(ZoneRecordTest, AMissingOrFailedSampleKeepsItsRecordedPath)
{
    BProgram& p = makeProgram(0);
    BZone& z = addZoneWithSample(p, "/data/gone.wav");
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, z, *wc);
    loader.results["/data/gone.wav"] = 2;

    for (int32_t state : {SER::kFileUnchanged, SER::kFileMissing}) {
        auto rc = readContext(*wc);
        // Gives every file in the table the same state. An unchanged file is loaded and fails with
        // the result 2 set above; a missing one is the other way to end up without audio. Both
        // must leave the zone with a sample that names its file.
        rc->fileStates.assign(rc->table2.size(), state);
        BZone& back = *p.zone(p.addZone(0, nullptr));
        Reader in(out.bytes());
        SER::readObject(in, back, *rc);
        ASSERT_TRUE(back.hasSample()) << state;
        EXPECT_FALSE(back.sample->audioInMemory());

        // Written again, the zone names the same file with the same
        // description, so saving never drops it.
        auto again = writeContext();
        Buffer second;
        SER::writeObject(second, back, *again);
        ASSERT_EQ(again->table2.size(), 1u);
        EXPECT_EQ(again->table2[0].toText(false, BPath::kNativeStyle), "/data/gone.wav");
        EXPECT_EQ(back.sample->playback.frameCount, 1000);
    }
}

TEST_F(ZoneRecordTest, ASkippedMissingSampleLetsTheInstrumentCountAsLoaded)
{
    BProgram& source = makeProgram(0);
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, addZoneWithSample(source, "/data/gone.wav"), *wc);

    // One zone plays a sample in memory, the other's file was skipped.
    BProgram& p = makeProgram(1);
    addZoneWithSample(p, "/data/here.wav").sample->flags |= BSample::kAudioInMemory;
    auto rc = readContext(*wc, 1);
    rc->fileStates.assign(rc->table2.size(), SER::kFileMissing);
    BZone& skipped = *p.zone(p.addZone(0, nullptr));
    Reader in(out.bytes());
    SER::readObject(in, skipped, *rc);
    ASSERT_TRUE(skipped.hasSample());
    // Both checks guard the result below: a zone without a sample, or with its audio in memory,
    // would count as loaded anyway and the test would prove nothing.
    ASSERT_FALSE(skipped.sample->audioInMemory());

    // Nothing is left to load: the loading bar shows the load finished.
    EXPECT_EQ(BEngine::computeLoadState(p), 1);
    EXPECT_FLOAT_EQ(p.loadedFraction, 1.0f);
}

TEST_F(ZoneRecordTest, ADeclinedLoadEndsTheReadAsAUserAbort)
{
    BProgram& p = makeProgram(0);
    BZone& z = addZoneWithSample(p, "/data/a.wav");
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, z, *wc);
    loader.results["/data/a.wav"] = SER::TreeServices::kStopLoading;
    auto rc = readContext(*wc);
    BZone& back = *p.zone(p.addZone(0, nullptr));
    Reader in(out.bytes());
    // A stop is not handled like a failed load, which leaves the zone with its path and reads on.
    // It ends the whole read with code 1.
    EXPECT_EQ(serErrorCode([&] { SER::readObject(in, back, *rc); }), 1);
}

class ZoneFit : public enginetest::PoolsTest {};

TEST_F(ZoneFit, RangeAndLoopsFitTheSample)
{
    struct Case {
        int32_t frames, start, end, loopStart, loopLength;
        int32_t wantStart, wantEnd, wantLoopStart, wantLoopLength;
    };
    // The end is an offset of 0 or less from the last frame, and at least 4 frames must stay
    // between start and end. With -8 the end lies at 992, so a start of 990 becomes 988; -999
    // would leave one frame, so it becomes -996. A sample of 3 frames cannot keep that distance
    // and gets 0 for both.
    const Case cases[] = {
        {1000, 2000, 0, 0, 0, 996, 0, 0, 0},           // start beyond the end
        {1000, 10, 10, 0, 0, 10, 0, 0, 0},             // end offset +10
        {1000, 990, -8, 0, 0, 988, -8, 0, 0},          // start 4 before the end
        {1000, -5, -100, 0, 0, 0, -100, 0, 0},         // negative start
        {1000, 0, -999, 0, 0, 0, -996, 0, 0},          // end moved after start
        {3, 0, 0, 0, 0, 0, 0, 0, 0},                   // shorter than 4 frames
        {1000, 0, 0, -20, 100, 0, 0, 0, 100},          // loop before the sample
        {1000, 0, 0, 900, 500, 0, 0, 900, 100},        // loop past the end
        {1000, 0, 0, 1500, 10, 0, 0, 1000, 0},         // loop start beyond N
    };
    for (const Case& c : cases) {
        BZone z;
        z.sampleStart = c.start;
        z.sampleEnd = c.end;
        z.sampleStartModRange = 77;
        // The loop start is brought into the sample first and the length is then cut to what
        // remains: 900 + 500 passes 1,000, so 100 is left, and a start of 1500 becomes 1000 with
        // length 0. A start of -20 becomes 0 and keeps its length of 100.
        z.loops[1].mode = BLoop::kModeUntilEnd;
        z.loops[1].loopStart = c.loopStart;
        z.loops[1].loopLength = c.loopLength;
        z.loops[2].mode = BLoop::kModeOneShot;
        z.loops[2].loopStart = 5000;
        SER::fitZoneToSample(z, c.frames);
        EXPECT_EQ(z.sampleStart, c.wantStart) << c.frames << " " << c.start << " " << c.end;
        EXPECT_EQ(z.sampleEnd, c.wantEnd) << c.frames << " " << c.start << " " << c.end;
        EXPECT_EQ(z.loops[1].loopStart, c.wantLoopStart) << c.loopStart;
        EXPECT_EQ(z.loops[1].loopLength, c.wantLoopLength) << c.loopStart;
        EXPECT_EQ(z.loops[2].loopStart, 5000); // a one-shot loop is left alone
        // The working copies take the fitted range, while the mod range of 77 is copied as it
        // stands, even for the sample of 3 frames.
        EXPECT_EQ(z.sampleStartWork, c.wantStart);
        EXPECT_EQ(z.sampleEndWork, c.wantEnd);
        EXPECT_EQ(z.sampleStartModRangeWork, 77);
    }
}

} // namespace
