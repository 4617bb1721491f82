// Whole records of the program tree: instruments of every stored layout,
// multis placed into a rack in use, and the chunk structure of a written
// multi, checked with Python's struct module.

#include "engine/patchio/records/tree_chunks.h"

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/serializable.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "testsupport/python_oracle.h"

#include "engine/patchio/tests/patchio_test_support.h"

#include <cstring>

namespace {

using patchiotest::TreeTest;
using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

// Python: the instrument record of version 171 (with empty morph and
// automation lists, and basics whose texts after the name are empty)
// rewritten in the layout of the version in the input's first byte.
constexpr const char* kProgramLayouts = R"(
    import struct
    ver, r = b[0], b[1:]
    at, secs = 3, []
    for _ in range(3):
        n, = struct.unpack_from('<I', r, at)
        secs.append(r[at + 4:at + 4 + n])
        at += 4 + n
    d, ba, ch = secs
    assert len(d) == 99, len(d)
    old_automation, wallpaper = struct.pack('<II', 0, 0), struct.pack('<i', -1)
    def without(c, ids):
        out, i = b'', 0
        while i < len(c):
            cid, n = struct.unpack_from('<HI', c, i)
            if cid not in ids:
                out += c[i:i + 6 + n]
            i += 6 + n
        return out
    def records(c, wanted):
        out, i = [], 0
        while i < len(c):
            cid, n = struct.unpack_from('<HI', c, i)
            if cid == wanted:
                out.append(c[i + 6:i + 6 + n])
            i += 6 + n
        return out
    if ver in (128, 130, 144):
        # Fields 1-33, the program file location, the five scripts as bare
        # records, the old automation list, fields 34 and 35, the editor
        # block (not in 128), the wallpaper; basics stop after field 23.
        scripts = records(ch, 6)
        assert len(scripts) == 5, len(scripts)
        block = b'' if ver == 128 else d[73:85]
        d = d[:61] + ba[72:76] + b''.join(scripts) + old_automation + d[61:69] + block + wallpaper
        ba = ba[:72]
        ch = without(ch, (6, 69, 78) if ver == 128 else (6, 78))
    elif ver == 145:
        d, ba, ch = d[:69] + old_automation + wallpaper, ba[:76], without(ch, (69, 78))
    elif ver == 164:
        d = d[:69] + old_automation + d[73:85] + d[93:97]
        ba = ba[:76] + ba[-4:]
    elif ver == 170:
        d = d + struct.pack('<ii', 11, 22)
    sec = lambda s: struct.pack('<I', len(s)) + s
    return struct.pack('<BH', 1, ver) + sec(d) + sec(ba) + sec(ch))";

class TreeRecordsTest : public TreeTest {
protected:
    // An instrument named "P" with two groups, three zones (one without a
    // sample), a script, a renamed bus, editor values and one exclusion
    // group that differs from the default.
    BProgram& makeInstrument(int32_t address)
    {
        BProgram& p = makeProgram(address, 2);
        // The name's length and the empty texts below matter to the Python layouts, which cut the
        // basics at fixed byte offsets such as 72 and 76. A longer name or a filled text would
        // shift the fields behind it and the rewritten records would be wrong.
        p.name = "P";
        p.instrumentAuthor = "";
        p.instrumentCredits = "";
        p.instrumentURL = "";
        p.scriptSlots[2].sourceText = "on init end on";
        p.buses[4].name = "Strings bus";
        // These values differ from those of a new program, whose valueE and selected bus are 0 and
        // whose exclusion groups allow 1 voice. A reader that skips a field therefore gives a
        // visibly different result.
        p.storedEditor.valueE = 5;
        p.resourceManager->setMaxVoices(0, 7);
        p.storedEditor.selectedBus = 3;
        p.voiceLimits[5].maxNumVoices = 4;
        addZoneWithSample(p, "/s/a.wav", 0);
        // A zone without a sample does not survive the round trip, so tests that read this
        // instrument back expect two zones, not three.
        p.addZone(1, nullptr);
        addZoneWithSample(p, "/s/b.wav", 1);
        return p;
    }
};

TEST_F(TreeRecordsTest, InstrumentsOfEveryLayoutRead)
{
    BProgram& p = makeInstrument(0);
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, p, *wc);
    const std::string v171 = out.bytes();
    std::vector<std::string> inputs;
    // This order fixes the indices used in the cases: layouts[0] is 145, layouts[1] is 155, and so
    // on to layouts[6] for 144. The byte put in front tells the Python code which layout to build;
    // it is removed there and is not part of the record.
    for (int v : {145, 155, 164, 170, 128, 130, 144})
        inputs.push_back(std::string(1, char(v)) + v171);
    const auto layouts = zt::pythonMap(kProgramLayouts, inputs);
    ASSERT_EQ(layouts.size(), 7u);

    struct Case {
        const std::string& bytes;
        int32_t code; // -1: reads
    };
    // Version 155 has no branch in the Python code, so layouts[1] is the 171 record with just its
    // version number changed. It has to be refused with code 4, while the other layouts read
    // without an error.
    const Case cases[] = {{v171, -1},       {layouts[0], -1}, {layouts[1], 4},  {layouts[2], -1},
                          {layouts[3], -1}, {layouts[4], -1}, {layouts[5], -1}, {layouts[6], -1}};
    // A slot spans 128 addresses, so the eight cases read into addresses 128, 256 and on to 1,024.
    // Each gets a slot of its own and the source instrument in slot 0 is left alone.
    int32_t address = 128;
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty());
        // The version follows the flag byte, low byte first: 171 is stored as 0xAB, 0x00. The
        // casts to uint8_t keep bytes from 0x80 up from turning negative where char is signed.
        const uint16_t version = uint16_t(uint8_t(c.bytes[1]) | (uint8_t(c.bytes[2]) << 8));
        auto rc = readContext(*wc, address);
        BProgram& back = *rc->beginInstrument(address);
        // The written instrument holds 7 here. Presetting 99 tells a reader that left the value
        // alone from one that read it, which the check on maxVoices below depends on.
        back.resourceManager->setMaxVoices(0, 99);
        Reader in(c.bytes);
        const int32_t code = serErrorCode([&] { SER::readObject(in, back, *rc); });
        EXPECT_EQ(code, c.code) << version;
        address += 128;
        // A refused record makes no promise about the fields of the program it was read into, so
        // they are checked for accepted versions only.
        if (code >= 0)
            continue;
        // The reader must end exactly on the last byte, so fields that only some layouts hold,
        // such as the old automation list, have to be passed over in full.
        EXPECT_EQ(size_t(in.position()), c.bytes.size()) << version;
        EXPECT_STREQ(back.name.text(), "P") << version;
        EXPECT_STREQ(back.scriptSlots[2].sourceText.text(), "on init end on") << version;
        EXPECT_EQ(back.zoneCount(), 2) << version;
        EXPECT_EQ(back.voiceLimits[5].maxNumVoices, 4) << version;
        // Entry 6 was never changed, so its default of 1 has to come back beside the stored 4 of
        // entry 5.
        EXPECT_EQ(back.voiceLimits[6].maxNumVoices, 1) << version;
        // Buses are stored in 130, 144 and from 146 on; so is the editor
        // block with the selected bus. Scripts are inline before 145.
        const bool withBuses = version != 128 && version != 145;
        EXPECT_STREQ(back.buses[4].name.text(), withBuses ? "Strings bus" : "Bus 5") << version;
        EXPECT_EQ(back.storedEditor.selectedBus, withBuses ? 3 : 0) << version;
        EXPECT_EQ(back.storedEditor.valueE, version >= 164 ? 5 : 0) << version;
        // 164 stores field 45 but not the time-stretch pool's values, which
        // stay.
        EXPECT_EQ(back.resourceManager->maxVoices(0), version >= 165 ? 7 : 99) << version;
        // The Python code appends the values 11 and 22 to the details for version 170 alone. The
        // second of them lands at index 1; every other layout leaves 0 there.
        EXPECT_EQ(back.storedEditor.extraValues[1], version == 170 ? 22 : 0) << version;
    }
}

TEST_F(TreeRecordsTest, DefaultExclusionGroupsAreNotStored)
{
    BProgram& p = makeInstrument(0);
    // Entry 128 is the last one the 128-bit mask can name, because bit g stands for entry g + 1.
    // It differs from a default entry by its name alone, which must be enough for it to be stored.
    p.voiceLimits[128].name = "hats";
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, p, *wc);
    // Python: the chunk-50 mask bits and the bytes left for their records.
    const auto walked = zt::pythonMap(R"(
    import struct
    at = 3
    for _ in range(2):
        n, = struct.unpack_from('<I', b, at)
        at += 4 + n
    n, = struct.unpack_from('<I', b, at)
    ch, i = b[at + 4:at + 4 + n], 0
    while True:
        cid, n = struct.unpack_from('<HI', ch, i)
        if cid == 50:
            body = ch[i + 6:i + 6 + n]
            break
        i += 6 + n
    def limit_size(at):
        k, = struct.unpack_from('<I', body, at + 3)
        return 3 + 4 + 2 * k + 2 + 1 + 12
    at = limit_size(0)
    mask = int.from_bytes(body[at:at + 16], 'little')
    at += 16
    bits = [g for g in range(128) if mask >> g & 1]
    for g in bits:
        at += limit_size(at)
    assert at == len(body)
    return ','.join(map(str, bits)).encode())",
                                      {out.bytes()});
    ASSERT_EQ(walked.size(), 1u);
    // Entry 0 is stored ahead of the mask and has no bit. Entry 5, set in makeInstrument, gives
    // bit 4 and entry 128 gives bit 127. The Python code also asserts that one record for each set
    // bit fills the chunk to its end, so a record without a bit would fail there.
    EXPECT_EQ(walked[0], "4,127");
}

TEST_F(TreeRecordsTest, AMultiLandsInTheFreeSlotsOfARackInUse)
{
    BBank& rack = engine->rack();
    makeInstrument(0);
    // An address is the slot times 128 plus the place within the slot, so this is place 3 of slot
    // 1. The place has to stay 3 when the slot changes.
    makeInstrument(128 + 3);
    rack.name = "Two slots";
    rack.midiChannel[1] = 9;
    // The reversed order is a valid permutation, so the repair of bad orders would not alter it.
    // If the read applied it by mistake, both ends of the page would show it.
    for (int32_t i = 0; i < 16; ++i)
        rack.reorderIdx[i] = 15 - i;
    auto wc = writeContext();
    Buffer out;
    SER::writeObjectChunk(out, rack, *wc);

    // The rack is emptied and given the plain order, and then slot 0 is taken by another program.
    // The stored slots 0 and 1 can then not both return to their old places.
    rack.reset();
    for (int32_t i = 0; i < 16; ++i)
        rack.reorderIdx[i] = i;
    makeProgram(0);
    // No address is given with -1, so the stored slots go into free ones in order: 0 into 1, and 1
    // into 2.
    auto rc = readContext(*wc, -1);
    Reader in(out.bytes());
    SER::readObjectChunk(in, rack, *rc);
    EXPECT_EQ(size_t(in.position()), out.bytes().size());
    ASSERT_NE(rack.program(128), nullptr);
    ASSERT_NE(rack.program(2 * 128 + 3), nullptr);
    EXPECT_EQ(rack.program(2 * 128 + 3)->zoneCount(), 2);
    // Values kept per slot must move with their slot: the channel 9 written for slot 1 arrives at
    // slot 2. slotMap is indexed by the stored slot and gives the new one.
    EXPECT_EQ(rack.midiChannel[2], 9);
    EXPECT_EQ(rc->slotMap[0], 1);
    EXPECT_EQ(rc->slotMap[1], 2);
    EXPECT_STREQ(rack.name.text(), "Two slots");
    // The slots moved, so the stored order does not apply.
    EXPECT_EQ(rack.reorderIdx[0], 0);
    EXPECT_EQ(rack.reorderIdx[15], 15);
}

TEST_F(TreeRecordsTest, AnOlderMultiReadsItsOutputsBeforeItsContainers)
{
    BBank& rack = engine->rack();
    // Strip 2 alone has six channels, so an output that is looked up by its width can match no
    // other strip.
    for (int32_t k = 0; k < 4; ++k)
        rack.outputs.strips[k].numChannels = int16_t(k == 2 ? 6 : 2);
    makeInstrument(0);
    rack.slot(0)->outputStrip = 2; // the one six-channel strip
    auto wc = writeContext();
    Buffer out;
    SER::writeObjectChunk(out, rack, *wc);
    // Python: the same multi as version 112 stores it, with the slot mixer,
    // save settings and scripts inside the details and the outputs after
    // the containers.
    const auto v112 = zt::pythonMap(R"(
    import struct
    r = b[6:]
    at, secs = 3, []
    for _ in range(3):
        n, = struct.unpack_from('<I', r, at)
        secs.append(r[at + 4:at + 4 + n])
        at += 4 + n
    d, ba, ch = secs
    chunks, i = {}, 0
    scripts = b''
    while i < len(ch):
        cid, n = struct.unpack_from('<HI', ch, i)
        if cid == 6:
            scripts += ch[i + 6:i + 6 + n]
        chunks[cid] = ch[i:i + 6 + n]
        i += 6 + n
    mixer = struct.pack('<I', 64) + bytes(128) + bytes(64) + bytes(64)
    mixer += (struct.pack('<I', 4) + bytes(16)) * 64
    mixer += (struct.pack('<I', 16) + struct.pack('<16i', *range(16))) * 4
    save = struct.pack('<iibb', -1, 0, 1, 0)
    d = d + mixer + save + scripts
    ch = chunks[55] + chunks[62]
    sec = lambda s: struct.pack('<I', len(s)) + s
    rec = struct.pack('<BH', 1, 112) + sec(d) + sec(ba) + sec(ch)
    return struct.pack('<HI', 3, len(rec)) + rec)",
                                   {out.bytes()});
    ASSERT_EQ(v112.size(), 1u);
    ASSERT_FALSE(v112[0].empty());

    rack.reset();
    // This takes away the strip that the slot's output refers to. Version 112 stores the outputs
    // behind the containers, so a reader that kept to the stored order would look for a
    // six-channel strip while there is none.
    rack.outputs.resetPartitions(); // no six-channel strip before the read
    auto rc = readContext(*wc, -1);
    Reader in(v112[0]);
    SER::readObjectChunk(in, rack, *rc);
    EXPECT_EQ(size_t(in.position()), v112[0].size());
    EXPECT_EQ(rack.outputs.strips[2].numChannels, 6);
    EXPECT_EQ(rack.slot(0)->outputStrip, 2);
    ASSERT_NE(rack.program(0), nullptr);
    // Only the multi around it was rewritten, and the container chunk was copied as it stood. The
    // script text shows that an instrument in the newer layout still reads inside the older multi.
    EXPECT_STREQ(rack.program(0)->scriptSlots[2].sourceText.text(), "on init end on");
}

TEST_F(TreeRecordsTest, GroupOutputsFollowTheirStripByReference)
{
    BBank& rack = engine->rack();
    // Sets the channel counts of the first three strips on the live rack. Writing and reading both
    // take the widths from there, so this has to run before each of them.
    auto widths = [&](int16_t a, int16_t b, int16_t c) {
        rack.outputs.strips[0].numChannels = a;
        rack.outputs.strips[1].numChannels = b;
        rack.outputs.strips[2].numChannels = c;
    };
    BProgram& p = makeProgram(0, 1);
    BGroup& g = *p.group(0);
    struct Case {
        int32_t target, readBack;
    };
    // Written with strips (stereo, mono, stereo), read with (stereo, stereo,
    // mono): the second stereo strip moved from 2 to 1; a bus keeps its index.
    const Case cases[] = {{2, 1}, {0, 0}, {1030, 1030}, {-1, -1}};
    for (const Case& c : cases) {
        // Writing must see one set of widths and reading another. If both saw the same set, a
        // plain index would come back right as well and the reference would go untested.
        widths(2, 1, 2);
        g.outputTarget = c.target;
        auto wc = writeContext();
        Buffer out;
        SER::writeObject(out, g, *wc);
        widths(2, 2, 1);
        BProgram& back = makeProgram(128, 1);
        auto rc = readContext(*wc, 128);
        Reader in(out.bytes());
        SER::readObject(in, *back.group(0), *rc);
        EXPECT_EQ(back.group(0)->outputTarget, c.readBack) << c.target;
    }
}

TEST_F(TreeRecordsTest, BadGroupOutputsAndMissingWidthsOnRead)
{
    BProgram& p = makeProgram(0, 1);
    BGroup& g = *p.group(0);
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, g, *wc);
    std::string bytes = out.bytes();
    // The output index and the reference are the details' last 8 bytes
    // before the dynamics flag, values and byte; find them from the end of
    // the details section.
    const uint32_t details = uint32_t(uint8_t(bytes[3])) | uint32_t(uint8_t(bytes[4])) << 8
        | uint32_t(uint8_t(bytes[5])) << 16 | uint32_t(uint8_t(bytes[6])) << 24;
    // The record starts with a flag byte, two version bytes and four size bytes, so the details
    // begin at offset 7. Counting back 4 + 1 + 8 + 1 + 2 + 4 bytes puts the index 20 bytes before
    // their end, and the reference takes the last 4.
    const size_t end = 7 + details;
    const size_t index = end - 4 - 1 - 8 - 1 - 2 - 4;
    // Overwrites four bytes in place, so the section sizes stay right. The value is copied in the
    // byte order of the host, which fits the record on a little-endian machine.
    auto put = [&](size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); };

    struct Case {
        int32_t index, reference, code, target;
    };
    // Buses start at 1024, so the 16 of them end at 1039; 1040 is refused and 1031 is the eighth
    // bus. A bad index ends the read with code 3, but a reference to a missing width, 8 in the
    // upper 16 bits, only sends the group to output 0.
    const Case cases[] = {
        {500, -1, 3, 0},          // neither an output nor a bus
        {1040, -1, 3, 0},         // beyond the 16 buses
        {3, 8 << 16, -1, 0},      // no eight-channel strip: output 0
        {1031, -1, -1, 1031},     // a bus
    };
    for (const Case& c : cases) {
        // The cases share one buffer, so the index and the reference are both written again each
        // time and nothing of the case before remains.
        put(index, c.index);
        put(end - 4, c.reference);
        BProgram& back = makeProgram(128, 1);
        auto rc = readContext(*wc, 128);
        Reader in(bytes);
        EXPECT_EQ(serErrorCode([&] { SER::readObject(in, *back.group(0), *rc); }), c.code) << c.index;
        if (c.code < 0) {
            EXPECT_EQ(back.group(0)->outputTarget, c.target) << c.index;
        }
    }
}

// Python: walks a written multi chunk by chunk, checking that every id is
// a known one and that every size ends inside its parent; answers the ids
// met, in order of first appearance.
constexpr const char* kMultiWalker = R"(
    import struct
    structured = {3, 41, 69}
    objects = {1, 2, 5, 6, 14, 15, 43, 58, 59, 60, 62, 71, 74, 78}
    seen = []
    def note(cid):
        if cid not in seen:
            seen.append(cid)
    def sections(r, at, end):
        flag, ver = struct.unpack_from('<BH', r, at)
        assert flag == 1, (flag, at)
        at += 3
        out = []
        for _ in range(3):
            n, = struct.unpack_from('<I', r, at)
            assert at + 4 + n <= end, ('section', at)
            out.append((at + 4, at + 4 + n))
            at += 4 + n
        return out, at
    def walk_chunks(r, at, end):
        while at < end:
            cid, n = struct.unpack_from('<HI', r, at)
            body, stop = at + 6, at + 6 + n
            assert stop <= end, ('chunk', cid, at)
            note(cid)
            if cid in structured:
                secs, after = sections(r, body, stop)
                assert after == stop
                walk_chunks(r, secs[2][0], secs[2][1])
            elif cid == 55:
                walk_chunks(r, body + 8, stop)
            elif cid == 54:
                count, = struct.unpack_from('<H', r, body)
                p = body + 2
                for _ in range(count):
                    p += 2
                    note(40)
                    secs, p = sections(r, p, stop)
                    walk_chunks(r, secs[2][0], secs[2][1])
                assert p == stop
            elif cid == 51:
                count, = struct.unpack_from('<i', r, body)
                p = body + 4
                for _ in range(count):
                    note(4)
                    secs, p = sections(r, p, stop)
                    walk_chunks(r, secs[2][0], secs[2][1])
                assert p == stop
            elif cid == 52:
                count, = struct.unpack_from('<i', r, body)
                p = body + 4
                for _ in range(count):
                    p += 4
                    note(44)
                    secs, p = sections(r, p, stop)
                    walk_chunks(r, secs[2][0], secs[2][1])
                assert p == stop
            else:
                assert cid in objects or cid in (50, 53, 56, 57, 72, 73), cid
            at = stop
        assert at == end
    walk_chunks(b, 0, len(b))
    return ','.join(map(str, seen)).encode())";

TEST_F(TreeRecordsTest, AWrittenMultiIsWellFormedChunkByChunk)
{
    BBank& rack = engine->rack();
    makeInstrument(0);
    // The second instrument lies in slot 5 at place 1, with empty slots between, so the walk
    // covers a rack that is not filled from the front.
    makeInstrument(5 * 128 + 1);
    // Dynamics on one group and a start criterion on the other make their contents differ, so the
    // size checks also cover records that are not plain ones.
    engine->rack().program(0)->group(1)->hasDynamics = true;
    engine->rack().program(0)->group(0)->startCriteria[1].mode = BParStartCriteria::kOnKey;
    auto wc = writeContext();
    Buffer out;
    SER::writeObjectChunk(out, rack, *wc);
    const auto seen = zt::pythonMap(kMultiWalker, {out.bytes()});
    ASSERT_EQ(seen.size(), 1u);
    // The ids stand in order of first appearance, so moving a chunk changes the string, while
    // repeating one does not. The walker adds 40, 4 and 44 by itself for the records listed inside
    // 54, 51 and 52, which is why they come after those ids.
    EXPECT_EQ(seen[0], "3,71,6,62,55,41,43,54,40,58,69,78,50,51,4,59,60,56,74,52,44,57,53,72,73");
}

} // namespace
