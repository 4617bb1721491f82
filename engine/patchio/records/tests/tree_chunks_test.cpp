/*
 * Checks the chunks that hold a program's zones and groups, the programs of a slot, and the rack's
 * containers, mixer and slot order. Most tests write from a filled rack to a Buffer and read the
 * bytes into another program or an emptied rack; damaged input is built by python instead. The
 * read context carries results from one step to the next: the current group and address, and
 * slotMap, which tells where each stored container went. Containers therefore have to be read
 * before the mixer and the order, which both depend on that map.
 */
#include "engine/patchio/records/tree_chunks.h"

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/serializable.h"
#include "testsupport/python_oracle.h"

#include "engine/patchio/tests/patchio_test_support.h"

namespace {

using patchiotest::TreeTest;
using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

class TreeChunksTest : public TreeTest {};

// Python: the zone chunk's count and the group index of every record, by
// walking the chunk with the record sizes (flag, version, three sections).
constexpr const char* kZoneWalk = R"(
    import struct
    cid, size = struct.unpack_from('<HI', b, 0)
    n, = struct.unpack_from('<i', b, 6)
    at, out = 10, [cid, n]
    for _ in range(n):
        g, = struct.unpack_from('<i', b, at)
        at += 4 + 3
        for _ in range(3):
            s, = struct.unpack_from('<I', b, at)
            at += 4 + s
        out.append(g)
    assert at == 6 + size == len(b)
    return ','.join(map(str, out)).encode())";

// The count stands in front of the zones, so it has to be worked out with the same rule that
// decides which zones are written. The python walk fails if count, sections and chunk size don't
// agree.
TEST_F(TreeChunksTest, ZonesWithoutASampleAreNotWrittenAndTheCountMatches)
{
    BProgram& p = makeProgram(0, 2);
    addZoneWithSample(p, "/s/a.wav", 0);
    p.addZone(1, nullptr);
    addZoneWithSample(p, "/s/b.wav", 1);
    BZone& flagged = addZoneWithSample(p, "/s/c.wav", 0);
    // The mark alone changes nothing: the first context writes this zone, and the second leaves it
    // out because skipFlaggedSamples is set.
    flagged.sample->flags |= BSampleEnums::kSavedMark;

    auto wc = writeContext();
    Buffer out;
    SER::writeZonesChunk(out, p, *wc);
    auto skipping = writeContext();
    skipping->skipFlaggedSamples = true;
    Buffer fewer;
    SER::writeZonesChunk(fewer, p, *skipping);
    const auto walked = zt::pythonMap(kZoneWalk, {out.bytes(), fewer.bytes()});
    ASSERT_EQ(walked.size(), 2u);
    // Chunk id 52, three zones and their groups 0, 1, 0 in program order. The empty zone 1 is
    // gone, and in the second result the marked zone is missing as well.
    EXPECT_EQ(walked[0], "52,3,0,1,0");
    EXPECT_EQ(walked[1], "52,2,0,1");

    // The target needs two groups because the stored zones refer to group 1, and a group index
    // without a group is refused.
    BProgram& back = makeProgram(128, 2);
    auto rc = readContext(*wc, 128);
    Reader in(out.bytes());
    SER::readZonesChunk(in, back, *rc);
    ASSERT_EQ(back.zoneCount(), 3);
    // Zone indices close up: b.wav was zone 2 in the source and is zone 1 here, since the empty
    // zone before it wasn't stored.
    EXPECT_EQ(back.zone(1)->groupIndex, 1);
    EXPECT_EQ(back.zone(1)->sample->path.toText(false, BPath::kNativeStyle), "/s/b.wav");
}

TEST_F(TreeChunksTest, DamagedZoneAndGroupListsAreRefused)
{
    BProgram& p = makeProgram(0, 1);
    // The first two chunks consist of a bad count and nothing else; the last two have a good count
    // of 1 and a bad group index. In the latter the index must be checked before a zone is added,
    // as the program has to stay empty.
    const std::vector<std::string> zones = zt::pythonBytes({
        "struct.pack('<HIi', 52, 4, -1)",
        "struct.pack('<HIi', 52, 4, 98305)",
        "struct.pack('<HIii', 52, 8, 1, 5)", // group 5 of a one-group program
        "struct.pack('<HIii', 52, 8, 1, -1)",
    });
    for (const std::string& bytes : zones) {
        auto rc = std::make_unique<SER::ReadContext>(engine.get(), BPath(), 0, 0, 0);
        rc->currentAddress = 0;
        Reader in(bytes);
        EXPECT_EQ(serErrorCode([&] { SER::readZonesChunk(in, p, *rc); }), 3);
        EXPECT_EQ(p.zoneCount(), 0);
    }
    // The count is refused before a group is appended, so the program keeps the one it had.
    const std::string groups = zt::pythonBytes("struct.pack('<HIi', 51, 4, 4097)");
    SER::ReadContext rc(engine.get(), BPath(), 0, 0, 0);
    Reader in(groups);
    EXPECT_EQ(serErrorCode([&] { SER::readGroupsChunk(in, p, rc); }), 3);
    EXPECT_EQ(p.groupCount(), 1);
}

// Stored groups go behind the existing ones: 1 + 2 = 3. currentGroup then holds index 2, the last
// group read, and not the number of groups.
TEST_F(TreeChunksTest, GroupsAreAppendedAndBecomeCurrent)
{
    BProgram& p = makeProgram(0, 2);
    auto wc = writeContext();
    Buffer out;
    SER::writeGroupsChunk(out, p, *wc);
    BProgram& back = makeProgram(1, 1);
    auto rc = readContext(*wc, 1);
    Reader in(out.bytes());
    SER::readGroupsChunk(in, back, *rc);
    EXPECT_EQ(back.groupCount(), 3);
    EXPECT_EQ(rc->currentGroup, 2);
    EXPECT_EQ(size_t(in.position()), out.bytes().size());
}

// A place is the position of a program within its slot, from 0 to 127. It is stored without the
// slot, so the programs can be read into another slot and still keep their places.
TEST_F(TreeChunksTest, ProgramPlacesKeepTheirNumbers)
{
    makeProgram(3);
    makeProgram(9);
    BProgramContainer& slot0 = *engine->rack().slot(0);

    auto wc = writeContext();
    Buffer all;
    SER::writeProgramPlaces(all, slot0, *wc);
    auto single = writeContext();
    // With singleAddress set the other program is left out, and the count drops to 1 along with
    // it.
    single->singleAddress = 9;
    Buffer one;
    SER::writeProgramPlaces(one, slot0, *single);
    // u16 count, then the first place.
    const auto heads = zt::pythonMap("    return bytes(b[6:10])", {all.bytes(), one.bytes()});
    ASSERT_EQ(heads.size(), 2u);
    // The explicit length is needed because the literal contains zero bytes, at the first of which
    // the string would otherwise end.
    EXPECT_EQ(heads[0], std::string("\x02\x00\x03\x00", 4));
    EXPECT_EQ(heads[1], std::string("\x01\x00\x09\x00", 4));

    auto rc = readContext(*wc, -1);
    // The target address is slot * 128 + place, so places 3 and 9 of slot 5 become 643 and 649.
    // The last one stays in currentAddress after the read.
    rc->currentSlot = 5;
    Reader in(all.bytes());
    SER::readProgramPlaces(in, *rc);
    EXPECT_NE(engine->rack().program(5 * 128 + 3), nullptr);
    EXPECT_NE(engine->rack().program(5 * 128 + 9), nullptr);
    EXPECT_EQ(rc->currentAddress, 5 * 128 + 9);

    std::string outside = all.bytes();
    // Byte 8 is the low byte of the first place, after 6 bytes of chunk header and 2 of count. 200
    // would reach into the next slot.
    outside[8] = char(200);
    Reader bad(outside);
    EXPECT_EQ(serErrorCode([&] { SER::readProgramPlaces(bad, *rc); }), 3);
}

// The rack is filled, written and reset, then gets a program in slot 0 so that the stored
// containers have to move.
TEST_F(TreeChunksTest, ContainersFillTheFreeRackSlotsAndTheMixerFollows)
{
    BBank& rack = engine->rack();
    makeProgram(0);
    makeProgram(128);
    rack.midiChannel[0] = 3;
    rack.solo[1] = true;
    rack.auxSends[1][2] = 0.75f;
    rack.reorderIdx[0] = 1;
    rack.reorderIdx[1] = 0;

    auto wc = writeContext();
    Buffer out;
    SER::writeContainerSlots(out, rack, *wc);
    SER::writeSlotMixer(out, rack, *wc);
    SER::writeSlotOrder(out, rack, *wc);

    rack.reset();
    // The order table is set back to 0, 1, 2 ... by hand, so that the swapped order stored above
    // would be visible if it were read.
    for (int32_t i = 0; i < 16; ++i)
        rack.reorderIdx[i] = i;
    makeProgram(0); // slot 0 in use
    auto rc = readContext(*wc, -1);
    Reader in(out.bytes());
    SER::readContainerSlots(in, rack, "multi", *rc);
    SER::readSlotMixer(in, rack, *rc);
    SER::readSlotOrder(in, rack, *rc);
    EXPECT_EQ(size_t(in.position()), out.bytes().size());
    // Stored slot 0 goes to 1 and stored slot 1 to 2, the first free ones; -1 marks a slot for
    // which nothing was stored. The mixer values move along: channel 3 from slot 0 to 1, solo and
    // aux send from slot 1 to 2.
    EXPECT_EQ(rc->slotMap[0], 1);
    EXPECT_EQ(rc->slotMap[1], 2);
    EXPECT_EQ(rc->slotMap[2], -1);
    EXPECT_EQ(rc->containersSkipped, 0);
    EXPECT_EQ(rack.midiChannel[1], 3);
    EXPECT_TRUE(rack.solo[2]);
    EXPECT_FLOAT_EQ(rack.auxSends[2][2], 0.75f);
    EXPECT_EQ(rack.reorderIdx[0], 0); // the slots moved: the order is not read
}

TEST_F(TreeChunksTest, ContainersBeyondTheFreeSlotsAreSkipped)
{
    // 64 stored containers, each the chunk of an empty rack slot.
    auto wc = writeContext();
    Buffer empty;
    SER::writeObjectChunk(empty, *engine->rack().slot(20), *wc);
    // The chunk starts with 8 bytes of 255, a mask with all 64 bits set, followed by 64 copies of
    // the same container. The size field covers both parts: 8 + 64 * len(b).
    const auto built = zt::pythonMap("    import struct\n    return struct.pack('<HI', 55, 8 + 64 * len(b)) + bytes([255] * 8) + b * 64",
                                     {empty.bytes()});
    ASSERT_EQ(built.size(), 1u);
    const std::string& bytes = built[0];
    ASSERT_FALSE(bytes.empty());
    // Occupying slot 7 leaves 63 free ones for 64 containers. Stored 0 to 6 keep their numbers, 7
    // to 62 move up by one, and 63 finds no place.
    makeProgram(7 * 128);
    auto rc = std::make_unique<SER::ReadContext>(engine.get(), BPath(), 0, 0, 0);
    Reader in(bytes);
    SER::readContainerSlots(in, engine->rack(), "multi", *rc);
    // The container without a slot is still read past, so the reader ends exactly behind the
    // chunk.
    EXPECT_EQ(size_t(in.position()), bytes.size());
    EXPECT_EQ(rc->containersSkipped, 1);
    EXPECT_EQ(rc->slotMap[6], 6);
    EXPECT_EQ(rc->slotMap[7], 8);
    EXPECT_EQ(rc->slotMap[62], 63);
    EXPECT_EQ(rc->slotMap[63], -1);

    // Into an empty rack the same slots keep their numbers and the order
    // table is read.
    engine->rack().reset();
    // Four blocks of a count 16 and sixteen values, 4 + 64 = 68 bytes each. Every block runs from
    // 15 down to 0, which gives entry 0 the value 15 and entry 63, the last of the fourth block,
    // the value 0.
    const std::string order = zt::pythonBytes(
        "struct.pack('<HI', 73, 4 * 68) + (struct.pack('<I', 16) + struct.pack('<16i', *reversed(range(16)))) * 4");
    // A new context is needed because the old one still holds the shifted slot map, and the order
    // is read only if the containers kept their numbers.
    auto fresh = std::make_unique<SER::ReadContext>(engine.get(), BPath(), 0, 0, 0);
    Reader again(bytes + order);
    SER::readContainerSlots(again, engine->rack(), "multi", *fresh);
    SER::readSlotOrder(again, engine->rack(), *fresh);
    EXPECT_EQ(fresh->containersSkipped, 0);
    EXPECT_EQ(engine->rack().reorderIdx[0], 15);
    EXPECT_EQ(engine->rack().reorderIdx[63], 0);
}

} // namespace
