// The undo snapshot and the container patch item's header.
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_information.h"
#include "engine/patchio/sound_items.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"

#include "engine/patchio/tests/container_test_support.h"
#include "testsupport/test_support.h"

#include "sound/qvsound/chunk_items.h"
#include "sound/sound_info.h"
#include "varave/gp/file_type.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace patchiotest;

// The directory is a member of the fixture, so each test gets its own and a count of its entries
// after a write covers only that test's files.
class UndoSnapshot : public containertest::ContainerTreeTest {
protected:
    // The patch item's header (host order) and its chunk stream, from the
    // file as a repository loads it.
    struct Loaded {
        BPatchHeader header;
        std::string chunks;
        // Starts false, so a load that gives up early reads as a mismatch instead of passing the
        // caller's CRC check.
        bool crcMatches = false;
    };
    // Reads the file back through the repository and checks with EXPECT rather than ASSERT,
    // because ASSERT needs a function that returns void. After a failure the caller still gets a
    // Loaded, possibly with empty chunks, and its own checks fail in turn.
    static Loaded load(const std::filesystem::path& file)
    {
        Loaded out;
        BQVSRepository repository;
        EXPECT_TRUE(repository.read(BPath(file.string().c_str()).toFileName()).isOk());
        BQVSoundPreset* item = repository.patchItem().kind();
        EXPECT_NE(item, nullptr);
        if (!item || !item->soundHeader() || !item->presetChunk())
            return out;
        const auto& raw = item->soundHeader()->header;
        // Copying the raw bytes into a BPatchHeader gives the tests its field accessors and
        // verifyDigest(). Both arrays hold 222 bytes.
        std::copy(raw.begin(), raw.end(), out.header.bytes.begin());
        const QV::SOUND::PresetChunk& chunk = *item->presetChunk();
        out.chunks.assign(reinterpret_cast<const char*>(chunk.bytes()), size_t(chunk.size));
        // The CRC is recomputed over the chunk as it was loaded, so a true value ties this header
        // to this body.
        out.crcMatches = patchBodyCrc(chunk.bytes(), size_t(chunk.size)) ==
                         out.header.u32(PatchHeaderField::kBodyCrc);
        return out;
    }

    zt::TempDir dir;
};

TEST_F(UndoSnapshot, HoldsTheInstrumentWithASealedHeaderAndNoLibraryWhenTheRackHasNone)
{
    // Two groups, with the zone placed in group 1 rather than 0, so a group index lost on the way
    // would show in the last check.
    BProgram& p = makeProgram(2 * 128, 2);
    addZoneWithSample(p, "/s/a.wav", 1);
    p.name = "undo me";
    p.volume = 0.75f;
    const auto file = dir / "Undo_tmp.zqi";
    ASSERT_EQ(SER::writeUndoSnapshot(*engine, 2 * 128, BPath(file.string().c_str())), 0);

    const Loaded undo = load(file);
    EXPECT_EQ(undo.header.u16(PatchHeaderField::kPatchKind), PatchKind::kInstrument);
    EXPECT_EQ(undo.header.u16(PatchHeaderField::kLibraryId), 0);
    EXPECT_EQ(undo.header.u32(PatchHeaderField::kFlags), 0u);
    EXPECT_EQ(SER::patchContextNumbers(undo.header).fileVersion, 0) << "the write context's file version";
    EXPECT_EQ(undo.header.u32(PatchHeaderField::kMinimumReader), 0x05060500u);
    EXPECT_TRUE(undo.header.verifyDigest());
    EXPECT_TRUE(undo.crcMatches);

    // The instrument, its slot's save settings, then the file table; the
    // instrument reads back whole into another place.
    sertest::Reader in(undo.chunks);
    auto rc = std::make_unique<SER::ReadContext>(engine.get(), BPath(), 0, 0, 0);
    // The table goes first: the file states below are sized from table2. The same reader must then
    // deliver the instrument's chunk, so reading the table may not use up the chunks that follow.
    SER::readFileTableChunk(*rc, in);
    rc->fileStates.assign(rc->table2.size(), SER::kFileUnchanged);
    // Slot 640 instead of the original's 256, so the checks below look at what was read and not at
    // the program that was written.
    ASSERT_NE(rc->beginInstrument(5 * 128), nullptr);
    BProgram& copy = *engine->rack().program(5 * 128);
    EXPECT_EQ(SER::readObjectChunk(in, copy, *rc), SER::ChunkId::BProgram);
    SaveSettings settings;
    EXPECT_EQ(SER::readObjectChunk(in, settings, *rc), SER::ChunkId::SaveSettings);
    EXPECT_STREQ(copy.name.text(), "undo me");
    // 0.75 has an exact binary form and the value is stored as a float, so plain equality is
    // enough here.
    EXPECT_EQ(copy.volume, 0.75f);
    EXPECT_EQ(copy.groupCount(), 2);
    ASSERT_EQ(copy.zoneCount(), 1);
    EXPECT_EQ(copy.zone(0)->groupIndex, 1);
}

// The instrument being saved has no library of its own. Two others in the rack do, with different
// ids and flags, so the header shows which of them was used.
TEST_F(UndoSnapshot, CarriesTheRacksLastLibraryIdAndOverwritesOnePath)
{
    BProgram& mine = makeProgram(0);
    BProgram& first = makeProgram(3 * 128);
    first.libraryID = 0x1111;
    first.loadingFlags = 0x20;
    BProgram& last = makeProgram(9 * 128);
    last.libraryID = 0x4210;
    last.loadingFlags = 0x30;
    const auto file = dir / "Undo_tmp.zqi";
    const BPath path(file.string().c_str());

    mine.volume = 0.25f;
    ASSERT_EQ(SER::writeUndoSnapshot(*engine, 0, path), 0);
    const Loaded before = load(file);
    // The program at 9 * 128 wins over the one at 3 * 128: 0x4210 and 0x30 are expected, not
    // 0x1111 and 0x20. Id and flags come from the same program.
    EXPECT_EQ(before.header.u16(PatchHeaderField::kLibraryId), 0x4210);
    EXPECT_EQ(before.header.u32(PatchHeaderField::kFlags), 0x30u);
    // The borrowed flags belong in the header only. Writing them into the live program would
    // change the instrument through the mere act of taking a snapshot.
    EXPECT_EQ(mine.loadingFlags, 0u) << "the instrument itself is unchanged";

    // A second change replaces the file: one file, the newer state.
    mine.volume = 0.5f;
    ASSERT_EQ(SER::writeUndoSnapshot(*engine, 0, path), 0);
    const Loaded after = load(file);
    EXPECT_NE(after.chunks, before.chunks);
    EXPECT_TRUE(after.crcMatches);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file stays behind";
}

// Both failures return -1 and leave the directory as it was: first an address with no program,
// then a target that cannot be replaced.
TEST_F(UndoSnapshot, FailsWithoutAnInstrumentOrAPlaceToWrite)
{
    makeProgram(0);
    EXPECT_EQ(SER::writeUndoSnapshot(*engine, 128, BPath((dir / "u.zqi").string().c_str())), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "u.zqi"));
    // A folder in the undo file's place cannot be replaced; nothing is left
    // beside it.
    std::filesystem::create_directory(dir / "taken.zqi");
    EXPECT_EQ(SER::writeUndoSnapshot(*engine, 0, BPath((dir / "taken.zqi").string().c_str())), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.zqi"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The one entry is the folder made above, so the failed write has also removed whatever it may
    // have put beside it.
    EXPECT_EQ(entries, 1u);
}

} // namespace

namespace {

// The registry knows one library, 0x4210, and remembers what it was asked.
class LibraryDouble {
public:
    // The lookup is shared by the whole process, so the constructor swaps its own in and keeps the
    // one it replaced. The lambda captures this, so the object has to stay alive and in place
    // while the lookup is installed.
    LibraryDouble()
    {
        previousLookup_ = SER::setContentLibraryLookup([this](uint32_t id, std::string& name) {
            // Recorded before the id is judged, so refused ids can be checked too.
            asked.push_back(id);
            if (id != 0x4210)
                return false;
            name = "Zantrel Pianos";
            return true;
        });
    }
    // The lookup the process had, put back for the tests after this one.
    SER::ContentLibraryLookup previousLookup_;
    ~LibraryDouble() { SER::setContentLibraryLookup(std::move(previousLookup_)); }
    // A copy would restore the previous lookup a second time, while the installed lambda still
    // pointed at the first object.
    LibraryDouble(const LibraryDouble&) = delete;
    LibraryDouble& operator=(const LibraryDouble&) = delete;

    std::vector<uint32_t> asked;
};

TEST_F(UndoSnapshot, FinishingAPatchItemNeedsItsLibraryAndSealsTheHeaderOverTheData)
{
    LibraryDouble libraries;
    BQVSoundPreset item;
    ASSERT_NE(item.soundHeader(), nullptr);
    ASSERT_NE(item.presetChunk(), nullptr);
    QV::GP::Stream& data = item.presetChunk()->openWriteStream(false);
    const std::string payload = "chunk stream bytes of a patch";
    ASSERT_EQ(data.storage()->write(payload.data(), payload.size()), payload.size());
    // The stream is closed before the item is finished, because the header's CRC is taken over the
    // chunk's data.
    ASSERT_TRUE(item.presetChunk()->endWriteStream());
    QV::SOUND::SoundInfoData info;
    info.name = "Warm Pad";

    struct Case {
        uint16_t library;
        bool found;
    };
    // The refused library comes first on purpose. Both rounds share one item, and only an item
    // that has not been finished yet can show that a refusal leaves its header zeroed and its name
    // empty.
    for (const Case c : {Case{0x1234, false}, Case{0x4210, true}}) {
        BPatchHeader header;
        header.init();
        header.setU16(PatchHeaderField::kLibraryId, c.library);
        const BPatchHeader before = header;
        EXPECT_EQ(SER::finishPatchItem(engine.get(), item, header, &info), c.found);
        ASSERT_FALSE(libraries.asked.empty());
        EXPECT_EQ(libraries.asked.back(), c.library);
        if (!c.found) {
            EXPECT_EQ(header.bytes, before.bytes) << "nothing changes without the library";
            EXPECT_EQ(item.soundHeader()->header, (std::array<uint8_t, 222>{}));
            EXPECT_EQ(item.soundInfo()->name, "");
            continue;
        }
        // The caller's header is updated in place and the item holds the same bytes, so either one
        // can be used afterwards.
        EXPECT_EQ(item.soundHeader()->header, header.bytes);
        EXPECT_TRUE(header.verifyDigest());
        EXPECT_EQ(header.u32(PatchHeaderField::kMinimumReader), 0x05060500u);
        // The expected value comes straight from zlib over the payload, independent of the code
        // under test.
        EXPECT_EQ(header.u32(PatchHeaderField::kBodyCrc),
                  uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size()))));
        EXPECT_EQ(item.soundInfo()->name, "Warm Pad");
    }
}

} // namespace

namespace {

TEST_F(UndoSnapshot, ARestoredSnapshotEqualsTheInstrumentItWasWrittenFrom)
{
    // Address 514 is not a multiple of 128, unlike those in the other tests, so a restore that
    // rounded to the start of a block would miss the program.
    const int32_t address = 4 * 128 + 2;
    BProgram& p = makeProgram(address, 2);
    p.name = "before";
    p.volume = 0.3f;
    // As every instrument that was read once: library ids in hex-digit form.
    p.loadingFlags = 0x20;
    addZoneWithSample(p, "/s/a.wav", 1).uniqueID = 17;
    addZoneWithSample(p, "/s/b.wav", 0);
    // Each call uses a new write context, so file tables gathered for the first record cannot leak
    // into the second and make equal programs differ.
    auto record = [&](BProgram& program) {
        auto wc = writeContext();
        sertest::Buffer out;
        SER::writeObjectChunk(out, program, *wc);
        return out.bytes();
    };
    // Taken before the edits below, as the reference for the restored state.
    const std::string written = record(p);
    const auto file = dir / "Undo_tmp.zqi";
    ASSERT_EQ(SER::writeUndoSnapshot(*engine, address, BPath(file.string().c_str())), 0);

    p.name = "after";
    p.volume = 0.9f;
    // Returns the new group's index, 2, so the program now has three groups. The restore has to
    // remove one as well as reset the name and volume.
    ASSERT_EQ(p.addGroup(-1, nullptr, true), 2);
    ASSERT_EQ(SER::readInstrumentFromContainer(*engine, address, BPath(file.string().c_str())), 0);
    // Fetched from the rack again; p is not used after the restore, which may have put another
    // object in its place.
    BProgram& restored = *engine->rack().program(address);
    EXPECT_STREQ(restored.name.text(), "before");
    EXPECT_EQ(restored.groupCount(), 2);
    ASSERT_EQ(restored.zoneCount(), 2);
    EXPECT_EQ(restored.zone(0)->uniqueID, 17) << "undo snapshots keep the zones' ids";
    const std::string again = record(restored);
    const auto diff = std::mismatch(again.begin(), again.end(), written.begin(), written.end());
    // Both conditions are needed: if the new record were only the first part of the old one,
    // mismatch would still reach its end, and only the sizes would tell them apart.
    EXPECT_TRUE(again.size() == written.size() && diff.first == again.end())
        << "the records differ from byte " << (diff.first - again.begin());
}

// The caller supplies just a name and a bank. The expected path puts the first word of the
// library's name ahead of that bank, giving two levels.
TEST_F(UndoSnapshot, TheLibraryFinishDerivesTheBankChainFromTheLibrary)
{
    LibraryDouble libraries;
    BQVSoundPreset item;
    QV::GP::Stream& data = item.presetChunk()->openWriteStream(false);
    data.writeUInt32(7);
    ASSERT_TRUE(item.presetChunk()->endWriteStream());
    QV::SND::SoundInfo info;
    info.name = "Grand";
    info.setBank("Keys");

    BPatchHeader header;
    header.init();
    header.setU16(PatchHeaderField::kLibraryId, 0x4210);
    EXPECT_TRUE(SER::finishPatchItemWithLibraryInfo(engine.get(), item, header, &info));
    EXPECT_TRUE(header.verifyDigest());
    EXPECT_EQ(item.soundHeader()->header, header.bytes);
    ASSERT_NE(item.soundInfo(), nullptr);
    EXPECT_EQ(item.soundInfo()->name, "Grand");
    EXPECT_EQ(item.soundInfo()->bankPath, (std::vector<std::string>{"Zantrel", "Keys"}));

    // With an id the lookup refuses, the call reports failure although the item was finished
    // successfully just before.
    BPatchHeader unknown;
    unknown.init();
    unknown.setU16(PatchHeaderField::kLibraryId, 0x1234);
    EXPECT_FALSE(SER::finishPatchItemWithLibraryInfo(engine.get(), item, unknown, &info));
}

} // namespace
