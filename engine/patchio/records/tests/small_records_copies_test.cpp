// Group and zone copies between instruments.
#include "engine/patchio/records/small_records_copies.h"

#include "engine/patchio/tests/patchio_test_support.h"

namespace {

using namespace patchiotest;
using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

class GroupAndZoneCopies : public TreeTest { };

// The zones copied are those of the source group, and the paste adds them to the target after the
// zones already there. Volume comes from the copy; solo and mute stay with the target, and the
// MIDI channel depends on keepGroupRouting.
TEST_F(GroupAndZoneCopies, AGroupCopyListsOnlyZonesWithSamplesAndKeepsTheTargetsSoloAndMute)
{
    BProgram& p = makeProgram(0, 2);
    addZoneWithSample(p, "/s/a.wav");
    ASSERT_EQ(p.addZone(0, nullptr), 1); // no sample: left out of the copy
    addZoneWithSample(p, "/s/b.wav");
    addZoneWithSample(p, "/s/other.wav", 1);
    p.group(0)->volume = 0.25f;
    p.group(0)->soloed = false;
    p.group(0)->midiChannel = 5;

    auto wc = writeContext();
    Buffer out;
    BGroupCompleteSer copy(0, 0);
    SER::writeObjectChunk(out, copy, *wc);

    // The same bytes are pasted twice into group 1. Its solo, mute and channel are set again in
    // each round because the first one leaves channel 5 behind, and the zone count is taken anew:
    // it goes from 4 to 6 and then to 8.
    for (const bool keepRouting : { false, true }) {
        BGroup& target = *p.group(1);
        target.soloed = true;
        target.muted = true;
        target.midiChannel = 9;
        const int32_t zonesBefore = p.zoneCount();
        auto rc = readContext(*wc);
        rc->currentGroup = 1;
        rc->keepGroupRouting = keepRouting ? 1 : 0;
        Reader in(out.bytes());
        BGroupCompleteSer paste(0, 1);
        SER::readObjectChunk(in, paste, *rc);
        EXPECT_EQ(in.position(), int64_t(out.bytes().size()));
        EXPECT_EQ(p.zoneCount(), zonesBefore + 2) << "three zones, one without a sample, copy as two";
        EXPECT_EQ(p.zone(zonesBefore)->groupIndex, 1);
        EXPECT_EQ(p.zone(zonesBefore + 1)->groupIndex, 1);
        EXPECT_EQ(target.volume, 0.25f);
        EXPECT_TRUE(target.soloed) << "a group copy into a soloed group keeps solo";
        EXPECT_TRUE(target.muted);
        EXPECT_EQ(target.midiChannel, keepRouting ? 9 : 5);
        EXPECT_FALSE(target.holdOutputRouting);
    }
    EXPECT_EQ(p.zone(1)->sample, nullptr) << "a sample-less zone of an untouched group stays";
}

TEST_F(GroupAndZoneCopies, AZoneListReadsIntoTheCurrentGroupAndRefusesWhatItCannotPlace)
{
    BProgram& p = makeProgram(0, 2);
    addZoneWithSample(p, "/s/a.wav");
    addZoneWithSample(p, "/s/b.wav");
    auto wc = writeContext();
    Buffer out;
    // The program has zones 0 and 1, so index 7 names no zone and is left out without an error;
    // the two others come back as zones 2 and 3.
    BZoneArraySer zones(0, { 1, 0, 7 });
    SER::writeObjectChunk(out, zones, *wc);

    auto rc = readContext(*wc);
    rc->currentGroup = 1;
    Reader in(out.bytes());
    BZoneArraySer list(0, {});
    SER::readObjectChunk(in, list, *rc);
    EXPECT_EQ(list.addedZones(), (std::vector<int32_t> { 2, 3 }));
    EXPECT_EQ(p.zone(3)->groupIndex, 1);

    struct Refused {
        const char* what;
        int32_t address, group;
    };
    // Address 128 has no instrument, and groups 2 and -1 lie on either side of the two that exist.
    // The bytes are good in all three cases, so the refusal comes from the context.
    for (const Refused& r : { Refused { "no instrument", 128, 0 }, Refused { "no such group", 0, 2 },
             Refused { "negative group", 0, -1 } }) {
        auto bad = readContext(*wc, r.address);
        bad->currentGroup = r.group;
        Reader again(out.bytes());
        const int32_t before = p.zoneCount();
        EXPECT_EQ(serErrorCode([&] { SER::readObjectChunk(again, list, *bad); }), 3) << r.what;
        EXPECT_EQ(p.zoneCount(), before) << r.what;
    }

    // A count beyond what the instrument can hold is refused before any
    // zone is added.
    Buffer huge;
    // A hand-made header: flag 0, version 16 and the zone count. The count equals kMaxZones, but
    // the program already holds 4 zones, so the sum is too large. No zone data follows, so the
    // check has to come before the first zone is read.
    huge.writeInt8(0);
    huge.writeUInt16(16);
    huge.writeUInt32(uint32_t(BProgram::kMaxZones));
    Reader hugeIn(huge.bytes());
    const int32_t before = p.zoneCount();
    EXPECT_EQ(serErrorCode([&] { SER::readObject(hugeIn, list, *rc); }), 3);
    EXPECT_EQ(p.zoneCount(), before);
}

} // namespace
