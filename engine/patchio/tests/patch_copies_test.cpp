// Group and zone copy blocks: export, paste, failures, and the single-file
// instrument of the rack.
#include "engine/patchio/patch_copies.h"

#include "engine/files/file_mem.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/patch_services.h"
#include "engine/serialisation/chunk_ids.h"

#include "patchio_test_support.h"
#include "testsupport/test_support.h"

#include "varave/gp/message_box.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace patchiotest;

// Records what the copies tell the engine.
class ServicesDouble final : public SER::PatchServices {
public:
    // Stores a copy of the text, so the list does not depend on how long the engine keeps the
    // string.
    void reportError(BEngine&, const char* what) override { errors.emplace_back(what); }
    void instrumentChanged(BEngine&, int32_t address) override { changed.push_back(address); }

    std::vector<std::string> errors;
    std::vector<int32_t> changed;
};

// Adds recorded engine notices and message boxes to the tree fixture. Both hooks refer to members
// of this object, so TearDown clears them before the base class takes its turn.
class PatchCopies : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        SER::setPatchServices(&services);
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.emplace_back(text);
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        SER::setPatchServices(nullptr);
        TreeTest::TearDown();
    }

    // The chunk stream inside a block, unpacked by the block check.
    static std::string unpack(const std::vector<uint8_t>& block, BPatchHeader& header)
    {
        BFileMem file;
        // EXPECT is used here because an ASSERT returns without a value, which a function
        // returning a string cannot do.
        EXPECT_EQ(file.setBuffer(block.data(), uint32_t(block.size()), false), BFileBase::kOk);
        QV::GP::MemoryStream stream;
        EXPECT_EQ(SER::readPatchPayload(file, header, stream), SER::PatchDataStatus::kValid);
        const auto& memory = stream.memoryStorage();
        // The length comes from the unpacked size in the header that readPatchPayload filled in,
        // so the call above has to run first.
        return std::string(reinterpret_cast<const char*>(memory.data()), header.u32(PatchHeaderField::kUnpackedSize));
    }
    // A block of `kind` around a chunk stream.
    static std::vector<uint8_t> pack(const std::string& chunks, uint16_t kind)
    {
        BPatchHeader header;
        // The counterpart of unpack. The header is made anew around the given chunks, so a test
        // can alter the stream and still get a block that passes the outer check.
        header.initForCopy(kind);
        BFileMem file;
        EXPECT_EQ(file.setBuffer(nullptr, 0, true), BFileBase::kOk);
        EXPECT_TRUE(SER::writeCompressedPatchData(file, header, reinterpret_cast<const uint8_t*>(chunks.data()),
                                                  uint32_t(chunks.size())));
        return std::vector<uint8_t>(file.data(), file.data() + file.length());
    }

    ServicesDouble services;
    std::vector<std::string> messages;
};

// Copies the bytes because the offset need not be aligned for the type. There is no range check,
// so callers first make sure that the string is long enough.
uint16_t u16At(const std::string& s, size_t at)
{
    uint16_t v = 0;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}
uint32_t u32At(const std::string& s, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST_F(PatchCopies, AGroupWithoutSamplesCopiesWithAnEmptyFileTableAndTheSourceLibraryIds)
{
    BProgram& p = makeProgram(0, 1);
    ASSERT_EQ(p.addZone(0, nullptr), 0); // no sample
    p.libraryID = 0x4210;
    p.loadingFlags = 0x20;

    // Exports the same group with and without ids. The library id appears in the header only when
    // asked for, while the flags are carried both times.
    for (const bool withIds : {false, true}) {
        std::vector<uint8_t> block;
        const uint32_t size = SER::exportGroupCopy(*engine, 0, 0, block, withIds);
        ASSERT_GT(size, 0u);
        ASSERT_EQ(size, block.size());
        BPatchHeader header;
        const std::string chunks = unpack(block, header);
        EXPECT_EQ(header.u16(PatchHeaderField::kPatchKind), PatchKind::kGroupData);
        EXPECT_EQ(header.u16(PatchHeaderField::kLibraryId), withIds ? 0x4210 : 0);
        EXPECT_EQ(header.u32(PatchHeaderField::kFlags), 0x20u);

        // Chunk 47 first, then chunk 75 with three empty tables.
        ASSERT_GE(chunks.size(), 6u);
        EXPECT_EQ(u16At(chunks, 0), SER::ChunkId::BGroupCompleteSer);
        // A chunk starts with a 2-byte id and a 4-byte size that does not count these 6 bytes. The
        // next chunk therefore begins at 6 plus that size.
        const size_t table = 6 + u32At(chunks, 2);
        // The second chunk closes the stream: 6 bytes of chunk header and 14 of content, which are
        // 2 bytes followed by three 4-byte counts at offsets 8, 12 and 16.
        ASSERT_EQ(chunks.size(), table + 6 + 14);
        EXPECT_EQ(u16At(chunks, table), 75);
        EXPECT_EQ(u32At(chunks, table + 2), 14u);
        EXPECT_EQ(u32At(chunks, table + 8), 0u);
        EXPECT_EQ(u32At(chunks, table + 12), 0u);
        EXPECT_EQ(u32At(chunks, table + 16), 0u);
    }
    // Filled beforehand to show that a refused export empties the caller's vector instead of
    // leaving old bytes in it.
    std::vector<uint8_t> none{1, 2, 3};
    EXPECT_EQ(SER::exportGroupCopy(*engine, 128, 0, none, false), 0u) << "no instrument there";
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(SER::exportGroupCopy(*engine, 0, 3, none, false), 0u) << "no such group";
    // The two refused exports above add one error between them, so not every refusal is reported.
    EXPECT_EQ(services.errors.size(), 1u) << "the failed write reaches the error hook";
}

TEST_F(PatchCopies, ExportedZonesCarryNoIdAndPasteIntoTheTargetGroupAlone)
{
    BProgram& source = makeProgram(0, 1);
    addZoneWithSample(source, "/s/a.wav").uniqueID = 71;
    addZoneWithSample(source, "/s/b.wav").uniqueID = 72;
    std::vector<uint8_t> block;
    ASSERT_GT(SER::exportZoneCopy(*engine, 0, {1, 0}, block, false), 0u);
    // The block is the caller's: a later export leaves it as it was.
    const std::vector<uint8_t> kept = block;
    std::vector<uint8_t> other;
    ASSERT_GT(SER::exportZoneCopy(*engine, 0, {0}, other, false), 0u);
    EXPECT_EQ(block, kept);

    BProgram& target = makeProgram(128, 2);
    addZoneWithSample(target, "/s/mine.wav", 0).uniqueID = 5;
    addZoneWithSample(target, "/s/theirs.wav", 1).uniqueID = 6;
    // The clipboard hands zones back with 32 zero bytes behind the block.
    std::vector<uint8_t> pasted = block;
    // The import has to find the end of the block by itself, since the length passed in now
    // includes the 32 zero bytes.
    pasted.resize(block.size() + 32, 0);
    EXPECT_EQ(SER::importZoneCopy(*engine, 128, 1, pasted.data(), uint32_t(pasted.size())), 0);
    ASSERT_EQ(target.zoneCount(), 4);
    // Pasted zones are appended, so the two new ones are 2 and 3. Both go to group 1, the target,
    // and neither brings along the id 71 or 72.
    for (int32_t z : {2, 3}) {
        EXPECT_EQ(target.zone(z)->groupIndex, 1);
        EXPECT_EQ(target.zone(z)->uniqueID, -1);
        ASSERT_NE(target.zone(z)->sample, nullptr);
    }
    EXPECT_EQ(target.zone(0)->uniqueID, 5);
    EXPECT_EQ(target.zone(0)->groupIndex, 0);
    EXPECT_EQ(target.zone(1)->uniqueID, 6);
    // Pasting two zones notifies the engine once, with the address of the target instrument.
    EXPECT_EQ(services.changed, std::vector<int32_t>{128});
    EXPECT_TRUE(messages.empty());

    // A group copy pastes its settings and zones into the target group.
    source.group(0)->volume = 0.125f;
    std::vector<uint8_t> groupBlock;
    ASSERT_GT(SER::exportGroupCopy(*engine, 0, 0, groupBlock, false), 0u);
    EXPECT_EQ(SER::importGroupCopy(*engine, 128, 0, groupBlock.data(), uint32_t(groupBlock.size())), 0);
    // The four zones already there plus the two of the copied group.
    EXPECT_EQ(target.zoneCount(), 6);
    // 0.125 is a power of two and exact as a float, so plain equality is enough.
    EXPECT_EQ(target.group(0)->volume, 0.125f);
}

TEST_F(PatchCopies, BadBlocksFailWithTheirCodeAndMessageAndLeaveTheInstrumentAsItWas)
{
    BProgram& p = makeProgram(0, 1);
    addZoneWithSample(p, "/s/a.wav");
    addZoneWithSample(p, "/s/b.wav");
    std::vector<uint8_t> zones;
    ASSERT_GT(SER::exportZoneCopy(*engine, 0, {0, 1}, zones, false), 0u);
    const std::string corrupt = SER::kCorruptPatchMessage;

    // A zones block pasted as a group.
    EXPECT_EQ(SER::importGroupCopy(*engine, 0, 0, zones.data(), uint32_t(zones.size())), 3);
    EXPECT_EQ(messages, std::vector<std::string>{corrupt});
    EXPECT_EQ(p.zoneCount(), 2);
    EXPECT_EQ(services.changed, std::vector<int32_t>{0}) << "the block was read: the engine is told";

    // Truncated blocks fail in the check, before anything is read.
    struct Cut {
        size_t keep;
        int32_t code;
    };
    // One missing byte gives code 3, while a block cut down to 100 bytes gives code 5. The user
    // sees the same message for both.
    for (const Cut& cut : {Cut{zones.size() - 1, 3}, Cut{100, 5}}) {
        messages.clear();
        EXPECT_EQ(SER::importZoneCopy(*engine, 0, 0, zones.data(), uint32_t(cut.keep)), cut.code) << cut.keep;
        EXPECT_EQ(messages, std::vector<std::string>{corrupt});
    }
    // Still the single notice from the first paste, as blocks refused by the check do not reach
    // the engine.
    EXPECT_EQ(services.changed.size(), 1u);
    // A null pointer has its own code, 4, even when the length beside it is not zero.
    EXPECT_EQ(SER::importZoneCopy(*engine, 0, 0, nullptr, 10), 4);

    // A record that claims a third zone fails after two were added: both go.
    BPatchHeader header;
    std::string chunks = unpack(zones, header);
    ASSERT_EQ(u16At(chunks, 0), SER::ChunkId::BZoneArraySer);
    ASSERT_EQ(u32At(chunks, 9), 2u); // after id, size, flag and version
    const uint32_t three = 3;
    // Only the count is changed. The size and data of the chunk still describe two zones, so
    // reading the third one is what fails.
    std::memcpy(chunks.data() + 9, &three, 4);
    // Packing again makes the header match the altered stream. Without this the block check would
    // refuse it and the removal of added zones would not be reached.
    const std::vector<uint8_t> bad = pack(chunks, PatchKind::kSelectedGroups);
    messages.clear();
    EXPECT_EQ(SER::importZoneCopy(*engine, 0, 0, bad.data(), uint32_t(bad.size())), 3);
    EXPECT_EQ(p.zoneCount(), 2) << "the zones the failed paste made are removed";
    EXPECT_EQ(messages, std::vector<std::string>{corrupt});
}

TEST_F(PatchCopies, SingleFileInstrumentIsTheOneUnboundInstrumentWithAFile)
{
    zt::TempDir dir;
    const std::string file = (dir / "solo.zqi").string();
    zt::writeFile(dir / "solo.zqi", std::string("x"));

    EXPECT_EQ(SER::singleFileInstrumentAddress(*engine), -1) << "empty rack";
    // The first address of slot 3, which shows that the result is the program's address and not
    // the slot number.
    BProgram& p = makeProgram(3 * 128);
    EXPECT_EQ(SER::singleFileInstrumentAddress(*engine), -1) << "no file";
    p.path = BPath(file.c_str());
    EXPECT_EQ(SER::singleFileInstrumentAddress(*engine), 3 * 128);
    p.contentLibrary = 2;
    EXPECT_EQ(SER::singleFileInstrumentAddress(*engine), -1) << "bound to a library";
    p.contentLibrary = 0;
    EXPECT_EQ(SER::singleFileInstrumentAddress(*engine), 3 * 128);
    // The second program has no file, yet the answer turns to -1: the number of slots in use
    // decides, not the number of files.
    makeProgram(5 * 128);
    EXPECT_EQ(SER::singleFileInstrumentAddress(*engine), -1) << "two slots in use";
}

TEST_F(PatchCopies, DeletingASnapshotFileClearsTheSnapshotName)
{
    zt::TempDir dir;
    zt::writeFile(dir / "a.zqsn", std::string("snap"));
    const BPath path((dir / "a.zqsn").string().c_str());
    BProgram& p = makeProgram(0);
    p.snapshot.text = "mine";
    // The address is checked before the file is touched, so a refused call leaves the snapshot on
    // disk.
    EXPECT_FALSE(SER::deleteSnapshotFile(*engine, 8192, path)) << "not an instrument address";
    EXPECT_TRUE(std::filesystem::exists(dir / "a.zqsn"));
    EXPECT_TRUE(SER::deleteSnapshotFile(*engine, 0, path));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.zqsn"));
    // The name becomes an empty text, not a null one, and EXPECT_STREQ treats these two as
    // different.
    ASSERT_NE(p.snapshot.text.text(), nullptr);
    EXPECT_STREQ(p.snapshot.text.text(), "");
    EXPECT_FALSE(SER::deleteSnapshotFile(*engine, 0, path)) << "no file any more";
}

TEST(PatchLoadMessages, OutcomesShowTheirMessageAndPassThrough)
{
    std::vector<std::pair<std::string, int>> shown;
    // Captures the local list by reference, so the replacement has to be removed before this test
    // returns.
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int icon, const char*) {
        shown.emplace_back(std::string(text), icon);
        return QV::GP::MessageBoxResult::ok;
    });
    // Nine outcomes go in and five messages are expected, so the other four must pass without a
    // box. Each value is returned unchanged either way.
    for (int32_t outcome : {0, 1, 2, 3, 4, 5, 7, 8, 11})
        EXPECT_EQ(SER::showLoadResult(outcome), outcome);
    QV::GP::setMessageBoxReplacement(nullptr);
    const std::string corrupt = SER::kCorruptPatchMessage;
    const std::string old = SER::kProgramTooOldMessage;
    using Icon = std::pair<std::string, int>;
    const int error = QV::GP::MessageBoxIcon::error;
    const int info = QV::GP::MessageBoxIcon::information;
    // Compares order and icon as well as text: a corrupt patch is shown as an error, a program
    // that is too old as information.
    EXPECT_EQ(shown, (std::vector<Icon>{{corrupt, error}, {old, info}, {corrupt, error}, {corrupt, error},
                                        {old, info}}));
}

} // namespace
