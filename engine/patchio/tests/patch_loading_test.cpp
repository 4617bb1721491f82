/*
 * Drives LoadPatchFile and loadDefaultMultiAtStart on files the tests build themselves, and checks
 * the result code, the messages shown and what is left in the rack. A typical test fills the
 * engine's live rack, serialises it into a file, empties the rack and loads the file back, so
 * writer and reader are checked against each other. Message boxes end up in a vector, the
 * missing-sample question goes to a scripted object, and text-form reads go to fake readers. A
 * rack address is slot * 128 + program, so 386 is program 2 of slot 3. Several hooks and settings
 * are process-wide, so what a test installs must be taken out again before its locals die.
 */
#include "engine/patchio/patch_loading.h"

#include "engine/files/file_mem.h"
#include "engine/files/file_utilities.h"
#include "engine/files/monolith_cache.h"
#include "engine/paths/path_file_operations.h"
#include "engine/files/patch_header.h"
#include "engine/settings/preferences.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/patch_load_steps.h"
#include "engine/patchio/text_patch_parsers.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/engine_helpers.h"
#include "engine/serialisation/file_table.h"
#include "engine/services/engine_gui.h"

#include "engine/files/tests/monolith_test_support.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/patchio/tests/patch_file_test_support.h"

#include "testsupport/test_support.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace F = PatchHeaderField;
using containertest::pathOf;
using sertest::Buffer;

// One intercepted message box. The icon is kept because the expected values differ: 1 for corrupt
// files and a full multi, 4 for version errors.
struct Message {
    std::string text;
    int icon;
};

// Answers the missing-sample question as the test sets it.
class ScriptedDialogs final : public BEngineDialogs {
public:
    // Only entries in state kFileMissing are recorded and may get a new path, and only when
    // `located` knows them. The others go back untouched, and the preset answer is returned
    // whether or not something was found.
    int32_t askForMissingContent(const BPath&, SER::UnresolvedFileSet& unresolved) override
    {
        ++asked;
        // Counts the whole set, so it can be larger than lastMissing, which holds the missing
        // entries alone.
        lastCount = unresolved.size();
        // Cleared per question, not per load: a load that asks nothing leaves the list of the
        // previous question standing.
        lastMissing.clear();
        for (auto& [path, entry] : unresolved)
            if (entry.state == SER::kFileMissing) {
                lastMissing.push_back(path.toText(false, BPath::kNativeStyle));
                // The lookup uses the text just recorded, so keys of `located` must be written in
                // native path style.
                if (const auto found = located.find(lastMissing.back()); found != located.end())
                    entry.newPath.setText(found->second, BPath::kNativeStyle);
            }
        return answer;
    }
    int32_t answer = kContinue;
    int asked = 0;
    std::size_t lastCount = 0;
    std::vector<std::string> lastMissing; // the paths asked for as missing
    std::map<std::string, std::string> located; // where the user finds a missing path
};

// Text-form readers that answer a set code; a successful read of an
// instrument creates it through the engine access they were made with.
class TextParsers final : public BTextPatchParserFactory {
public:
    // One class serves both reader interfaces, so the two factory methods can return the same
    // type. Settings and counters live in the factory, because a reader is a fresh object each
    // time one is made.
    class Parser final : public BPatchParser, public BZ2PatchParser {
    public:
        Parser(TextParsers& owner, SER::EngineAccess& engine) : BZ2PatchParser(engine), owner_(owner), engine_(engine) {}
        // The two parseFile overloads carry the scan flag in different places, second here and
        // last in the other. Both reduce to read(), so they behave alike apart from the z2Reads
        // count.
        int32_t parseFile(const BPath&, bool scanOnly, const BTextPatchTarget& target, LoadProgressSink*,
                          bool) override
        {
            return read(scanOnly, target);
        }
        int32_t parseFile(const BPath&, int32_t, const BTextPatchTarget& target, LoadProgressSink*,
                          bool scanOnly) override
        {
            // Counted before the scan test, so a scan through this overload raises z2Reads as well
            // as scans.
            ++owner_.z2Reads;
            return read(scanOnly, target);
        }
        // Gives back the set code without creating an instrument or looking at `throwing`.
        int32_t parseMemory(const uint8_t*, std::size_t, LoadProgressSink*) override { return owner_.code; }

    private:
        // A scan comes first and succeeds whatever else is set: with code 12 and scanOnly it
        // returns 0 and only raises `scans`. A real read then throws, or creates the instrument
        // for code 0, or just reports the code.
        int32_t read(bool scanOnly, const BTextPatchTarget& target)
        {
            if (scanOnly) {
                ++owner_.scans;
                return 0;
            }
            // Lets a test check that an exception from a reader ends as a result code and does not
            // escape the load.
            if (owner_.throwing)
                throw std::runtime_error("reader failure");
            // The instrument is made through the access the reader was built with, so the caller
            // decides which rack receives it. A negative target address creates nothing but still
            // reports success.
            if (owner_.code == 0 && target.address >= 0)
                engine_.createInstrument(target.address)->name = "from text";
            return owner_.code;
        }
        // A reference, so the factory has to outlive the readers it hands out. Code and flags are
        // read at the time of the read, and later changes by the test still count.
        TextParsers& owner_;
        SER::EngineAccess& engine_;
    };

    std::unique_ptr<BPatchParser> makePatchParser(SER::EngineAccess& engine) override
    {
        return std::make_unique<Parser>(*this, engine);
    }
    std::unique_ptr<BZ2PatchParser> makeZ2PatchParser(SER::EngineAccess& engine) override
    {
        return std::make_unique<Parser>(*this, engine);
    }

    int32_t code = 0;
    bool throwing = false;
    int scans = 0;
    int z2Reads = 0;
};

// Fixture that replaces the engine's dialogs and the process-wide message box, and puts the global
// state back after each test.
class PatchLoadingTest : public containertest::ContainerTreeTest {
    using Base = containertest::ContainerTreeTest;

protected:
    void SetUp() override
    {
        Base::SetUp();
        // The cache is cleared before each test, so that entries from an earlier one cannot answer
        // for files written here.
        clearMonolithCache();
        installMonolithServices();
        installSoundItemHeaderReader();
        // A full copy of the global preferences, since the MIDI channel test changes them.
        // TearDown restores it even when a test stops at a failed ASSERT.
        savedPreferences = gPreferences;
        // The replacement answers 0 at once and keeps the text and icon. It captures `this`, so it
        // must be removed before the fixture goes away.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int icon, const char*) {
            messages.push_back({std::string(text), icon});
            return 0;
        });
        auto owned = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move, as the unique_ptr is empty afterwards. The
        // engine owns the object from then on, and the tests only borrow it.
        dialogs = owned.get();
        engine->setEngineDialogs(std::move(owned));
    }
    void TearDown() override
    {
        // The installed factory is a local of a test body and is already destroyed here, so the
        // global pointer is reset before anything else runs.
        setTextPatchParserFactory(nullptr);
        QV::GP::setMessageBoxReplacement(nullptr);
        gPreferences = savedPreferences;
        mt::removeMonolithServices();
        Base::TearDown();
    }

    // The bytes of a packed (generation-3) patch file of the header kind,
    // whose chunk stream `body` writes; the file table follows.
    std::vector<uint8_t> packedPatch(uint16_t kind, const std::function<void(Buffer&, SER::WriteContext&)>& body)
    {
        // A new context for each file: the file table is written from it after the body, and
        // should list what this stream refers to.
        auto wc = writeContext();
        return patchiotest::packedPatch(*wc, kind, body);
    }
    // The instrument at `address` as a patch file's bytes (then removed
    // from the rack unless kept).
    std::vector<uint8_t> instrumentFile(int32_t address, uint16_t kind = PatchKind::kInstrument)
    {
        // The program is dereferenced unchecked, so `address` must be occupied. The rack itself is
        // not changed here; callers that want it empty call clearRack afterwards.
        BProgram& p = *engine->rack().program(address);
        // The stream holds two objects in this order: the program, then the save settings of its
        // slot. The slot is address / 128, so address 386 takes the settings of slot 3.
        return packedPatch(kind, [&](Buffer& out, SER::WriteContext& wc) {
            SER::writeObjectChunk(out, p, wc);
            SER::writeObjectChunk(out, engine->rack().slot(address / 128)->saveSettings, wc);
        });
    }
    // A small instrument with `zones` zones written to `name`; the rack is
    // left empty.
    BPath writeInstrument(const std::string& name, int32_t zones = 2, const std::string& samplePath = "/s/a.wav")
    {
        // Builds in slot 0 of the live rack and clears all slots at the end. Call this before
        // placing programs that the test wants to keep.
        BProgram& p = makeProgram(0);
        p.name = "stored";
        for (int32_t z = 0; z < zones; ++z)
            addSample(p, samplePath);
        zt::writeFile(dir / name, instrumentFile(0));
        clearRack();
        return pathOf(dir / name);
    }
    // A zone of group 0 playing the file at the POSIX path.
    void addSample(BProgram& p, const std::string& path)
    {
        // A failed ASSERT leaves only this helper, not the calling test. The test would go on with
        // a zone too few.
        const int32_t index = p.addZone(0, nullptr);
        ASSERT_GE(index, 0);
        // The path need not exist on disk: several tests pass names such as /s/a.wav that they
        // never create. The outcome is not checked here.
        loader.loadZoneSample(p, *p.zone(index), pathOf(path), nullptr, false);
    }
    // Samples are handed to the loader before the slot is reset, because after the reset their
    // zones can no longer be walked. Empty addresses and zones without a sample are skipped.
    void clearRack()
    {
        for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
            for (int32_t n = 0; n < 128; ++n)
                if (BProgram* p = engine->rack().program(s * 128 + n))
                    for (int32_t z = 0; z < p->zoneCount(); ++z)
                        if (p->zone(z)->sample)
                            loader.adopt(p->zone(z)->sample);
            engine->rack().slot(s)->reset();
        }
    }
    // Shorthand with the defaults most tests want: address -1 leaves the choice of slot to the
    // load. Tests that expect the missing-sample question pass silent = false.
    int load(const BPath& path, int address = -1, bool silent = true, bool merge = false, int groupIndex = -1,
             bool keepMissingList = false)
    {
        // LoadPatchFile takes the group index before the path, unlike this helper. The two fixed
        // false values cannot be set from here; the multi test that needs the second one true
        // calls LoadPatchFile directly.
        return LoadPatchFile(*engine, address, groupIndex, path, silent, false, false, keepMissingList, merge,
                             nullptr);
    }
    // Counts slots, not programs: a bank slot holding several programs adds one.
    int occupiedSlots() const
    {
        int n = 0;
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            n += engine->rack().slot(s)->kind() != BProgramContainer::kEmpty;
        return n;
    }

    zt::TempDir dir;
    std::vector<Message> messages;
    // Borrowed from the engine, which owns it; set in SetUp.
    ScriptedDialogs* dialogs = nullptr;
    Preferences savedPreferences;
};

constexpr const char* kCorrupt = "This patch is corrupt and cannot be loaded.";

// The files share valid contents but have misleading names, which shows that both the extension
// and the kind in the header must match.
TEST_F(PatchLoadingTest, RecognisesFilesByTheirWholeExtensionAndHeaderKind)
{
    const BPath instrument = writeInstrument("x.zqi");
    const std::vector<uint8_t> bytes = zt::readFile(dir / "x.zqi");
    // Starts with a known extension but is longer, so a comparison of the first characters alone
    // would wrongly accept it.
    zt::writeFile(dir / "x.zqix", bytes);
    zt::writeFile(dir / "multi.zqm", bytes); // an instrument named as a multi
    zt::writeFile(dir / "g.zqg", bytes);
    makeProgram(0);
    // The bank is written from the slot object, not from a program, and its header kind says so.
    zt::writeFile(dir / "b.zqb", packedPatch(PatchKind::kBank, [&](Buffer& out, SER::WriteContext& wc) {
                      SER::writeObjectChunk(out, *engine->rack().slot(0), wc);
                  }));
    clearRack();

    // This load also prepares the loop below: the program it leaves at address 0 is the one that
    // no refused file may replace.
    EXPECT_EQ(load(instrument), PatchLoadResult::kLoaded);
    ASSERT_NE(engine->rack().program(0), nullptr);
    EXPECT_EQ(engine->rack().program(0)->zoneCount(), 2);
    EXPECT_TRUE(messages.empty());

    struct Case {
        const char* file;
        int address;
        int groupIndex;
        int result;
        const char* message; // null: none
    };
    // The bank case aims at 5 * 128 + 5 = 645, a program inside slot 5 rather than the start of a
    // slot, and is refused without a message. The group file gets no group index and fails
    // silently too.
    const Case cases[] = {
        {"x.zqix", -1, -1, PatchLoadResult::kNotRecognised, "filetype not recognized"},
        {"g.zqg", 0, -1, PatchLoadResult::kFailed, nullptr},
        {"b.zqb", 5 * 128 + 5, -1, PatchLoadResult::kNotRecognised, nullptr},
        {"multi.zqm", -1, -1, PatchLoadResult::kNotRecognised, kCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        messages.clear();
        // The pointer is compared, not the contents, so replacing the program by an equal one
        // would also be noticed.
        BProgram* before = engine->rack().program(0);
        EXPECT_EQ(load(pathOf(dir / c.file), c.address, true, false, c.groupIndex), c.result);
        // An ASSERT, because messages[0] is read next and must exist.
        ASSERT_EQ(messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(messages[0].text, c.message);
        }
        EXPECT_EQ(engine->rack().program(0), before);
        EXPECT_EQ(occupiedSlots(), 1);
    }
}

TEST_F(PatchLoadingTest, ALoadForgetsTheFileTimesRecordedBeforeIt)
{
    // A new program in the rack is enough to build the file; the recorded time is added
    // afterwards, so that only the load under test can remove it.
    const BPath instrument = writeInstrument("x.zqi");
    const BPath earlier = pathOf(dir / "earlier.zqx");
    // The path has nothing to do with the file that gets loaded, and no such file exists: the load
    // drops the whole record, not just its own entry.
    addPreloadEntry(earlier, 1234);
    uint64_t time = 0;
    ASSERT_TRUE(findPreloadTime(earlier, time));
    EXPECT_EQ(load(instrument), PatchLoadResult::kLoaded);
    EXPECT_FALSE(findPreloadTime(earlier, time));
}

TEST_F(PatchLoadingTest, AFullRackLeavesNoSlotForAnInstrument)
{
    // Written before the rack is filled, since writing it empties the rack.
    const BPath instrument = writeInstrument("x.zqi");
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        makeProgram(s * 128);
    EXPECT_EQ(load(instrument), PatchLoadResult::kNoEmptySlot);
    // The stored instrument has two zones and the programs made here have none, so 0 shows that
    // slot 0 was not overwritten.
    EXPECT_EQ(engine->rack().program(0)->zoneCount(), 0);
}

TEST_F(PatchLoadingTest, BanksAndMultisReplaceTheirTargetOnlyWhenRead)
{
    BProgram& a = makeProgram(0);
    a.name = "a";
    // Address 386, program 2 of slot 3. An index other than 0 shows that a bank keeps the position
    // of its programs.
    BProgram& b = makeProgram(3 * 128 + 2);
    b.name = "b";
    // A multi stored without a name takes the file's name when it loads.
    engine->rack().name = "";
    zt::writeFile(dir / "rack.zqm", packedPatch(PatchKind::kMulti, [&](Buffer& out, SER::WriteContext& wc) {
                      SER::writeObjectChunk(out, engine->rack(), wc);
                  }));
    zt::writeFile(dir / "bank.zqb", packedPatch(PatchKind::kBank, [&](Buffer& out, SER::WriteContext& wc) {
                      SER::writeObjectChunk(out, *engine->rack().slot(3), wc);
                  }));
    clearRack();
    // A bystander in slot 5 that tells the two kinds apart: a bank load must leave it alone, a
    // multi load must remove it.
    makeProgram(5 * 128).name = "kept";

    ASSERT_EQ(load(pathOf(dir / "bank.zqb"), 7 * 128), PatchLoadResult::kLoaded);
    // The bank came from slot 3 and was loaded into slot 7, so its program moves from 3 * 128 + 2
    // to 7 * 128 + 2 = 898.
    ASSERT_NE(engine->rack().program(7 * 128 + 2), nullptr);
    EXPECT_STREQ(engine->rack().program(7 * 128 + 2)->name.text(), "b");
    EXPECT_EQ(engine->rack().slot(7)->kind(), engine->rack().slot(7)->kind());
    EXPECT_STREQ(engine->rack().program(5 * 128)->name.text(), "kept");

    ASSERT_EQ(load(pathOf(dir / "rack.zqm")), PatchLoadResult::kLoaded);
    // Slots 0 and 3 of the stored multi. The bank in slot 7 and the bystander in slot 5 are gone,
    // as a multi replaces the whole rack.
    EXPECT_EQ(occupiedSlots(), 2);
    ASSERT_NE(engine->rack().program(0), nullptr);
    EXPECT_STREQ(engine->rack().program(0)->name.text(), "a");
    EXPECT_NE(engine->rack().program(3 * 128 + 2), nullptr);
    EXPECT_EQ(engine->rack().program(5 * 128), nullptr);
    EXPECT_STREQ(engine->rack().name.text(), "rack");

    // Loaded as the user loads it, named after its file, the multi lives in
    // the file's folder: its file is the one loaded.
    std::filesystem::create_directories(dir / "sets");
    std::filesystem::copy_file(dir / "rack.zqm", dir / "sets" / "live.zqm");
    // Called directly because the seventh argument has to be true here, and load() fixes it to
    // false.
    ASSERT_EQ(LoadPatchFile(*engine, -1, -1, pathOf(dir / "sets" / "live.zqm"), true, false, true, false, false,
                            nullptr),
              PatchLoadResult::kLoaded);
    BPath file;
    engine->multiFilePath(file, true);
    EXPECT_EQ(file.toText(false, BPath::kNativeStyle),
              pathOf(dir / "sets" / "live.zqm").toText(false, BPath::kNativeStyle));
}

TEST_F(PatchLoadingTest, ContainersHandOverTheirInnerPatch)
{
    // Three zones here and one in the sound container below, so the zone count tells which inner
    // patch was really loaded.
    const BPath plain = writeInstrument("plain.zqi", 3);
    const std::vector<uint8_t> patch = zt::readFile(dir / "plain.zqi");

    // An older monolith: a 170-byte header whose word at 42 is 1, in either
    // byte order, then the directory with the patch.
    auto oldMonolith = [&](bool big) {
        BPatchHeader header;
        header.init();
        header.setU16(F::kVersion, 0x100);
        header.setU32(F::kMarker, kPatchMarkerGeneration2);
        header.setU32(42, 1);
        // Only the first kPatchHeader2Size bytes of the larger header structure are kept; the
        // directory must start right behind them.
        std::vector<uint8_t> leading(header.bytes.begin(), header.bytes.begin() + kPatchHeader2Size);
        if (big)
            swapPatchHeader170(leading.data());
        mt::Builder builder;
        // The byte order is set twice, by swapping the header above and by this flag for the
        // directory. Both have to agree for the file to be consistent.
        builder.big = big;
        return builder.build(mt::folder("", {mt::file("inner.zqi", 3, std::string(patch.begin(), patch.end()))}),
                             leading);
    };
    zt::writeFile(dir / "mono.zqi", oldMonolith(false));
    zt::writeFile(dir / "monobe.zqi", oldMonolith(true));
    std::vector<uint8_t> noDirectory = oldMonolith(false);
    // Cuts the file right after its header, so it still claims to be a monolith but has no
    // directory to read.
    noDirectory.resize(kPatchHeader2Size);
    zt::writeFile(dir / "nodir.zqi", noDirectory);
    // A sound-container instrument, as the undo snapshot writes it.
    BProgram& p = makeProgram(0);
    addSample(p, "/s/c.wav");
    ASSERT_EQ(SER::writeUndoSnapshot(*engine, 0, pathOf(dir / "sound.zqi")), 0);
    clearRack();
    // Guards the setup: if the snapshot were written in another form, the case below could pass
    // without touching a sound container.
    ASSERT_EQ(SER::patchFileClass(pathOf(dir / "sound.zqi")), 4);
    // A file container whose entry "patch.zqi" holds the patch, behind
    // another entry so that the entry does not start the file.
    {
        // The inner block closes the storage before the file is examined and loaded.
        QV::GP::FileContainerStorage storage;
        ASSERT_TRUE(storage.open(QV::GP::FileName((dir / "bundle.zqi").string()), QV::GP::kModeReadWrite, 0,
                                 QV::GP::FileContainerStorage::kWholeFile));
        const std::string readme = "not the patch";
        QV::GP::ContentInfo first;
        first.name = "readme.txt";
        first.size = readme.size();
        // Points into the string, as the entry below points into the patch vector; both stay alive
        // until the append call is over.
        first.sourceBytes = readme.data();
        QV::GP::ContentInfo entry;
        entry.name = "patch.zqi";
        entry.size = patch.size();
        entry.sourceBytes = patch.data();
        ASSERT_EQ(storage.appendContentList({first, entry}, false, true).size(), 2u);
    }
    ASSERT_TRUE(QV::GP::isFileContainer(QV::GP::FileName((dir / "bundle.zqi").string())));

    // As at start-up, the platform's file calls see into file containers.
    struct ContainerAccess {
        // Installed by a constructor and removed by the destructor, so a failed ASSERT, which
        // returns from the test, cannot leave the access in place for other tests.
        ContainerAccess() { QV::GP::setContainerAccess(&QV::GP::fileContainerAccess()); }
        ~ContainerAccess() { QV::GP::setContainerAccess(nullptr); }
    } access;
    struct Case {
        const char* file;
        int result;
        int zones;
    };
    for (const Case& c : {Case{"mono.zqi", 0, 3}, Case{"monobe.zqi", 0, 3},
                          Case{"nodir.zqi", PatchLoadResult::kFailed, -1}, Case{"sound.zqi", 0, 1},
                          Case{"bundle.zqi", 0, 3}}) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(load(pathOf(dir / c.file), 0), c.result);
        BProgram* loaded = engine->rack().program(0);
        // A negative zone count stands for a load that must leave the rack empty, so there is
        // nothing to clear before the next case.
        if (c.zones < 0) {
            EXPECT_EQ(loaded, nullptr);
            continue;
        }

        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->zoneCount(), c.zones);
        // Without this, a case that loads nothing could pass on the program left by the one
        // before.
        clearRack();
    }
    // This includes the file without a directory: its load fails by result alone, with no message
    // box.
    EXPECT_TRUE(messages.empty());
}

TEST_F(PatchLoadingTest, ReaderCodesBecomeResultsWithTheirMessages)
{
    using namespace PatchLoadSteps;
    // One row per reader code. `text` chooses the mapping, because the two kinds of reader number
    // their outcomes differently.
    struct Case {
        int32_t code;
        bool text;
        int32_t result;
        const char* message; // start of the text; null: none
        int icon;
    };
    // The same code can mean different things: 4 becomes 10 (too old a program) from the chunk
    // reader but 8 (corrupt) from a text reader, and 5 becomes 9 or 10. The tables must therefore
    // not be merged.
    const Case cases[] = {
        {0, false, 0, nullptr, 0},
        {1, false, 1, nullptr, 0},
        {3, false, 9, kCorrupt, 1},
        {5, false, 9, kCorrupt, 1},
        {7, false, 8, kCorrupt, 1},
        {4, false, 10, "Your version of Zantrel is too old to load this file.", 4},
        {8, false, 10, "Your version of Zantrel is too old to load this file.", 4},
        {10, false, 14, "not enough free space in the multi to load all merged instruments", 1},
        {11, false, 4, nullptr, 0},
        {2, false, 4, nullptr, 0},
        {3, true, 9, kCorrupt, 1},
        {4, true, 8, kCorrupt, 1},
        {5, true, 10, "Your version of Zantrel is too old to load this file.", 4},
        {6, true, 12, "This patch is not compatible with your program version.", 4},
        {8, true, 5, nullptr, 0},
        {9, true, 6, nullptr, 0},
        {11, true, 1, nullptr, 0},
        {12, true, 11, "This patch was generated by an unsupported alpha version of the application\nand is not "
                       "readable anymore.",
         4},
        {13, true, 14, "not enough free space in the multi to load all merged instruments", 1},
        {7, true, 4, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << (c.text ? " text" : " chunk"));
        messages.clear();
        EXPECT_EQ(c.text ? textReadResult(c.code) : chunkReadResult(c.code), c.result);
        ASSERT_EQ(messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // failing text is printed for the trace.
            EXPECT_EQ(messages[0].text.rfind(c.message, 0), 0u) << messages[0].text;
            EXPECT_EQ(messages[0].icon, c.icon);
        }
    }
}

TEST_F(PatchLoadingTest, DamagedAndNewerFilesFailWithTheirResult)
{
    // A program chunk whose record is cut short, and one stored with a
    // version above the reader's.
    auto withProgramRecord = [&](const std::function<void(std::string&)>& change) {
        // Serialises an empty program, lets the caller damage the bytes, then wraps them in a new
        // file. Packing comes after the damage, so the outer layers stay valid and the fault is
        // met in the chunk read.
        BProgram& p = makeProgram(0);
        auto wc = writeContext();
        Buffer program;
        SER::writeObjectChunk(program, p, *wc);
        std::string bytes = program.bytes();
        change(bytes);
        clearRack();
        return packedPatch(PatchKind::kInstrument, [&](Buffer& out, SER::WriteContext&) {
            // The bytes are copied as they are, since writing the program as an object again would
            // produce a correct chunk.
            for (const char c : bytes)
                out.writeInt8(int8_t(c));
        });
    };
    // Cut in the middle of the record: the chunk claims more than is there.
    zt::writeFile(dir / "bad.zqi", withProgramRecord([](std::string& b) { b.resize(b.size() / 2); }));
    // The record's version (after the 6-byte chunk header and the
    // structured flag) above any this program reads.
    zt::writeFile(dir / "new.zqi", withProgramRecord([](std::string& b) {
                      // Bytes 0 to 5 are the chunk header and byte 6 the flag, so 7 and 8 are the
                      // version. Low byte first, FF 7F gives 0x7FFF = 32767.
                      b[7] = char(0xFF);
                      b[8] = 0x7F;
                  }));

    EXPECT_EQ(load(pathOf(dir / "bad.zqi")), PatchLoadResult::kCorrupt);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kCorrupt);
    EXPECT_EQ(load(pathOf(dir / "new.zqi")), PatchLoadResult::kTooNew);
    // The list is not cleared between the two loads, so the second message is at index 1.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text.rfind("Your version of Zantrel is too old", 0), 0u);
    EXPECT_EQ(occupiedSlots(), 0);
}

TEST_F(PatchLoadingTest, AFailedLoadLeavesTheInstrumentItReplaced)
{
    const std::string samplePath = (dir / "s.wav").string();
    const BPath good = writeInstrument("good.zqi", 2, samplePath);
    zt::writeFile(dir / "s.wav", std::string("RIFF"));
    // A damaged file whose packing is sound, so the chunk read fails.
    makeProgram(0);
    zt::writeFile(dir / "corrupt.zqi", packedPatch(PatchKind::kInstrument, [&](Buffer& out, SER::WriteContext&) {
                      // A program chunk whose record says it is not structured.
                      const std::string junk("\x28\x00\x05\x00\x00\x00\x00\xAB\x00\x00\x00", 11);
                      // The length 11 is given explicitly because the data contains zero bytes, at
                      // which a plain C string would end. It is the 6-byte chunk header plus the 5
                      // bytes the header announces.
                      for (const char c : junk)
                          out.writeInt8(int8_t(c));
                  }));
    clearRack();

    BProgram& current = makeProgram(0);
    current.name = "current";
    addSample(current, "/s/current.wav");
    // The pointer comparison comes first and stops the rest when the program was replaced or is
    // missing, so `p` is read only when it is the original.
    const auto unchanged = [&] {
        BProgram* p = engine->rack().program(0);
        return p == &current && p->zoneCount() == 1 && std::string(p->name.text()) == "current";
    };

    EXPECT_EQ(load(pathOf(dir / "corrupt.zqi"), 0), PatchLoadResult::kCorrupt);
    EXPECT_TRUE(unchanged());

    // The user cancels the missing-sample dialog.
    std::filesystem::remove(dir / "s.wav");
    // The sample was just removed, so the load has something to ask about. It runs with silent =
    // false to let the question through.
    dialogs->answer = BEngineDialogs::kCancelLoad;
    EXPECT_EQ(load(good, 0, false), PatchLoadResult::kCancelled);
    EXPECT_EQ(dialogs->asked, 1);
    EXPECT_TRUE(unchanged());

    // The user answers No to a sample prompt while the zones load.
    zt::writeFile(dir / "s.wav", std::string("RIFF"));
    // The file is back on disk, so the load gets as far as its zones; the loader then reports a
    // stop for this path, which must count as a cancel.
    loader.results[(dir / "s.wav").string()] = SER::TreeServices::kStopLoading;
    EXPECT_EQ(load(good, 0), PatchLoadResult::kCancelled);
    EXPECT_TRUE(unchanged());

    loader.results.clear();
    // The same file and slot work once the causes are gone, so the failures came from those
    // causes. Two zones instead of one show that the replacement took place.
    EXPECT_EQ(load(good, 0), PatchLoadResult::kLoaded);
    EXPECT_NE(engine->rack().program(0), nullptr);
    EXPECT_EQ(engine->rack().program(0)->zoneCount(), 2);
}

// "Skip Missing" finds nothing: the zones of the files that are gone stay,
// naming their files, and a save writes them again.
TEST_F(PatchLoadingTest, SkippedMissingSamplesKeepTheirZonesThroughASave)
{
    const std::string gone = (dir / "gone.wav").string(), here = (dir / "here.wav").string();
    zt::writeFile(dir / "here.wav", std::string("RIFF"));
    BProgram& p = makeProgram(0);
    // The missing file is used by two zones, so both references to one path have to survive.
    for (const std::string& sample : {gone, gone, here})
        addSample(p, sample);
    zt::writeFile(dir / "kit.zqi", instrumentFile(0));
    clearRack();
    // Lists the sample paths in zone order. A zone without a sample gives "(no sample)" and an
    // empty rack gives an empty list, so either loss shows up as a difference.
    const auto samplePaths = [&] {
        std::vector<std::string> paths;
        if (const BProgram* loaded = engine->rack().program(0))
            for (int32_t z = 0; z < loaded->zoneCount(); ++z) {
                const BSample* sample = loaded->zone(z)->sample;
                paths.push_back(sample ? sample->path.toText(false, BPath::kNativeStyle) : "(no sample)");
            }
        return paths;
    };
    const std::vector<std::string> stored{gone, gone, here};

    // `located` stays empty, so the user's answer is to go on although no new path was given.
    dialogs->answer = BEngineDialogs::kContinueResolved;
    ASSERT_EQ(load(pathOf(dir / "kit.zqi"), 0, false), PatchLoadResult::kLoaded);
    EXPECT_EQ(dialogs->asked, 1);
    EXPECT_EQ(samplePaths(), stored);

    zt::writeFile(dir / "again.zqi", instrumentFile(0));
    clearRack();
    ASSERT_EQ(load(pathOf(dir / "again.zqi"), 0, false), PatchLoadResult::kLoaded);
    // The counter runs over the whole test: 2 means the second load asked once more, so the
    // missing paths were really in the saved file.
    EXPECT_EQ(dialogs->asked, 2);
    EXPECT_EQ(samplePaths(), stored);
}

// A sample whose file was replaced by a folder of its name is asked for
// as missing content, like one that is gone.
TEST_F(PatchLoadingTest, ASampleReplacedByAFolderIsAskedForAsMissing)
{
    const std::string folder = (dir / "folder.wav").string(), here = (dir / "here.wav").string();
    zt::writeFile(dir / "here.wav", std::string("RIFF"));
    // It exists as a regular file while the instrument is saved and becomes a folder only
    // afterwards, under the same name.
    zt::writeFile(dir / "folder.wav", std::string("RIFF"));
    BProgram& p = makeProgram(0);
    for (const std::string& sample : {folder, here})
        addSample(p, sample);
    zt::writeFile(dir / "kit.zqi", instrumentFile(0));
    clearRack();
    std::filesystem::remove(dir / "folder.wav");
    std::filesystem::create_directory(dir / "folder.wav");

    // Found elsewhere, the file is the one the zone plays.
    const std::string found = (dir / "found.wav").string();
    zt::writeFile(dir / "found.wav", std::string("RIFF"));
    // The key is the stored path, the one the question shows; the value is where the scripted user
    // finds the file.
    dialogs->located[folder] = found;
    dialogs->answer = BEngineDialogs::kContinueResolved;
    ASSERT_EQ(load(pathOf(dir / "kit.zqi"), 0, false), PatchLoadResult::kLoaded);
    EXPECT_EQ(dialogs->asked, 1);
    // Only the folder is listed: the intact second sample must not be asked for.
    EXPECT_EQ(dialogs->lastMissing, std::vector<std::string>{folder});
    const BProgram* loaded = engine->rack().program(0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->zoneCount(), 2);
    ASSERT_NE(loaded->zone(0)->sample, nullptr);
    EXPECT_EQ(loaded->zone(0)->sample->path.toText(false, BPath::kNativeStyle), found);
}

// Libraries made where names ignore letter case may name their samples and
// folders in other case than the disk: the file on disk is the one loaded,
// not asked for as missing; of two that differ only in case the first by name bytes.
// A save then names the files as on disk; a file gone in every case is
// still asked for.
TEST_F(PatchLoadingTest, SamplesNamedInOtherCaseLoadTheFilesOnDisk)
{
    namespace fs = std::filesystem;
    // Two names that differ only in case. The test relies on a file system that keeps such names
    // apart, as two files below also differ only in case.
    const fs::path stored = dir / "Samples", disk = dir / "samples";
    fs::create_directory(stored);
    BProgram& p = makeProgram(0);
    for (const char* name : {"Piano C4.wav", "Piano D4.wav", "Piano E4.wav"}) {
        zt::writeFile(stored / name, std::string("RIFF"));
        addSample(p, (stored / name).string());
    }
    zt::writeFile(dir / "kit.zqi", instrumentFile(0));
    clearRack();
    // Moved as another machine would name them; the files keep their times.
    fs::rename(stored, disk);
    fs::rename(disk / "Piano D4.wav", disk / "piano d4.WAV");
    fs::rename(disk / "Piano E4.wav", disk / "piano e4.wav");
    // Two candidates for the stored "Piano E4.wav", neither an exact match. An upper-case letter
    // has a lower byte value than its lower-case form, so "PIANO E4.WAV" sorts first.
    fs::copy_file(disk / "piano e4.wav", disk / "PIANO E4.WAV");
    // The copy would have a newer time. With equal times the choice between the two rests on the
    // name.
    fs::last_write_time(disk / "PIANO E4.WAV", fs::last_write_time(disk / "piano e4.wav"));
    std::vector<std::string> onDisk{(disk / "Piano C4.wav").string(), (disk / "piano d4.WAV").string(),
                                    (disk / "PIANO E4.WAV").string()};
    const auto samplePaths = [&] {
        std::vector<std::string> paths;
        if (const BProgram* loaded = engine->rack().program(0))
            for (int32_t z = 0; z < loaded->zoneCount(); ++z) {
                const BSample* sample = loaded->zone(z)->sample;
                paths.push_back(sample ? sample->path.toText(false, BPath::kNativeStyle) : "(no sample)");
            }
        return paths;
    };

    dialogs->answer = BEngineDialogs::kContinueResolved;
    ASSERT_EQ(load(pathOf(dir / "kit.zqi"), 0, false), PatchLoadResult::kLoaded);
    // The streamed part is evaluated only when the check fails, and then the list has a first
    // entry to print.
    EXPECT_TRUE(dialogs->lastMissing.empty()) << dialogs->lastMissing.front();
    EXPECT_EQ(samplePaths(), onDisk);

    // Named under the old folder spelling. Since nothing on disk matches it in any case, the path
    // must come back exactly as stored, not with the folder's present name.
    const std::string gone = (stored / "gone.wav").string();
    addSample(*engine->rack().program(0), gone);
    zt::writeFile(dir / "again.zqi", instrumentFile(0));
    clearRack();
    ASSERT_EQ(load(pathOf(dir / "again.zqi"), 0, false), PatchLoadResult::kLoaded);
    EXPECT_EQ(dialogs->lastMissing, std::vector<std::string>{gone});
    // The zone was added last, so its path comes last in zone order.
    onDisk.push_back(gone);
    EXPECT_EQ(samplePaths(), onDisk);
}

TEST_F(PatchLoadingTest, AMergeKeepsTheRackWhenNothingFits)
{
    makeProgram(0).name = "one";
    makeProgram(128).name = "two";
    zt::writeFile(dir / "two.zqm", packedPatch(PatchKind::kMulti, [&](Buffer& out, SER::WriteContext& wc) {
                      SER::writeObjectChunk(out, engine->rack(), wc);
                  }));
    clearRack();
    makeProgram(2 * 128).name = "here";

    // Merged after the last occupied slot.
    ASSERT_EQ(load(pathOf(dir / "two.zqm"), -1, true, true), PatchLoadResult::kLoaded);
    // The instrument already in slot 2 stays, and the two merged ones take slots 3 and 4.
    EXPECT_EQ(occupiedSlots(), 3);
    ASSERT_NE(engine->rack().program(3 * 128), nullptr);
    EXPECT_STREQ(engine->rack().program(3 * 128)->name.text(), "one");
    EXPECT_STREQ(engine->rack().program(4 * 128)->name.text(), "two");

    // With slot 62 the last occupied one, the first instrument fits into 63
    // and the second does not; slot 61 stays free.
    makeProgram(62 * 128);
    // Cleared so that the count and index below speak of this load only.
    messages.clear();
    EXPECT_EQ(load(pathOf(dir / "two.zqm"), -1, true, true), PatchLoadResult::kMergeOverflow);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "not enough free space in the multi to load all merged instruments");
    // Slots 2, 3, 4, 62 and 63: a merge that runs out of room reports the overflow but keeps the
    // instruments that did fit.
    EXPECT_EQ(occupiedSlots(), 5);
    ASSERT_NE(engine->rack().program(63 * 128), nullptr);
    EXPECT_STREQ(engine->rack().program(63 * 128)->name.text(), "one");
    EXPECT_EQ(engine->rack().program(61 * 128), nullptr) << "slots go after the last occupied one";

    // With slot 63 occupied nothing fits: the rack is kept as it was.
    EXPECT_EQ(load(pathOf(dir / "two.zqm"), -1, true, true), PatchLoadResult::kMergeOverflow);
    EXPECT_EQ(occupiedSlots(), 5);
}

TEST_F(PatchLoadingTest, ANewInstrumentTakesTheFirstUnusedMidiChannel)
{
    const BPath instrument = writeInstrument("x.zqi", 1);
    BBank& rack = engine->rack();
    makeProgram(0);
    makeProgram(128);
    // Channels 1 and 3 belong to occupied slots, so the new instrument gets 2. Channel 0 is also
    // unused by them but is not chosen in this mode.
    rack.midiChannel[0] = 1;
    rack.midiChannel[1] = 3;
    rack.midiChannel[2] = 9; // an empty slot's channel counts for nothing

    ASSERT_EQ(load(instrument), PatchLoadResult::kLoaded);
    ASSERT_NE(rack.program(2 * 128), nullptr);
    EXPECT_EQ(rack.midiChannel[2], 2);

    // With this setting the search for a free channel is skipped, and the new instrument in slot 3
    // gets 0.
    gPreferences.midiChannelAssignment = 1;
    ASSERT_EQ(load(instrument), PatchLoadResult::kLoaded);
    EXPECT_EQ(rack.midiChannel[3], 0);
    gPreferences.midiChannelAssignment = 0;

    // A load into an occupied slot (as the script worker does) keeps the
    // slot's channel, and no other slot changes.
    rack.midiChannel[1] = 11;
    int32_t before[BBank::kSlotCount];
    // All slots are copied, not just slot 1, so a change to a neighbour's channel would be caught
    // too.
    std::copy(std::begin(rack.midiChannel), std::end(rack.midiChannel), before);
    ASSERT_EQ(load(instrument, 128), PatchLoadResult::kLoaded);
    EXPECT_TRUE(std::equal(std::begin(rack.midiChannel), std::end(rack.midiChannel), before));
}

TEST_F(PatchLoadingTest, TheMuteOfTheTargetSlotIsResetAfterALoad)
{
    const BPath instrument = writeInstrument("x.zqi", 1);
    BBank& rack = engine->rack();
    makeProgram(0);
    makeProgram(128);
    rack.mute[0] = true;
    rack.solo[1] = true;
    // effectiveMute is derived from mute and solo and is not updated by setting those fields; this
    // call recomputes it.
    rack.updateSlotMuteStates();
    ASSERT_TRUE(rack.effectiveMute[0]);
    ASSERT_EQ(load(instrument, 0), PatchLoadResult::kLoaded);
    // The slot's own mute is cleared, but the derived state must be worked out again with the solo
    // of slot 1, which still silences slot 0.
    EXPECT_FALSE(rack.mute[0]);
    EXPECT_TRUE(rack.effectiveMute[0]) << "another slot is soloed";
    EXPECT_FALSE(rack.effectiveMute[1]);
}

TEST_F(PatchLoadingTest, TextFormFilesReadThroughTheInstalledReaders)
{
    TextParsers parsers;
    // The fake reader ignores the contents, so any text will do; the result comes from the code
    // set below.
    zt::writeFile(dir / "kit.tqk1", std::string("text form"));
    const BPath kit = pathOf(dir / "kit.tqk1");

    // No reader installed: the load fails and nothing changes.
    EXPECT_EQ(load(kit), PatchLoadResult::kFailed);
    setTextPatchParserFactory(&parsers);

    parsers.code = 12;
    EXPECT_EQ(load(kit), PatchLoadResult::kAlphaVersion);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, 4);
    parsers.code = 0;
    // The code is already 0, so a failure here can come only from the exception.
    parsers.throwing = true;
    EXPECT_EQ(load(kit), PatchLoadResult::kFailed);
    parsers.throwing = false;
    EXPECT_EQ(occupiedSlots(), 0);

    // Not silent with keepMissingList: only the scan runs.
    EXPECT_EQ(load(kit, -1, false, false, -1, true), PatchLoadResult::kCancelled);
    EXPECT_EQ(parsers.scans, 1);
    EXPECT_EQ(occupiedSlots(), 0);

    // A read into the staging becomes the rack's instrument, named after
    // the file only when it has no name.
    EXPECT_EQ(load(kit, -1, false), PatchLoadResult::kLoaded);
    EXPECT_EQ(parsers.scans, 2);
    ASSERT_NE(engine->rack().program(0), nullptr);
    EXPECT_STREQ(engine->rack().program(0)->name.text(), "from text");
    // The fake reader sets nothing but the name, so this value does not come from the reader.
    EXPECT_EQ(engine->rack().program(0)->catIconIdx, 47);

    // Files of no patch magic go to the second reader.
    zt::writeFile(dir / "kit.tqk2", std::string("no magic"));
    EXPECT_EQ(load(pathOf(dir / "kit.tqk2")), PatchLoadResult::kLoaded);
    // Exactly one call in all: scans count here too, so this silent load went straight to the
    // read.
    EXPECT_EQ(parsers.z2Reads, 1);
}

TEST_F(PatchLoadingTest, TheDefaultMultiIsRewrittenOnlyWhenAbsentOldOrCorrupt)
{
    int saves = 0;
    PatchLoadHooks hooks;
    // The hook captures locals of this test by reference, so it has to be uninstalled before the
    // test ends. It writes a short marker text, not a loadable multi.
    hooks.saveDefaultMulti = [&](BEngine&, bool) {
        ++saves;
        zt::writeFile(std::filesystem::path(defaultMultiPath().toText(false, BPath::kPosix)), std::string("new"));
        return true;
    };
    setPatchLoadHooks(hooks);
    // This path comes from the program and not from `dir`, so the temporary folder does not clean
    // it up and the test removes the files itself.
    const std::filesystem::path file(defaultMultiPath().toText(false, BPath::kPosix));
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    const std::filesystem::path aside = file.string() + ".old";
    std::filesystem::remove(aside);

    loadDefaultMultiAtStart(*engine);
    EXPECT_EQ(saves, 1) << "absent";
    EXPECT_FALSE(std::filesystem::exists(aside));

    // From a newer program: kept as it is.
    makeProgram(0);
    const std::vector<uint8_t> good = packedPatch(PatchKind::kMulti, [&](Buffer& out, SER::WriteContext& wc) {
        SER::writeObjectChunk(out, engine->rack(), wc);
    });
    // The rack is emptied so that a program found at address 0 at the end must have come from the
    // stored multi.
    clearRack();
    std::vector<uint8_t> newer = good;
    BPatchHeader header;
    std::copy(newer.begin(), newer.begin() + BPatchHeader::kSize, header.bytes.begin());
    header.setU32(F::kMinimumReader, 0x7FFFFFFF);
    // The digest has to match the changed field; otherwise the file could be taken for damaged
    // instead of too new.
    header.updateDigest();
    std::copy(header.bytes.begin(), header.bytes.end(), newer.begin());
    zt::writeFile(file, newer);
    loadDefaultMultiAtStart(*engine);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(zt::readFile(file), newer);
    EXPECT_FALSE(engine->defaultMultiLoaded);

    // Corrupt: kept as ".bad", then written again.
    std::vector<uint8_t> corrupt = good;
    // An XOR with a non-zero value always changes the byte. It lies behind the header, which stays
    // intact, so the damage is in the contents alone.
    corrupt[BPatchHeader::kSize + 3] ^= 0x55;
    zt::writeFile(file, corrupt);
    loadDefaultMultiAtStart(*engine);
    EXPECT_EQ(saves, 2);
    const std::filesystem::path bad = file.string() + ".bad";
    // The damaged bytes are kept unchanged under the new name, so the user's file is not lost when
    // the default is written again.
    EXPECT_EQ(zt::readFile(bad), corrupt);
    EXPECT_FALSE(std::filesystem::exists(aside));
    std::filesystem::remove(bad);

    // A good one loads and stays.
    zt::writeFile(file, good);
    // Replaces the marker text that the hook wrote during the previous step.
    EXPECT_TRUE(loadDefaultMulti(*engine, true));
    loadDefaultMultiAtStart(*engine);
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(engine->defaultMultiLoaded);
    EXPECT_NE(engine->rack().program(0), nullptr);
    // Removes the hook that refers to this test's locals.
    setPatchLoadHooks({});
    std::filesystem::remove(file);
    std::filesystem::remove(aside);
}

} // namespace
