// Saving the rack as container patch files: the header item and its 222
// bytes, the records a save leaves in the rack, stored sample paths, the
// overwrite question, atomic replacement, and files that load back.

#include "engine/patchio/patch_saving.h"

#include "engine/files/file_mem.h"
#include "engine/files/monolith.h"
#include "engine/files/patch_header.h"
#include "engine/settings/preferences.h"
#include "engine/files/tests/monolith_test_support.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saver.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/save_files.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/patchio/tests/saved_patch_support.h"
#include "engine/serialisation/engine_helpers.h"
#include "engine/serialisation/file_table.h"
#include "engine/services/engine_gui.h"
#include "testsupport/test_support.h"

#include "sound/qvsound/chunk_items.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_storage.h"
#include "varave/gp/file_type.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using containertest::pathOf;
using savetest::fileBytes;
using savetest::folderListing;

// What a saved file holds: the item path from the root, the header bytes,
// the item's data and its file table.
struct SavedPatch {
    std::vector<uint32_t> itemTypes; // from the root's child down to the patch item
    BPatchHeader header;
    std::string data;
    std::vector<std::string> storedSamples;
    std::string infoName;
    std::set<std::string> infoModes;
    std::vector<std::string> infoBanks;
};

// Saves through the real engine and reads the files back. Message boxes are answered from a
// script, and the process-wide hooks and preferences are put back after each test.
class PatchSavingTest : public containertest::ContainerTreeTest {
    using Base = containertest::ContainerTreeTest;

protected:
    void SetUp() override
    {
        Base::SetUp();
        installMonolithServices();
        installSoundItemHeaderReader();
        // A save writes to the preferences, for one its recent file history, so the whole set is
        // copied here and restored in TearDown.
        savedPreferences = gPreferences;
        gPreferences.addFilesToDB = false;
        // Gives every id a name but reports success for id 0 alone. The call returns the lookup it
        // replaced, which is kept for TearDown.
        previousLookup_ = SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
            name = "own";
            return id == 0;
        });
        // Keeps the text of each box and answers from the front of `answers`; when none are left
        // it says ok, so no test waits for a user. The lambda holds this fixture, so it has to be
        // removed before the fixture goes.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.push_back(std::string(text));
            if (answers.empty())
                return QV::GP::MessageBoxResult::ok;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    // The lookup the process had, put back for the tests after this one.
    SER::ContentLibraryLookup previousLookup_;
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        // Lifted here as well, so that a test which stops early does not leave the next one with a
        // short disk.
        QV::GP::setWriteAllowance(nullptr);
        SER::setContentLibraryLookup(std::move(previousLookup_));
        gPreferences = savedPreferences;
        mt::removeMonolithServices();
        Base::TearDown();
    }

    // An instrument at slot × 128 with `groups` groups and one zone per
    // entry of `samples` (zone i in group i % groups).
    BProgram& instrument(int32_t slot, const std::vector<std::string>& samples, int32_t groups = 1)
    {
        BProgram& p = makeProgram(slot * 128, groups);
        // This name and the unsaved mark are set so that a test can tell whether a save touched
        // the program: a recorded save replaces the one and clears the other.
        p.name = "old name";
        p.unsavedChanges = true;
        for (size_t i = 0; i < samples.size(); ++i) {
            const int32_t index = p.addZone(int32_t(i) % groups, nullptr);
            EXPECT_GE(index, 0);
            loader.loadZoneSample(p, *p.zone(index), pathOf(samples[i]), nullptr, false);
        }
        return p;
    }

    // Opens a saved file from disk and copies out what the tests compare. The copies are needed
    // because the repository that owns the items ends with this call.
    SavedPatch readSaved(const fs::path& file)
    {
        SavedPatch out;
        BQVSRepository repository;
        EXPECT_TRUE(repository.read(QV::GP::FileName(file.string())).isOk()) << file;
        // Called for its search; the item it finds is fetched by the next call.
        repository.patchItem();
        BQVSoundPreset* item = repository.foundPatchItem();
        if (!item) {
            // Recorded as a failure, but the empty result is still returned, so the caller's own
            // checks run and fail without touching a null item.
            ADD_FAILURE() << "no patch item in " << file;
            return out;
        }
        // Climbs from the patch item and inserts at the front, so the outermost type comes first.
        // The root has no parent and is left out: an instrument gives one type, a multi or bank
        // two.
        for (QV::SOUND::Item* at = item; at && at->parent(); at = at->parent())
            out.itemTypes.insert(out.itemTypes.begin(), at->typeNumber());
        std::memcpy(out.header.bytes.data(), item->soundHeader()->header.data(), BPatchHeader::kSize);
        const QV::SOUND::PresetChunk* chunk = item->presetChunk();
        out.data.assign(reinterpret_cast<const char*>(chunk->bytes()), size_t(chunk->bytesHeld()));
        out.storedSamples = savetest::storedSamplePaths(out.data);
        // An item may come without sound info; the info fields then stay empty.
        if (const QV::SOUND::SoundInfoData* info = item->soundInfo()) {
            out.infoName = info->name;
            out.infoModes = info->modes;
            out.infoBanks = info->bankPath;
        }
        return out;
    }

    // Saves a whole slot outside any batch, by default in mode 0 with relative sample paths.
    int32_t saveSlot(int32_t slot, const fs::path& target, int32_t mode = 0, bool absolutePaths = false)
    {
        return engine->savePatchFile(slot, pathOf(target), BPath(), mode, absolutePaths, -1, false, false, nullptr);
    }

    zt::TempDir dir;
    std::vector<std::string> messages;
    // Scripted replies, used up from the front; a test that expects a question fills this first.
    std::vector<int> answers;
    Preferences savedPreferences;
};

TEST_F(PatchSavingTest, AnInstrumentIsAContainerWhoseRootHoldsTheHeaderItem)
{
    // 250 frames of 4 bytes each.
    loader.frames["/s/a.wav"] = 250; // 1,000 bytes of 16-bit stereo
    loader.frames["/s/b.wav"] = 100;
    // Slot 3 starts at program 3 × 128 = 384. With two groups, zones 0 and 2 land in group 0 and
    // zone 1 in group 1.
    instrument(3, {"/s/a.wav", "/s/a.wav", "/s/b.wav"}, 2);
    const fs::path target = dir / "Piano.zqi";
    ASSERT_EQ(saveSlot(3, target), PatchSaveResult::kSaved);

    BProgram& saved = *engine->rack().program(3 * 128);
    // The name comes from the target's file name without its extension.
    EXPECT_STREQ(saved.name.text(), "Piano");
    EXPECT_EQ(saved.soundInfo.name, "Piano");
    EXPECT_EQ(saved.path.toText(false, BPath::kPosix), target.string());
    EXPECT_TRUE(engine->rack().slot(3)->saveSettings.hasBeenSaved);
    EXPECT_FALSE(saved.unsavedChanges) << "a save clears the unsaved mark";
    // The stored history, which the file menu's "Load recent..." lists.
    EXPECT_EQ(gPreferences.recentFileNameNr[0], pathOf(target));
    EXPECT_GE(gPreferences.recentFileCount, 1);

    // A container from byte 0: the container's TOC magic, no patch header.
    const std::string bytes = fileBytes(target);
    // These four bytes are 0x7FA89012 in little-endian order, the value checked at header offset 0
    // below. The header sits inside the item, so the file itself must not begin with it.
    EXPECT_NE(bytes.substr(0, 4), std::string("\x12\x90\xA8\x7F", 4));

    const SavedPatch file = readSaved(target);
    // A single instrument hangs directly below the root, with no item in between.
    EXPECT_EQ(file.itemTypes, std::vector<uint32_t>{kTypeSoundPreset});
    const BPatchHeader& h = file.header;
    EXPECT_EQ(h.u32(0), 0x7FA89012u);
    EXPECT_EQ(h.u32(4), 0u);
    EXPECT_EQ(h.u16(8), 0x0110u);
    EXPECT_EQ(h.u32(10), 0xEA37631Au);
    // Offset 14 tells the kind of patch. The tests here see 1 for an instrument, 0 for a multi, 2
    // for a bank and 4 for a group.
    EXPECT_EQ(h.u16(14), 1u);
    EXPECT_EQ(h.u32(16), 0x050606FFu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h.bytes[20]), 4), "5naZ");
    EXPECT_EQ(h.u16(32), 3u); // zones
    EXPECT_EQ(h.u16(34), 2u); // groups
    EXPECT_EQ(h.u16(36), 1u); // instruments
    // a.wav is used by two zones but adds its 1,000 bytes once; b.wav adds 100 × 4 = 400.
    EXPECT_EQ(h.u32(38), 1000u + 400u) << "each distinct sample once";
    EXPECT_EQ(h.u32(50), 0u);
    EXPECT_EQ(h.u32(46), 0x05060500u);
    EXPECT_EQ(h.u32(178), 16u);
    EXPECT_EQ(h.u32(186), 0u);
    EXPECT_TRUE(h.verifyDigest());

    // The CRC of the item's data as python's zlib computes it, and the
    // published check value of the same CRC.
    zt::writeFile(dir / "data.bin", file.data);
    const auto crc = zt::runCommand("python3 -c \"import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))\" '"
                                    + (dir / "data.bin").string() + "'");
    ASSERT_EQ(crc.exitCode, 0);
    // Python's print ends its output with a newline, so one is added here before comparing.
    EXPECT_EQ(std::to_string(h.u32(182)) + "\n", crc.output);
    EXPECT_EQ(patchBodyCrc("abc", 3), 0x352441C2u);

    // The digest covers every byte but its own 16.
    for (size_t offset = 0; offset < BPatchHeader::kSize; ++offset) {
        // Each round starts from a fresh copy and flips one bit of one byte, so a failed check can
        // only be due to that byte. Bytes 162 to 177 are the digest.
        BPatchHeader changed = h;
        changed.bytes[offset] ^= 0x01;
        if (offset >= 162 && offset < 178)
            EXPECT_TRUE(std::memcmp(changed.bytes.data() + 162, h.bytes.data() + 162, 16) != 0);
        else
            EXPECT_FALSE(changed.verifyDigest()) << "byte " << offset;
    }

    // The file loads back with the same names and zones.
    ASSERT_EQ(LoadPatchFile(*engine, 5 * 128, -1, pathOf(target), true, false, false, false, false, nullptr), 0);
    const BProgram* loaded = engine->rack().program(5 * 128);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name.text(), "Piano");
    EXPECT_EQ(loaded->zoneCount(), 3);
    EXPECT_EQ(loaded->groupCount(), 2);
    EXPECT_EQ(loaded->zone(2)->sample->path.toText(false, BPath::kPosix), "/s/b.wav");
    // Unlike the byte count, the paths are stored once per zone, so a.wav appears twice.
    EXPECT_EQ(file.storedSamples, (std::vector<std::string>{"/s/a.wav", "/s/a.wav", "/s/b.wav"}));
}

TEST_F(PatchSavingTest, AMultiCountsEachSampleOncePerInstrument)
{
    loader.frames["/s/x.wav"] = 250;
    instrument(0, {"/s/x.wav", "/s/x.wav", "/s/x.wav"});
    const fs::path one = dir / "One.zqm";
    // Slot -1 stands for the whole rack, and group -1 for no single group.
    ASSERT_EQ(SavePatch(*engine, -1, -1, pathOf(one), BPath(), 0, false, true, -1, false, false, nullptr), 0);
    SavedPatch file = readSaved(one);
    // A multi's patch item lies one level deeper than an instrument's, inside an application item.
    EXPECT_EQ(file.itemTypes, (std::vector<uint32_t>{QV::SOUND::kTypeAppSpecific, kTypeSoundPreset}));
    EXPECT_EQ(file.header.u16(14), 0u);
    EXPECT_EQ(file.header.u16(36), 1u);
    EXPECT_EQ(file.header.u32(38), 1000u);
    EXPECT_EQ(engine->rack().soundInfo.name, "One");

    // The second instrument plays the same file. Zones add up to 3 + 1 = 4, and the sample counts
    // once in each instrument, so 1,000 bytes become 2,000.
    instrument(7, {"/s/x.wav"});
    const fs::path two = dir / "Two.zqm";
    ASSERT_EQ(SavePatch(*engine, -1, -1, pathOf(two), BPath(), 0, false, true, -1, false, false, nullptr), 0);
    file = readSaved(two);
    EXPECT_EQ(file.header.u16(36), 2u);
    EXPECT_EQ(file.header.u16(32), 4u);
    EXPECT_EQ(file.header.u32(38), 2000u);
}

TEST_F(PatchSavingTest, AMultiOfOneInstrumentDescribesItselfAsThatInstrument)
{
    BProgram& p = instrument(2, {"/s/x.wav"});
    p.soundInfo.modes = {"Keys"};
    // Two bank levels are set, but the saved multi is expected to carry the first one alone.
    p.soundInfo.setBankPath({"Bank A", "Sub"});
    const fs::path target = dir / "Solo.zqm";
    ASSERT_EQ(SavePatch(*engine, -1, -1, pathOf(target), BPath(), 0, false, true, -1, false, false, nullptr), 0);
    const SavedPatch multi = readSaved(target);
    EXPECT_EQ(multi.infoModes, std::set<std::string>{"Keys"});
    EXPECT_EQ(multi.infoBanks, std::vector<std::string>{"Bank A"});
    // Modes and bank come from the one instrument, while the name still comes from the file.
    EXPECT_EQ(multi.infoName, "Solo");

    const fs::path group = dir / "Group.zqg";
    // Slot 2 with group 0 saves that group alone. Its header counts one group and no instruments,
    // yet the modes of the owning instrument are kept.
    ASSERT_EQ(SavePatch(*engine, 2, 0, pathOf(group), BPath(), 0, false, true, -1, false, false, nullptr), 0);
    const SavedPatch file = readSaved(group);
    EXPECT_EQ(file.header.u16(14), 4u);
    EXPECT_EQ(file.header.u16(36), 0u);
    EXPECT_EQ(file.header.u16(34), 1u);
    EXPECT_EQ(file.infoModes, std::set<std::string>{"Keys"});
    // A group save records nothing in the rack.
    EXPECT_STREQ(p.name.text(), "old name");
}

TEST_F(PatchSavingTest, SamplePathsAreStoredByMode)
{
    const fs::path sample = dir / "Samples" / "x.wav";
    instrument(0, {sample.string()});
    struct Case {
        bool absolute;
        std::string stored;
    };
    const Case cases[] = {
        {false, "/stored/Samples/x.wav"},
        {true, sample.string()},
    };
    for (const Case& c : cases) {
        // Both cases save to the same name, so the second save replaces the first, and each is
        // read back before the next begins.
        const fs::path target = dir / "Paths.zqi";
        ASSERT_EQ(saveSlot(0, target, 0, c.absolute), 0);
        EXPECT_EQ(readSaved(target).storedSamples, std::vector<std::string>{c.stored}) << c.absolute;
    }
}

TEST_F(PatchSavingTest, AnEmptyTargetChangesNoName)
{
    BProgram& p = instrument(0, {"/s/x.wav"});
    BFileMem memory;
    ASSERT_EQ(memory.setBuffer(nullptr, 0, true), BFileBase::kOk);
    BEngine::PatchSaver saver(engine.get());
    saver.setup(0, -1, BPath(), BPath(), 0, true, true, -1, false, false, nullptr);
    // Set after setup, with the target path left empty, so the patch goes to memory. With no file
    // name to take a name from, the program must keep its name and its empty path.
    saver.memoryTarget = &memory;
    EXPECT_EQ(saver.save(), 0);
    EXPECT_STREQ(p.name.text(), "old name");
    EXPECT_TRUE(p.path.isEmpty());
    // Shows that the save did write its data, and did not succeed by doing nothing.
    EXPECT_GT(memory.length(), 0u);
}

TEST_F(PatchSavingTest, UnknownModesAndBankGroupsFailWithoutWriting)
{
    instrument(0, {"/s/x.wav"});
    // The modes in use are 0, 1 and 2; 3 is the first value outside them.
    EXPECT_EQ(SavePatch(*engine, 0, -1, pathOf(dir / "a.zqi"), BPath(), 3, false, true, -1, false, false, nullptr),
              -1);
    // The same slot is turned into a bank, where asking for group 0 must fail.
    engine->rack().slot(0)->setKind(BProgramContainer::kBank);
    EXPECT_EQ(SavePatch(*engine, 0, 0, pathOf(dir / "b.zqg"), BPath(), 0, false, true, -1, false, false, nullptr),
              -1);
    // Looks at the whole folder, so a leftover temporary file would fail the test as well.
    EXPECT_TRUE(folderListing(dir.path()).empty());
    EXPECT_EQ(globalBusyCount(), 0) << "the loader's pause ends with every save";
}

TEST_F(PatchSavingTest, ABankSavesAsOneFileOrOneProgramAtATime)
{
    instrument(4, {"/s/a.wav"});
    // Program 4 × 128 + 3 = 515 lies in the same slot as the instrument above. The slot is made a
    // bank only after both are filled.
    BProgram& third = makeProgram(4 * 128 + 3);
    third.name = "old name";
    const int32_t zone = third.addZone(0, nullptr);
    ASSERT_GE(zone, 0);
    loader.loadZoneSample(third, *third.zone(zone), pathOf("/s/b.wav"), nullptr, false);
    BProgramContainer& bank = *engine->rack().slot(4);
    bank.setKind(BProgramContainer::kBank);

    const fs::path whole = dir / "Set.zqb";
    ASSERT_EQ(saveSlot(4, whole), PatchSaveResult::kSaved);
    const SavedPatch file = readSaved(whole);
    EXPECT_EQ(file.itemTypes, (std::vector<uint32_t>{QV::SOUND::kTypeAppSpecific, kTypeSoundPreset}));
    // Kind 2, with two instruments of one zone each.
    EXPECT_EQ(file.header.u16(14), 2u);
    EXPECT_EQ(file.header.u16(36), 2u);
    EXPECT_EQ(file.header.u16(32), 2u);
    EXPECT_STREQ(bank.name.text(), "Set");
    EXPECT_STREQ(third.name.text(), "old name") << "a bank save names the bank";

    const fs::path one = dir / "Third.zqi";
    // saveProgram takes the program's number in the whole rack, 515, and writes a plain instrument
    // file of kind 1. This time the program takes the file's name and the bank keeps out of it.
    ASSERT_EQ(saveProgram(*engine, 4 * 128 + 3, -1, pathOf(one), BPath(), 0, false, false), PatchSaveResult::kSaved);
    EXPECT_EQ(readSaved(one).header.u16(14), 1u);
    EXPECT_STREQ(third.name.text(), "Third");
    EXPECT_EQ(readSaved(one).storedSamples, std::vector<std::string>{"/s/b.wav"});

    // Only a bank's programs are saved this way.
    EXPECT_EQ(saveProgram(*engine, 0, -1, pathOf(dir / "None.zqi"), BPath(), 0, false, false),
              PatchSaveResult::kFailed);
}

// A disk that takes only half of each temporary file.
uint64_t halfOfTemporaryFiles(const QV::GP::FileName& name, uint64_t offset, uint64_t length)
{
    // Files other than the temporary ones are written in full.
    if (name.fullPath().find(".part") == std::string::npos)
        return length;
    constexpr uint64_t kTaken = 600;
    // A write of 200 bytes at offset 500 gets 100 of them, and one at 600 or beyond gets none. The
    // test for the offset comes first because the unsigned subtraction would otherwise wrap to a
    // huge number.
    return offset >= kTaken ? 0 : std::min(length, kTaken - offset);
}

TEST_F(PatchSavingTest, AFailedWriteLeavesTheOldFileAndTheRackAsTheyWere)
{
    BProgram& p = instrument(1, {"/s/x.wav", "/s/y.wav"});
    const fs::path target = dir / "Keep.zqi";
    zt::writeFile(target, std::string("the previous file"));
    // A copy, since the save could change the settings in place.
    const SaveSettings before = engine->rack().slot(1)->saveSettings;

    QV::GP::setWriteAllowance(halfOfTemporaryFiles);
    EXPECT_EQ(saveSlot(1, target), PatchSaveResult::kFailed);
    QV::GP::setWriteAllowance(nullptr);

    EXPECT_EQ(fileBytes(target), "the previous file");
    // The target alone is left: the temporary file that could not be finished is gone too.
    EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"Keep.zqi"});
    EXPECT_STREQ(p.name.text(), "old name");
    EXPECT_TRUE(p.path.isEmpty());
    const SaveSettings& after = engine->rack().slot(1)->saveSettings;
    EXPECT_EQ(after.hasBeenSaved, before.hasBeenSaved);
    EXPECT_TRUE(after.path == before.path);
    EXPECT_EQ(after.origSaveMode, before.origSaveMode);
    EXPECT_TRUE(p.unsavedChanges) << "the unsaved mark stays";
}

// A monolith is built beside its target and renamed over it, which a
// read-only file does not stop; no mode replaces a file marked read-only.
TEST_F(PatchSavingTest, AReadOnlyFileIsNotReplacedInAnyMode)
{
    // Has no zones, so no sample can be the reason for a failure below.
    BProgram& p = instrument(0, {});
    const fs::path target = dir / "Locked.zqi";
    zt::writeFile(target, std::string("the previous file"));
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const SaveSettings before = engine->rack().slot(0)->saveSettings;

    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(saveSlot(0, target, mode), PatchSaveResult::kFailed);
        EXPECT_TRUE(fileBytes(target) == "the previous file") << "the old file stays whole";
        // The mode bits must be the same as before: a save may not clear the read-only mark to get
        // its way.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(folderListing(dir.path()), std::vector<std::string>{"Locked.zqi"});
        EXPECT_STREQ(p.name.text(), "old name");
        EXPECT_EQ(engine->rack().slot(0)->saveSettings.hasBeenSaved, before.hasBeenSaved);
        EXPECT_TRUE(p.unsavedChanges) << "the unsaved mark stays";
    }
    EXPECT_TRUE(messages.empty()) << "the caller reports the failure";

    // A multi saved as a monolith onto it is refused the same way.
    const std::string multiName = engine->rack().soundInfo.name;
    EXPECT_EQ(engine->savePatchFile(-1, pathOf(target), BPath(), 2, false, -1, false, false, nullptr),
              PatchSaveResult::kFailed);
    EXPECT_TRUE(fileBytes(target) == "the previous file");
    EXPECT_EQ(engine->rack().soundInfo.name, multiName);

    // Once writable again the same save goes through.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    // The same mode 2 save now succeeds, which shows that the permission was what stopped it.
    EXPECT_EQ(saveSlot(0, target, 2), PatchSaveResult::kSaved);
    EXPECT_FALSE(fileBytes(target) == "the previous file");
}

TEST_F(PatchSavingTest, ADeclinedOverwriteOfAMonolithIsNotASave)
{
    BProgram& p = instrument(0, {"/s/x.wav"});
    const fs::path target = dir / "Mono.zqi";
    {
        // Puts a real container with one sample at the target, because the question is asked about
        // an existing monolith. The scope closes it before its bytes are read below.
        QV::GP::FileContainerStorage container;
        QV::GP::FileName name(target.string());
        name.setFileType(QV::GP::getFileType(0));
        ASSERT_TRUE(container.open(name, QV::GP::kModeReadWrite, 0, QV::GP::FileContainerStorage::kWholeFile));
        QV::GP::ContentInfo content;
        content.name = "x.wav";
        content.version = 1;
        const std::string bytes = "sample";
        content.size = bytes.size();
        // Only the pointer is handed over, so `bytes` has to live until the rewrite is done.
        content.sourceBytes = bytes.data();
        ASSERT_TRUE(container.rewrite({content}, 0));
    }
    const std::string original = fileBytes(target);

    answers = {QV::GP::MessageBoxResult::no};
    // A declined question has its own result, apart from a failure, so a caller can tell the
    // user's choice from an error.
    EXPECT_EQ(saveSlot(0, target), PatchSaveResult::kNotSaved);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kOverwriteMonolithQuestion);
    EXPECT_EQ(fileBytes(target), original);
    EXPECT_STREQ(p.name.text(), "old name");
    EXPECT_TRUE(p.unsavedChanges) << "the unsaved mark stays";

    // In a batch the same answer cancels the batch.
    answers = {QV::GP::MessageBoxResult::no};
    // The second true or false from the end marks the save as part of a batch.
    EXPECT_EQ(engine->savePatchFile(0, pathOf(target), BPath(), 0, false, -1, false, true, nullptr),
              PatchSaveResult::kBatchCancelled);

    answers = {QV::GP::MessageBoxResult::yes};
    // The old monolith is replaced by an ordinary instrument file, kind 1.
    EXPECT_EQ(saveSlot(0, target), PatchSaveResult::kSaved);
    EXPECT_EQ(readSaved(target).header.u16(14), 1u);
}

TEST_F(PatchSavingTest, AMonolithHoldsAtMostItsLimit)
{
    const fs::path a = dir / "big" / "a.wav";
    const fs::path b = dir / "big" / "b.wav";
    fs::create_directories(a.parent_path());
    // Sparse files of the limit's size, made by coreutils.
    const auto made = zt::runCommand("truncate -s 1048576000 '" + a.string() + "' '" + b.string() + "'");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    instrument(0, {a.string(), b.string(), a.string()});

    BEngine::PatchSaverMonolith saver(engine.get());
    saver.setup(0, -1, pathOf(dir / "Big.zqi"), BPath(), 2, false, true, -1, false, false, nullptr);
    // Gathers the files to be saved and writes nothing. Three zones give two records, as a.wav is
    // used twice.
    saver.gatherReferences();
    ASSERT_EQ(saver.sampleRecords.size(), 2u);
    EXPECT_FALSE(saver.exceedsMonolithLimit()) << "the limit itself is allowed";
    // Grown by one byte after the gathering, and the next check already sees it, so sizes are read
    // from disk at the check and not kept in the records.
    fs::resize_file(b, fs::file_size(b) + 1);
    EXPECT_TRUE(saver.exceedsMonolithLimit());

    // kFailedReported differs from kFailed in that the user has already been told, so a caller
    // need not show a second message.
    EXPECT_EQ(SavePatch(*engine, 0, -1, pathOf(dir / "Big.zqi"), BPath(), 2, false, true, -1, false, false, nullptr),
              PatchSaveResult::kFailedReported) << "the saver showed its own message";
    EXPECT_EQ(messages, std::vector<std::string>{kMonolithTooBigMessage});
    // The sample files are still there, and nothing of the refused monolith is left beside them.
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"big", "big/a.wav", "big/b.wav"}));
    EXPECT_STREQ(engine->rack().program(0)->name.text(), "old name");

    // Saved into folders that are not there yet: the failed save takes away
    // every level it made for its samples, and leaves the one that was there.
    messages.clear();
    // This level exists before the save and has to survive it; `new` and `deeper` are made by the
    // save and must go.
    fs::create_directories(dir / "kept");
    EXPECT_EQ(SavePatch(*engine, 0, -1, pathOf(dir / "kept" / "new" / "deeper" / "Big.zqi"), BPath(), 2, false, true,
                        -1, false, false, nullptr),
              PatchSaveResult::kFailedReported);
    EXPECT_EQ(messages, std::vector<std::string>{kMonolithTooBigMessage});
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"big", "big/a.wav", "big/b.wav", "kept"}));

    // An instrument saved with its samples into a folder not there yet,
    // under a name of 200 characters: its sample folder's name takes more
    // bytes than the file system allows. The level above it that the save
    // made goes too.
    messages.clear();
    std::string longName;
    // This letter takes two bytes in UTF-8, so 200 of them make 400 bytes, while common file
    // systems allow 255 for one name.
    for (int i = 0; i < 200; ++i)
        longName += "\u00e9";
    EXPECT_EQ(SavePatch(*engine, 0, -1, pathOf(dir / "kept" / "other" / (longName + ".zqi")), BPath(), 1, false, true,
                        -1, false, false, nullptr),
              PatchSaveResult::kFailedReported);
    EXPECT_EQ(messages, std::vector<std::string>{kSamplesNotWrittenMessage});
    // Only `kept` remains: `other` was made before the sample folder failed, and it is taken away
    // again.
    EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"big", "big/a.wav", "big/b.wav", "kept"}));
}

TEST_F(PatchSavingTest, WallpapersBesideOrBelowTheInstrumentFileAreNotCollected)
{
    BProgram& p = instrument(0, {(dir / "a.wav").string()});
    struct Case {
        const char* what;
        fs::path programFile; // empty: never saved
        fs::path wallpaper;
        bool collected;
    };
    const Case cases[] = {
        {"beside the file", dir / "inst" / "Piano.zqi", dir / "inst" / "w.png", false},
        {"below its folder", dir / "inst" / "Piano.zqi", dir / "inst" / "pics" / "w.png", false},
        {"elsewhere", dir / "inst" / "Piano.zqi", dir / "other" / "w.png", true},
        {"an instrument without a file", fs::path(), dir / "inst" / "w.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Where the wallpaper counts as lying is judged from the program's current file, not from
        // the target Out.zqi. Without a file there is no folder to compare with, so the wallpaper
        // is collected.
        p.path = c.programFile.empty() ? BPath() : pathOf(c.programFile);
        p.editor.wallpaperFile = pathOf(c.wallpaper);
        // A new saver for each case, so wallpaperPrograms starts out empty.
        BEngine::PatchSaverWithSamples saver(engine.get());
        saver.setup(0, -1, pathOf(dir / "Out.zqi"), BPath(), 1, false, true, -1, false, false, nullptr);
        saver.gatherReferences();
        EXPECT_EQ(saver.wallpaperPrograms.size(), c.collected ? 1u : 0u);
    }
}

TEST_F(PatchSavingTest, ImpulseResponsesInTheProgramsOwnFolderAreLeftOut)
{
    // This entry and the next lie in the same folder and differ in the flag, so the flag decides
    // which one is left out, not the path.
    SER::CollectedImpulseEntry own{pathOf(dir / "hall.wav"), true, nullptr};
    SER::CollectedImpulseEntry elsewhere{pathOf(dir / "room.wav"), false, nullptr};
    BPath unreadable;
    // Points at ir.wav inside a container that does not exist, so the entry cannot be read and has
    // to be dropped although its flag is false.
    unreadable.setContainerPath(pathOf(dir / "missing.zqx"), BPath("ir.wav"));
    SER::CollectedImpulseEntry inMonolith{unreadable, false, nullptr};
    // The entry to keep appears twice, with a dropped one between, to show that repeated entries
    // are not merged.
    std::vector<SER::CollectedImpulseEntry> entries{own, elsewhere, inMonolith, elsewhere};
    // Works on the list in place: of the four entries, the first and third go and two remain.
    SER::dropSkippedSampleEntries(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, elsewhere.path);
    EXPECT_EQ(entries[1].path, elsewhere.path);
}

} // namespace
