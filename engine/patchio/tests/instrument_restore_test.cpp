#include "engine/patchio/instrument_restore.h"

#include "engine/patchio/tests/container_test_support.h"

#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/serializable.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using containertest::PatchRecipe;
using containertest::pathOf;
using containertest::writePatchFile;

class InstrumentRestoreTest : public containertest::ContainerTreeTest {
protected:
    void TearDown() override
    {
        SER::setInstrumentLoadHooks({});
        containertest::ContainerTreeTest::TearDown();
    }

    // The chunk stream of an instrument as a snapshot holds it: the
    // program's chunk, then the file table chunk. With futureVersion, the
    // program record claims a version from the future, so the read fails
    // after the new instrument was made.
    std::string instrumentStream(BProgram& program, bool futureVersion = false)
    {
        auto wc = writeContext();
        sertest::Buffer out;
        SER::writeObjectChunk(out, program, *wc);
        SER::writeFileTableChunk(*wc, out);
        std::string bytes = out.bytes();
        if (futureVersion) {
            // Chunk id and size (6 bytes), the record's flag, its u16 version.
            bytes[7] = '\xFF';
            bytes[8] = '\x7F';
        }
        return bytes;
    }
};

TEST_F(InstrumentRestoreTest, ARestoreReplacesTheInstrumentWithTheStoredOne)
{
    zt::TempDir dir;
    const int32_t address = 3 * 128 + 5;
    BProgram& stored = makeProgram(address, 2);
    stored.name = "Stored";
    addZoneWithSample(stored, "/samples/a.wav", 1);
    PatchRecipe recipe;
    recipe.stream = instrumentStream(stored);
    recipe.name = "Stored sound";
    ASSERT_TRUE(writePatchFile(dir / "undo.zqi", recipe));

    // The instrument changes after the snapshot.
    stored.name = "Edited";
    ASSERT_EQ(stored.addGroup(-1, nullptr, true), 2);
    BProgram* before = engine->rack().program(address);

    std::vector<std::string> calls;
    SER::setInstrumentLoadHooks({
        [&](BEngine&, bool loading) { calls.push_back(loading ? "loading" : "loaded"); },
        [&](BEngine&, int32_t slot) { calls.push_back("mixer " + std::to_string(slot)); },
        [&](BEngine&, int32_t at) { calls.push_back("complete " + std::to_string(at)); },
    });
    ASSERT_EQ(SER::readInstrumentFromContainer(*engine, address, pathOf(dir / "undo.zqi")), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"loading", "mixer 3", "complete 389", "loaded"}));

    BProgram* restored = engine->rack().program(address);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored, before);
    EXPECT_STREQ(restored->name.text(), "Stored");
    EXPECT_EQ(restored->groupCount(), 2);
    EXPECT_EQ(restored->zoneCount(), 1);
    EXPECT_EQ(restored->address, address);
    EXPECT_EQ(restored->soundInfo.name, "Stored sound");
    ASSERT_TRUE(restored->containerItem.isSet());
    EXPECT_EQ(restored->containerItem.item()->record.name, "Stored sound");
    EXPECT_FALSE(restored->containerIdentifier.isNil());
    const BProgramContainer& slot = *engine->rack().slot(3);
    EXPECT_EQ(std::count(slot.programList.begin(), slot.programList.end(), int16_t(5)), 1);
}

TEST_F(InstrumentRestoreTest, AFailedRestoreLeavesTheInstrumentAsItWas)
{
    zt::TempDir dir;
    const int32_t address = 7;
    BProgram& current = makeProgram(address, 1);
    current.name = "Current";
    addZoneWithSample(current, "/samples/b.wav");
    makeProgram(9, 1); // a neighbour in the same slot keeps its place in the list

    // A program record the read refuses, under a good sound header and
    // CRC: the read throws after the new instrument was made.
    BProgram& other = makeProgram(128, 3);
    addZoneWithSample(other, "/samples/c.wav", 2);
    const std::string stream = instrumentStream(other);
    PatchRecipe refused;
    refused.stream = instrumentStream(other, true);
    ASSERT_TRUE(writePatchFile(dir / "refused.zqi", refused));
    PatchRecipe damaged;
    damaged.stream = stream;
    damaged.header = containertest::sealedHeader("other bytes");
    ASSERT_TRUE(writePatchFile(dir / "crc.zqi", damaged));

    const std::vector<int16_t> list = engine->rack().slot(0)->programList;
    for (const char* leaf : {"refused.zqi", "crc.zqi", "missing.zqi"}) {
        EXPECT_EQ(SER::readInstrumentFromContainer(*engine, address, pathOf(dir / leaf)), -1) << leaf;
        EXPECT_EQ(engine->rack().program(address), &current) << leaf;
        EXPECT_STREQ(current.name.text(), "Current") << leaf;
        EXPECT_EQ(current.zoneCount(), 1) << leaf;
        EXPECT_EQ(engine->rack().slot(0)->programList, list) << leaf;
    }

    // An empty place stays empty after a failed restore.
    EXPECT_EQ(SER::readInstrumentFromContainer(*engine, 20, pathOf(dir / "refused.zqi")), -1);
    EXPECT_EQ(engine->rack().program(20), nullptr);
    EXPECT_EQ(engine->rack().slot(0)->programList, list);
    EXPECT_EQ(SER::readInstrumentFromContainer(*engine, -1, pathOf(dir / "refused.zqi")), -1);
}

// The context numbers from the header: library id 156 as stored
// (decimal 1234) is read as 0x1234 unless a flag says otherwise.
TEST_F(InstrumentRestoreTest, TheHeaderGivesTheContextsLibraryNumbers)
{
    const struct {
        uint32_t flags;
        int32_t fileVersion;
        int32_t libraryId;
    } cases[] = {
        {0, 0x1234, 0},
        {kPatchFlagLibraryIdHex, 1234, 0},
        {kPatchFlagUserLibrarySubId, 0, 1234},
        {kPatchFlagUserLibrarySubId | kPatchFlagLibraryIdHex, 0, 1234},
    };
    for (const auto& c : cases) {
        BPatchHeader header;
        header.init();
        header.setU16(PatchHeaderField::kLibraryId, 1234);
        header.setU32(PatchHeaderField::kFlags, c.flags);
        header.setU32(PatchHeaderField::kWriterVersion, 0x05060708);
        const SER::PatchContextNumbers numbers = SER::patchContextNumbers(header);
        EXPECT_EQ(numbers.fileVersion, c.fileVersion) << c.flags;
        EXPECT_EQ(numbers.libraryId, c.libraryId) << c.flags;
        const auto context = SER::makePatchReadContext(engine.get(), pathOf("/patches/a.zqi"), header);
        EXPECT_EQ(context->fileVersion, c.fileVersion) << c.flags;
        EXPECT_EQ(context->libraryId, c.libraryId) << c.flags;
        EXPECT_EQ(context->fileProgramVersion, 0x05060708);
    }
}

} // namespace

namespace {

// A restored instrument renders with its slot's output channels, as a
// loaded one does: an undo that left it without channels would leave it
// silent and its editor without outputs.
TEST_F(InstrumentRestoreTest, TheRestoredInstrumentTakesItsSlotsOutputChannels)
{
    zt::TempDir dir;
    const int32_t address = 2 * 128;
    BProgram& stored = makeProgram(address, 1);
    engine->rack().outputs.strips[0].numChannels = 6;
    engine->rack().slot(2)->setOutputStrip(0, true);
    ASSERT_EQ(stored.channelCount, 6);
    PatchRecipe recipe;
    recipe.stream = instrumentStream(stored);
    ASSERT_TRUE(writePatchFile(dir / "undo.zqi", recipe));
    ASSERT_EQ(SER::readInstrumentFromContainer(*engine, address, pathOf(dir / "undo.zqi")), 0);
    const BProgram* restored = engine->rack().program(address);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->channelCount, 6);
}

} // namespace
