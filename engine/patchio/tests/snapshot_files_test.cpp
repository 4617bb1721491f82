// Snapshot files: the bank chain of the sound information, saving and
// loading an instrument's settings, the group records of other
// instruments, the identity read of a snapshot and what the host hears.
#include "engine/patchio/snapshot_files.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/group.h"
#include "engine/model/script_processor.h"
#include "engine/model/snapshot.h"
#include "engine/patchio/records/snapshot_records.h"
#include "engine/patchio/sound_items.h"
#include "engine/patchio/tests/save_load_fixture.h"

#include "sound/qvsound/sound_info_item.h"
#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using containertest::pathOf;

// Each row is one call: the returned chain is compared with `chain`, and the library argument as
// the call left it with `stored`. A bank equal to the library, as in Strings/Strings/Violin, gives
// just Strings, Violin; an empty bank adds no element either.
TEST(SnapshotBankChain, DropsABankNamedAsTheLibraryAndNamesTheFactoryLibraryAsTheProduct)
{
    struct Case {
        std::string library, bank, instrument;
        std::vector<std::string> chain;
        std::string stored;
    };
    const Case cases[] = {
        {"Zantrel Factory Library", "Keys", "Grand", {"Zantrel", "Keys", "Grand"}, "Zantrel"},
        {"Strings", "Strings", "Violin", {"Strings", "Violin"}, "Strings"},
        {"Strings", "Solo", "Violin", {"Strings", "Solo", "Violin"}, "Strings"},
        {"Zantrel", "", "Mine", {"Zantrel", "Mine"}, "Zantrel"},
    };
    for (const Case& c : cases) {
        // The call rewrites its library argument, "Zantrel Factory Library" becoming "Zantrel", so
        // it gets a copy and the table row stays const.
        std::string library = c.library;
        EXPECT_EQ(snapshotBankChain(library, c.bank, c.instrument), c.chain) << c.library << "/" << c.bank;
        EXPECT_EQ(library, c.stored);
    }
}

// Records what the host is told.
struct RecordingHost final : SnapshotHostEvents {
    // Keeps the byte count and ignores the bytes, one entry per call. A count of 0 is recorded
    // too, and is how a test sees that the host was told there is nothing to show.
    void soundInformation(const uint8_t*, uint32_t count) override { counts.push_back(count); }
    void snapshotApplied() override { ++applied; }
    std::vector<uint32_t> counts;
    int applied = 0;
};

// Sets up message box and host as recorders before each test. A test then checks return values
// together with `messages`, because a failed save reports itself by a message and not by its
// result.
class SnapshotFilesTest : public containertest::SaveLoadTreeTest {
protected:
    void SetUp() override
    {
        SaveLoadTreeTest::SetUp();
        // The lambda captures this fixture and appends to `messages`, so it must not outlive the
        // test; TearDown takes it out again.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.emplace_back(text);
            return QV::GP::MessageBoxResult::ok;
        });
        setSnapshotHostEvents(&host);
    }
    void TearDown() override
    {
        // Both hooks point into this fixture and have to go before its members do. The base class
        // is torn down last, the reverse of SetUp.
        setSnapshotHostEvents(nullptr);
        QV::GP::setMessageBoxReplacement(nullptr);
        SaveLoadTreeTest::TearDown();
    }

    // An instrument at `address` saved to its own file, with `groups`
    // groups whose volumes are 0.1, 0.2, ...
    BProgram& savedInstrument(int32_t address, int32_t groups, const std::string& name)
    {
        BProgram& p = makeProgram(address, groups);
        p.name = BString(name.c_str());
        // Addresses count in steps of 128 per slot, so address 128 is saved as slot 1.
        EXPECT_EQ(save(dir / (name + ".zqi"), address / 128), 0);
        p.path = pathOf(dir / (name + ".zqi"));
        // The volumes are set after the instrument file is written, so that file does not hold
        // them. A test that finds them again knows they came from the snapshot.
        for (int32_t g = 0; g < groups; ++g)
            p.group(g)->volume = 0.1f * float(g + 1);
        return p;
    }
    std::vector<float> volumes(const BProgram& p)
    {
        std::vector<float> out;
        for (int32_t g = 0; g < p.groupCount(); ++g)
            out.push_back(p.group(g)->volume);
        return out;
    }

    RecordingHost host;
    // Texts of the message boxes in order of appearance. They add up over a test unless it clears
    // them.
    std::vector<std::string> messages;
};

TEST_F(SnapshotFilesTest, ASavedSnapshotRestoresTheSettingsChangedSince)
{
    BProgram& p = savedInstrument(0, 3, "Grand");
    p.group(1)->pan = -0.5f;
    const fs::path file = dir / "Bright.zqsn";
    // The result is 0 for a failed save as well, so the file's existence and the empty message
    // list below are what prove success.
    EXPECT_EQ(saveSnapshotFile(*engine, pathOf(file), 0), 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(messages.empty());
    EXPECT_STREQ(p.snapshot.currentName(), "Bright");
    EXPECT_STREQ(p.snapshotName.text(), "Bright");

    // The item's sound information: named after the file, the bank chain of
    // an instrument without library or banks.
    {
        BQVSRepository repository;
        // Reads the file back through the container classes and not through the snapshot loader,
        // so the stored item is checked independently of the load. Each pointer is asserted before
        // the next step follows it.
        ASSERT_TRUE(repository.read(pathOf(file).toFileName()).isOk());
        BQVSoundPreset* item = repository.patchItem().kind();
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->soundInfo(), nullptr);
        EXPECT_EQ(item->soundInfo()->name, "Bright");
        EXPECT_EQ(item->soundInfo()->bankPath, (std::vector<std::string>{"Zantrel", "Grand"}));
    }

    // Overwrites volumes and pan with values that differ from the saved ones; without this a load
    // that did nothing would pass.
    for (int32_t g = 0; g < 3; ++g)
        p.group(g)->volume = 0.9f;
    p.group(1)->pan = 0.25f;
    EXPECT_EQ(loadSnapshotFile(*engine, pathOf(file), 0), 0);
    EXPECT_TRUE(messages.empty());
    const std::vector<float> restored = volumes(p);
    ASSERT_EQ(restored.size(), 3u);
    // Group 0 must be back at 0.1, group 1 at 0.2 and group 2 at 0.3, within float rounding.
    for (int32_t g = 0; g < 3; ++g)
        EXPECT_NEAR(restored[size_t(g)], 0.1f * float(g + 1), 1e-6f) << g;
    EXPECT_FLOAT_EQ(p.group(1)->pan, -0.5f);
    EXPECT_TRUE(p.snapshot.mark);
    EXPECT_EQ(p.snapshot.data.name, "Bright");
    EXPECT_EQ(host.applied, 1);
    // Applying a snapshot changes the instrument relative to its own file, so it counts as
    // unsaved.
    EXPECT_TRUE(p.unsavedChanges);

    // The identity read names the instrument the snapshot belongs to.
    BSnapshotMetaData metadata;
    EXPECT_TRUE(readSnapshotFile(*engine, pathOf(file), metadata));
    EXPECT_EQ(metadata.libraryName, "Zantrel");
    EXPECT_EQ(metadata.instrumentName, "Grand");
    // This is the path savedInstrument put into the program after saving it; a later load uses it
    // to find the instrument.
    EXPECT_EQ(metadata.instrumentPath.toText(false, BPath::kPosix), (dir / "Grand.zqi").string());
}

TEST_F(SnapshotFilesTest, GroupRecordsBeyondTheInstrumentAreDroppedAndMissingOnesLeaveGroupsAlone)
{
    savedInstrument(0, 3, "Three");
    const fs::path file = dir / "three.zqsn";
    ASSERT_EQ(saveSnapshotFile(*engine, pathOf(file), 0), 0);

    // Three group records meet two groups: 0.1 and 0.2 are applied, and the third record has no
    // group to go to. The load still answers 0.
    BProgram& two = makeProgram(128, 2);
    EXPECT_EQ(loadSnapshotFile(*engine, pathOf(file), 128), 0);
    const std::vector<float> twoVolumes = volumes(two);
    ASSERT_EQ(twoVolumes.size(), 2u);
    EXPECT_NEAR(twoVolumes[0], 0.1f, 1e-6f);
    EXPECT_NEAR(twoVolumes[1], 0.2f, 1e-6f);

    BProgram& four = makeProgram(256, 4);
    // The file has records for groups 0 to 2 only. The 0.7 on group 3 is a marker that must
    // survive the load, while group 2 takes 0.3.
    four.group(3)->volume = 0.7f;
    EXPECT_EQ(loadSnapshotFile(*engine, pathOf(file), 256), 0);
    const std::vector<float> fourVolumes = volumes(four);
    EXPECT_NEAR(fourVolumes[2], 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(fourVolumes[3], 0.7f);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SnapshotFilesTest, AnInstrumentWithoutFileOrLibraryCannotBeSnapshotted)
{
    // makeProgram alone neither saves the instrument nor gives it a path, unlike savedInstrument,
    // so the snapshot would have no instrument to name.
    makeProgram(0, 1);
    const fs::path file = dir / "none.zqsn";
    EXPECT_EQ(saveSnapshotFile(*engine, pathOf(file), 0), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"could not save snapshot"});
    EXPECT_FALSE(fs::exists(file));
    // Any entry here fails the test, which also catches a partly written or temporary file under
    // another name.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        ADD_FAILURE() << "left behind: " << entry.path();

    // Over a snapshot that is there: the failed save keeps it whole.
    const fs::path kept = dir / "kept.zqsn";
    {
        std::ofstream out(kept, std::ios::binary);
        out << "an earlier snapshot";
    }
    EXPECT_EQ(saveSnapshotFile(*engine, pathOf(kept), 0), 0);
    // The list was not cleared, so two entries mean one message for each of the two failed saves.
    EXPECT_EQ(messages.size(), 2u);
    ASSERT_TRUE(fs::exists(kept));
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier snapshot");
    // Only the kept file may be in the folder; a second entry would be a leftover of the failed
    // save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(SnapshotFilesTest, ASnapshotMarkedReadOnlyIsNotReplaced)
{
    BProgram& p = savedInstrument(0, 3, "Grand");
    const fs::path file = dir / "Locked.zqsn";
    {
        std::ofstream out(file, std::ios::binary);
        // Plain text stands in for the old snapshot: the save is expected to leave it alone byte
        // for byte, and nothing here parses it.
        out << "an earlier snapshot";
    }
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(file, readOnly);
    EXPECT_EQ(saveSnapshotFile(*engine, pathOf(file), 0), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"could not save snapshot"});
    {
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier snapshot");
    }
    // The refused save must not have loosened the file's mode on the way. The mask limits the
    // comparison to the permission bits.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, readOnly);
    // The current name follows a successful save only; a refused one must not rename the
    // instrument's snapshot.
    EXPECT_STRNE(p.snapshot.currentName(), "Locked");

    // Writable again, the same save replaces it.
    messages.clear();
    // The add option keeps the read bits and sets only the owner's write bit.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(saveSnapshotFile(*engine, pathOf(file), 0), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_STREQ(p.snapshot.currentName(), "Locked");
}

TEST_F(SnapshotFilesTest, TheIdentityReadTellsSnapshotsFromOtherFiles)
{
    savedInstrument(0, 1, "Inst");
    BSnapshotMetaData metadata;
    // Marker names that show whether a read touched the metadata. They are still expected after
    // the text file.
    metadata.setNames("kept", "as is");
    // An instrument file: a patch of another kind.
    EXPECT_FALSE(readSnapshotFile(*engine, pathOf(dir / "Inst.zqi"), metadata));
    // A text file is no container: nothing to read, and no failure.
    zt::writeFile(dir / "notes.txt", std::vector<uint8_t>{'h', 'i', '\n'});
    // True does not by itself mean that a snapshot was found: for a file that is no container the
    // metadata stays as the caller passed it. A file of another kind and a missing file answer
    // false.
    EXPECT_TRUE(readSnapshotFile(*engine, pathOf(dir / "notes.txt"), metadata));
    EXPECT_TRUE(metadata.matches("kept", "as is"));
    EXPECT_FALSE(readSnapshotFile(*engine, pathOf(dir / "missing.zqsn"), metadata));
    EXPECT_TRUE(messages.empty());

    // Loading either applies nothing.
    EXPECT_EQ(loadSnapshotFile(*engine, pathOf(dir / "Inst.zqi"), 0), -1);
    // The load is stricter than the identity read: the same text file that read as true is refused
    // with -1, and without a message box.
    EXPECT_EQ(loadSnapshotFile(*engine, pathOf(dir / "notes.txt"), 0), -1);
    // Address 8192 would be slot 64, where this test has made no instrument.
    EXPECT_EQ(loadSnapshotFile(*engine, pathOf(dir / "Inst.zqi"), 8192), -1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(host.applied, 0);
}

TEST_F(SnapshotFilesTest, TheHostHearsTheSoundInformationOfTheOnlyInstrument)
{
    BProgram& first = makeProgram(0, 1);
    QV::SOUND::SoundInfoItem item;
    // The program needs an item of its own, since the published bytes are taken from it.
    ASSERT_TRUE(first.containerItem.assign(item));
    publishSoundInfo(*engine, false, false);
    ASSERT_EQ(host.counts.size(), 1u);
    EXPECT_GT(host.counts[0], 0u) << "one instrument: its item's bytes";

    // With the first flag set the host gets a count of 0 although there is one instrument. The
    // next call has both flags off and gets 0 because a second instrument exists.
    publishSoundInfo(*engine, true, false);
    makeProgram(128, 1);
    publishSoundInfo(*engine, false, false);
    // The first count is compared with itself because its exact size does not matter here; the
    // line checks that there were three calls and that the last two sent 0.
    EXPECT_EQ(host.counts, (std::vector<uint32_t>{host.counts[0], 0u, 0u}));
}

// A script that reports its persistent values and records what it is
// handed.
class ValueScript final : public ScriptProcessor {
public:
    using ScriptProcessor::ScriptProcessor;
    uint32_t executeCallback(int32_t, const BScriptEvent&) noexcept override { return 0; }
    // Replaces whatever the caller passed in, so the snapshot stores exactly what the test put
    // into `current`.
    void collectPersistentValues(std::vector<std::string>& values, bool) override { values = current; }
    // The values are recorded before the base class runs, so the record does not depend on what
    // that does with the pending list. A null text becomes an empty string, since std::string
    // cannot be built from a null pointer.
    void applyPersistentValues() override
    {
        for (const BString& value : pendingPersistentValues)
            applied.emplace_back(value.text() ? value.text() : "");
        ScriptProcessor::applyPersistentValues();
    }
    std::vector<std::string> current;
    std::vector<std::string> applied;
};

TEST_F(SnapshotFilesTest, TheSnapshotTypeDecidesWhetherScriptsTakeTheirValuesOrRestart)
{
    BProgram& p = savedInstrument(0, 1, "Scripted");
    auto* script = BPoolMem::allocateArray<ValueScript>(globalObjectPool(), 1, engine.get());
    ASSERT_NE(script, nullptr);
    p.scriptProcessors[0] = script;
    script->current = {"7", "x"};
    const fs::path file = dir / "values.zqsn";
    ASSERT_EQ(saveSnapshotFile(*engine, pathOf(file), 0), 0);

    // The values change after the save, so 7 and x in `applied` can only have come from the file.
    script->current = {"8", "y"};
    p.snapshotType = 1;
    ASSERT_EQ(loadSnapshotFile(*engine, pathOf(file), 0), 0);
    EXPECT_EQ(script->applied, (std::vector<std::string>{"7", "x"})) << "the running script takes them";
    EXPECT_EQ(p.scriptProcessors[0], script) << "and keeps running";

    // Type 0: the scripts are built again from their slots (a slot without
    // a source gets no script), the stored values wait for the new
    // initialisation.
    script->applied.clear();
    p.snapshotType = 0;
    ASSERT_EQ(loadSnapshotFile(*engine, pathOf(file), 0), 0);
    // Only the pointer is compared. The load may have ended the old script, so nothing may read
    // through `script` from here on.
    EXPECT_NE(p.scriptProcessors[0], script);
    EXPECT_TRUE(messages.empty());
}

} // namespace
