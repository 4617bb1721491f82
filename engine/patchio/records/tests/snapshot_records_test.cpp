// Group snapshots, instrument snapshots, their metadata, save settings and
// the output strips' slot table.
#include "engine/patchio/records/output_configuration_records.h"
#include "engine/patchio/records/snapshot_records.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/serialisation/tests/ser_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

class SnapshotRecords : public enginetest::OneEngineTest {
protected:
    // Creates an instrument and fills it with groups numbered from 0; addGroup returning g also
    // shows that a new instrument starts without any. A function with a return value can't use
    // ASSERT, so the loop tests p itself and callers assert on the result.
    BProgram* programWithGroups(int32_t address, int32_t groups)
    {
        BProgram* p = engine->rack().createInstrument(address);
        EXPECT_NE(p, nullptr);
        for (int32_t g = 0; p && g < groups; ++g)
            EXPECT_EQ(p->addGroup(-1, nullptr, true), g);
        return p;
    }
};

// One record is written while the group is purged and then read in three forms: cut down to
// version 1, unchanged, and with its last byte set to 0. This works because the purge state is the
// final byte of version 2.
TEST_F(SnapshotRecords, AGroupSnapshotStoresTheTuneAsAnExponentAndKeepsThePurgeStateOfVersion1)
{
    BProgram* p = programWithGroups(0, 1);
    ASSERT_NE(p, nullptr);
    BGroup& g = *p->group(0);
    g.volume = 0.25f;
    g.pan = -0.5f;
    g.tune = 2.0f;
    g.reverse = true;
    g.rlsTrigCounter = 3;
    g.interpQuality = 2;
    g.flagA = true;
    g.sourceMode.type = BParSrcMode::kToneMachine;
    g.groupPurged = true;

    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    Buffer out;
    BGroupSnapshot record(&g);
    SER::writeObject(out, record, wc);
    const std::string v2 = out.bytes();
    // Header, then volume, pan and tune as stored.
    EXPECT_EQ(v2.substr(0, 15), zt::pythonBytes("struct.pack('<BHfff', 0, 2, 0.25, -0.5, 1.0)"));

    // The group gets other values so that the checks after the read can't pass on what was there
    // before. groupPurged is turned off as well, since the version 1 read has to leave it off
    // although the record was written with it on.
    g.volume = 0.5f;
    g.tune = 1.0f;
    g.reverse = false;
    g.interpQuality = 0;
    g.flagA = false;
    g.sourceMode.type = BParSrcMode::kSampler;
    g.groupPurged = false;
    g.purgeLifted = 0;

    // Version 1: the same record without the purge byte.
    std::string v1 = v2.substr(0, v2.size() - 1);
    // Byte 0 is the flag and bytes 1 and 2 the little-endian version, so changing byte 1 from 2 to
    // 1 is enough.
    v1[1] = 1;
    SER::ReadContext rc(engine.get(), BPath(), 0, 0, 0);
    rc.currentAddress = 0;
    {
        Reader in(v1);
        BGroupSnapshot back(&g);
        SER::readObject(in, back, rc);
        EXPECT_EQ(in.position(), int64_t(v1.size()));
    }
    EXPECT_EQ(g.volume, 0.25f);
    EXPECT_EQ(g.pan, -0.5f);
    EXPECT_EQ(g.tune, 2.0f) << "2 to the power of the stored 1.0";
    EXPECT_TRUE(g.reverse);
    EXPECT_EQ(g.rlsTrigCounter, 3);
    EXPECT_EQ(g.interpQuality, 2);
    EXPECT_TRUE(g.flagA);
    EXPECT_EQ(g.sourceMode.type, BParSrcMode::kToneMachine);
    EXPECT_FALSE(g.groupPurged) << "version 1 leaves the purge state";
    EXPECT_EQ(g.purgeLifted, 0);

    {
        Reader in(v2);
        BGroupSnapshot back(&g);
        SER::readObject(in, back, rc);
    }
    // Going from not purged to purged leaves purgeLifted at 0; the flag is raised on the way out
    // of the purged state, as the next read shows.
    EXPECT_TRUE(g.groupPurged);
    EXPECT_EQ(g.purgeLifted, 0);
    g.groupPurged = false;
    std::string unpurged = v2;
    // The group must be purged at the moment of this read, because purgeLifted depends on the
    // change from purged to not purged and not on the stored 0 alone.
    unpurged.back() = 0;
    g.groupPurged = true;
    {
        Reader in(unpurged);
        BGroupSnapshot back(&g);
        SER::readObject(in, back, rc);
    }
    EXPECT_FALSE(g.groupPurged);
    EXPECT_EQ(g.purgeLifted, 1) << "leaving the purged state sets the second purge flag";

    // A snapshot with no group behind it has nothing to take values from or give them to; both
    // directions report code 3 and don't touch the null pointer.
    BGroupSnapshot unbound(nullptr);
    Buffer refused;
    EXPECT_EQ(serErrorCode([&] { SER::writeObject(refused, unbound, wc); }), 3);
    Reader in(v2);
    EXPECT_EQ(serErrorCode([&] { SER::readObject(in, unbound, rc); }), 3);
    std::string badQuality = v2;
    // Offset 3 + 16 + 4 = 23 is past the header, the floats and the fields that follow them. The
    // quality 2 written there was accepted above, and 3 is the first value beyond it.
    badQuality[3 + 16 + 4] = 3;
    Reader bad(badQuality);
    BGroupSnapshot strict(&g);
    EXPECT_EQ(serErrorCode([&] { SER::readObject(bad, strict, rc); }), 3);
}

// The snapshot chunk holds a record for each group and the variables of script slots 0 to 4. It is
// read back into the same instrument first, then into instruments with fewer and more groups.
TEST_F(SnapshotRecords, AnInstrumentSnapshotRestoresGroupsEffectsAndScriptValues)
{
    BProgram* p = programWithGroups(0, 2);
    ASSERT_NE(p, nullptr);
    p->group(0)->volume = 0.125f;
    p->group(1)->pan = 0.75f;
    // Slots 0 and 4 are the two ends of the stored range and slot 5 lies just past it. Slot 4 gets
    // two variables so that their number and order are tested too.
    p->scriptSlots[0].storedVariables = { BString("a 1") };
    p->scriptSlots[4].storedVariables = { BString("b 2"), BString("c 3") };
    p->scriptSlots[5].storedVariables = { BString("not stored") };

    SER::WriteContext wc(engine.get(), BPath(), 0, 0, 0);
    Buffer out;
    SER::writeObjectChunk(out, p->snapshot, wc);
    const std::string bytes = out.bytes();

    p->group(0)->volume = 0.5f;
    p->group(1)->pan = 0.0f;
    // Clearing the slots shows that what slots 0 and 4 hold later came from the chunk, and that
    // slot 5, being outside it, stays empty.
    for (BParScript& s : p->scriptSlots)
        s.storedVariables.clear();

    SER::ReadContext rc(engine.get(), BPath(), 0, 0, 0);
    rc.currentAddress = 0;
    {
        Reader in(bytes);
        // readObjectChunk returns the id of the chunk it read; 79 is the one under which an
        // instrument snapshot is stored.
        EXPECT_EQ(SER::readObjectChunk(in, p->snapshot, rc), 79);
        EXPECT_EQ(in.position(), int64_t(bytes.size()));
    }
    EXPECT_EQ(p->group(0)->volume, 0.125f);
    EXPECT_EQ(p->group(1)->pan, 0.75f);
    ASSERT_EQ(p->scriptSlots[4].storedVariables.size(), 2u);
    EXPECT_STREQ(p->scriptSlots[4].storedVariables[1].text(), "c 3");
    EXPECT_STREQ(p->scriptSlots[0].storedVariables[0].text(), "a 1");
    EXPECT_TRUE(p->scriptSlots[5].storedVariables.empty());

    // An instrument with one group takes the first record and drops the
    // second; one with three keeps its third group as it is.
    for (int32_t groups : { 1, 3 }) {
        BProgram* other = programWithGroups(128, groups);
        ASSERT_NE(other, nullptr);
        other->group(groups - 1)->pan = -1.0f;
        Reader in(bytes);
        // The context is used again with another address, so the same bytes now apply to the
        // instrument at 128.
        rc.currentAddress = 128;
        SER::readObjectChunk(in, other->snapshot, rc);
        // With a single group the second record has no target, yet its bytes must still be
        // consumed; otherwise whatever follows would be read from the wrong place.
        EXPECT_EQ(in.position(), int64_t(bytes.size())) << groups;
        EXPECT_EQ(other->group(0)->volume, 0.125f) << groups;
        if (groups == 3) {
            EXPECT_EQ(other->group(2)->pan, -1.0f);
        }
    }
}

// Paths aren't written into the record itself but as references into table1 of the context, so a
// record can be read correctly only together with the table from its writing.
TEST_F(SnapshotRecords, MetadataAndSaveSettingsReferToFileTableOne)
{
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    BSnapshotMetaData meta;
    meta.instrumentPath = BPath("/lib/Instruments/Piano.zqi");
    meta.libraryName = "Zantrel";
    meta.instrumentName = "Piano";
    SaveSettings saved;
    saved.path = BPath("/songs/set.zqm");
    saved.origSubDir = BPath("/songs/samples");
    saved.origSaveMode = 2;
    saved.origAbsolutePaths = false;
    saved.hasBeenSaved = true;
    Buffer out;
    SER::writeObject(out, meta, wc);
    SER::writeObject(out, saved, wc);
    // One path from the metadata and two from the save settings make three entries. The library
    // and instrument names are plain texts and add none.
    ASSERT_EQ(wc.table1.size(), 3u);

    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    // The table is handed over by hand here. The reads below have to follow the order of the
    // writes, since both records lie one behind the other in one buffer.
    rc.table1 = wc.table1;
    Reader in(out.bytes());
    BSnapshotMetaData metaBack;
    SaveSettings savedBack;
    SER::readObject(in, metaBack, rc);
    SER::readObject(in, savedBack, rc);
    EXPECT_EQ(metaBack.instrumentPath, meta.instrumentPath);
    EXPECT_EQ(metaBack.libraryName, "Zantrel");
    EXPECT_EQ(metaBack.instrumentName, "Piano");
    EXPECT_EQ(savedBack.path, saved.path);
    EXPECT_EQ(savedBack.origSubDir, saved.origSubDir);
    EXPECT_EQ(savedBack.origSaveMode, 2);
    EXPECT_FALSE(savedBack.origAbsolutePaths);
    EXPECT_FALSE(savedBack.origCompressedSamples);
    EXPECT_TRUE(savedBack.hasBeenSaved);

    // Two of the three entries remain. The one removed was added last, by the save settings, so a
    // reference in the second record now points past the end of the table and gives code 3.
    rc.table1.pop_back();
    Reader shorter(out.bytes());
    EXPECT_EQ(serErrorCode([&] {
        SER::readObject(shorter, metaBack, rc);
        SER::readObject(shorter, savedBack, rc);
    }),
        3)
        << "a reference beyond the table";
}

// Strips without channels are marked by a 0 bit in the mask and take no further space; strip data
// follows for the marked ones alone.
TEST_F(SnapshotRecords, OutputStripsAreStoredBehindAMaskOfSixteenBytes)
{
    auto config = std::make_unique<BOutputConfiguration>();
    config->resetPartitions();
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    Buffer silent;
    config->write(silent, wc);
    // 4 bytes for the count 128, 128 * 4 for the channel map and 16 for the mask make 532. After
    // resetPartitions the map is 0 to 127 in order and the mask is zero, so no strip data comes
    // after it.
    EXPECT_EQ(silent.bytes().size(), 532u);
    const auto expected = zt::pythonBytes(std::vector<std::string> {
        "struct.pack('<I128i16x', 128, *range(128))", "bytes([0, 2]) + bytes(14)" });
    EXPECT_EQ(silent.bytes(), expected[0]);

    // Strip 9 falls in mask byte 9 / 8 = 1 at bit 9 % 8 = 1, which gives that byte the value 2 and
    // leaves the other fifteen at 0.
    config->strips[9].numChannels = 2;
    config->strips[9].setName("st. 9");
    config->strips[9].volume = 0.5f;
    Buffer out;
    SER::writeOutputPartitions(out, config->strips, wc);
    EXPECT_EQ(out.bytes().substr(0, 16), expected[1]);

    auto back = std::make_unique<BOutputConfiguration>();
    // The target starts from the default layout so that the read has something to overrule: a
    // reader that skipped the unmarked strips would leave old ones in place.
    back->applyDefaultLayout();
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    Reader in(out.bytes());
    SER::readOutputPartitions(in, back->strips, rc);
    EXPECT_EQ(in.position(), int64_t(out.bytes().size()));
    EXPECT_EQ(back->strips[0].numChannels, 0) << "a strip the mask leaves out is reset";
    EXPECT_EQ(back->strips[9].numChannels, 2);
    EXPECT_STREQ(back->strips[9].nameCopy.text(), "st. 9");
    EXPECT_EQ(back->strips[9].volume, 0.5f);
}

} // namespace
