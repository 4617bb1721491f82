// Snapshot identity, the user and factory snapshot folders, the instrument
// file a snapshot names, and the engine's load of a file a host preset names.
#include "engine/patchio/snapshot_identity.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/patch_load_services.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/records/snapshot_records.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Forward slashes on every platform, so the expected texts can be written one way.
std::string textSnapshotIdentity(const BPath& path) { return path.toText(false, BPath::kPosix); }

// The library registry as these tests set it up: library 0x4210 has its
// folder in `gSnapshotIdentityLibraryFolder`, extended code 7 another one.
fs::path gSnapshotIdentityLibraryFolder;
// A plain function captures nothing, so it reads the folder from the global, which SetUp has to
// fill first. The trailing slash makes the path a folder, and an empty path means the library is
// not registered.
BPath libraryFolderHook(uint16_t libraryId, int32_t subId)
{
    if (libraryId == 0x4210 && subId == 0)
        return posixPath(gSnapshotIdentityLibraryFolder.string() + "/");
    if (libraryId == kExtendedLibraryId && subId == 7)
        return posixPath((gSnapshotIdentityLibraryFolder / "extended").string() + "/");
    return BPath();
}

// Records every call; answers as the test sets it.
class FakeSnapshotFiles final : public SnapshotFileServices {
public:
    // Logs the question before answering it, for example "32767/7". Codes other than the extended
    // one go on to the real base class, so its own lookup is tested too.
    bool contentLibraryName(uint32_t libraryId, int32_t subId, std::string& name) override
    {
        lookups.push_back(std::to_string(libraryId) + "/" + std::to_string(subId));
        if (libraryId == kExtendedLibraryId && subId == 7) {
            name = "Extended Strings";
            return true;
        }
        return SnapshotFileServices::contentLibraryName(libraryId, subId, name);
    }
    // Hands out `stored` even when the answer is false, so a test can have a failed read whose
    // metadata looks usable.
    bool readSnapshotFile(BEngine&, const BPath& path, BSnapshotMetaData& metadata) override
    {
        calls.push_back("read " + textSnapshotIdentity(path));
        metadata = stored;
        return readAnswer;
    }
    int32_t loadSnapshotFile(BEngine&, const BPath& path, int32_t address) override
    {
        calls.push_back("apply " + textSnapshotIdentity(path) + " @" + std::to_string(address));
        return 0;
    }
    // An empty `found` plays a search without result and leaves the path alone; otherwise the path
    // is replaced by the found one.
    bool searchMissingFile(BEngine&, BPath& path) override
    {
        calls.push_back("search " + textSnapshotIdentity(path));
        if (found.empty())
            return false;
        path = posixPath(found);
        return true;
    }

    BSnapshotMetaData stored;
    bool readAnswer = true;
    std::string found;
    std::vector<std::string> lookups;
    // Reads, searches and applies share one list so that their order can be checked. Name lookups
    // have their own, or they would turn up between them.
    std::vector<std::string> calls;
};

class FakeLoader final : public PatchLoadServices {
public:
    int32_t loadPatchFile(BEngine& engine, const BPath& path, int32_t slot, bool replaceRack) override
    {
        calls.push_back("load " + textSnapshotIdentity(path) + " slot " + std::to_string(slot) + (replaceRack ? " replace" : ""));
        // A second load asked for while this one runs is refused at once.
        nested = engine.loadPresetFile(path);
        return answer;
    }
    int32_t loadPatchFileInteractive(BEngine&, const BPath& path, int32_t slot, bool replaceRack) override
    {
        calls.push_back("interactive " + textSnapshotIdentity(path) + " slot " + std::to_string(slot)
                        + (replaceRack ? " replace" : ""));
        return answer;
    }

    int32_t answer = 0;
    // No answer used in these tests is -100, so this value shows that no nested load was tried.
    int32_t nested = -100;
    std::vector<std::string> calls;
};

class Snapshots : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // The folder is set before the hook that reads it is installed, so no lookup sees the path
        // of an earlier test.
        gSnapshotIdentityLibraryFolder = dir.path() / "library";
        fs::create_directories(gSnapshotIdentityLibraryFolder / "extended");
        setContentLibraryFolderHook(libraryFolderHook);
        // Library names come through this lookup and library folders through the hook above, so
        // 0x4210 has to be known to both.
        previousLookup_ = SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
            if (id != 0x4210)
                return false;
            name = "Grand Library";
            return true;
        });
        setSnapshotFileServices(&files);
        setPatchLoadServices(&loader);
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        program->name = "Grand Piano";
    }
    // The lookup the process had, put back for the tests after this one.
    SER::ContentLibraryLookup previousLookup_;
    void TearDown() override
    {
        // The engine holds pointers to `loader` and `files`, which are members of this fixture, so
        // they are withdrawn before the members go away.
        setPatchLoadServices(nullptr);
        setSnapshotFileServices(nullptr);
        SER::setContentLibraryLookup(std::move(previousLookup_));
        setContentLibraryFolderHook(nullptr);
        OneEngineTest::TearDown();
    }

    zt::TempDir dir;
    FakeSnapshotFiles files;
    FakeLoader loader;
    // Lives in the rack's slot 0. Tests compare this pointer with the slot to see that the rack
    // was not rebuilt.
    BProgram* program = nullptr;
};

TEST_F(Snapshots, LibraryAndInstrumentNamesGiveTheUserFolder)
{
    // The root depends on the machine, so the test takes it from the program and checks only its
    // ending; the cases compare what follows it.
    const std::string root = textSnapshotIdentity(userContentRoot());
    ASSERT_FALSE(root.empty());
    EXPECT_TRUE(root.ends_with("/Quorvane/User Content/")) << root;

    struct Case {
        uint32_t libraryId;
        uint16_t extended;
        const char* name;
        const char* library;
        const char* folder;
    };
    // In the third row the extended code 7 wins over library 0x4210. In the last two, "../Up/Out"
    // becomes the single folder ".._Up_Out" and ".." alone becomes "_", so a name can neither add
    // folder levels nor climb.
    const Case cases[] = {
        {0, 0, "Grand Piano", "Zantrel", "Zantrel/Grand Piano/"},
        {0x4210, 0, "Grand Piano", "Grand Library", "Grand Library/Grand Piano/"},
        {0x4210, 7, "Violins", "Extended Strings", "Extended Strings/Violins/"},
        // Names from files stay one folder each.
        {0, 0, "../Up/Out", "Zantrel", "Zantrel/.._Up_Out/"},
        {0, 0, "..", "Zantrel", "Zantrel/_/"},
    };
    for (const Case& c : cases) {
        program->libraryID = c.libraryId;
        program->loadingFlags = c.extended != 0 ? kPatchFlagUserLibrarySubId : 0;
        // The extended code sits in the upper 16 bits, 7 giving 0x70000, and the flag set above
        // says that it is there.
        program->fingerPrint = uint32_t(c.extended) << 16;
        program->name = c.name;
        EXPECT_EQ(program->snapshot.libraryName(), c.library) << c.name;
        // The name itself stays as it was typed; only the folder made from it is cleaned.
        EXPECT_EQ(program->snapshot.instrumentName(), c.name);
        BPath folder;
        ASSERT_TRUE(program->snapshot.userSnapshotFolder(folder));
        EXPECT_EQ(textSnapshotIdentity(folder), root + c.folder);
    }
    // The extended row is still the last lookup after two more rows, so library 0 is named without
    // asking the service.
    EXPECT_EQ(files.lookups.back(), std::to_string(kExtendedLibraryId) + "/7") << "extended codes look up (0x7FFF, code)";

    // A name typed in the program or taken from the file's name is UTF-8
    // already ("Glöckchen" used to name the folder "GlÃ¶ckchen"); one in the
    // system code page, as an older file holds it ("Klänge"), is converted.
    program->libraryID = 0;
    program->loadingFlags = 0;
    const struct {
        const char* stored;
        // C3 B6 is valid UTF-8 and passes unchanged. A lone E4 is not, so it is read as code page
        // text and becomes C3 A4. The literal is split after B6 because the c that follows would
        // otherwise be taken as another hex digit.
        const char* shown;
    } encodings[] = {{"Gl\xC3\xB6" "ckchen", "Gl\xC3\xB6" "ckchen"}, {"Kl\xE4nge", "Kl\xC3\xA4nge"}};
    for (const auto& e : encodings) {
        program->name = e.stored;
        EXPECT_EQ(program->snapshot.instrumentName(), e.shown);
        BPath folder;
        ASSERT_TRUE(program->snapshot.userSnapshotFolder(folder));
        EXPECT_EQ(textSnapshotIdentity(folder), root + "Zantrel/" + e.shown + "/");
    }

    // A library that is not registered falls back to the name the instrument stored.
    program->libraryID = 0x999;
    program->loadingFlags = 0;
    program->libraryName = "Stored Name";
    EXPECT_EQ(program->snapshot.libraryName(), "Stored Name");

    // A snapshot without a program has nothing to build a folder from: the call answers false and
    // the library name is empty.
    BSnapshot freeStanding(nullptr);
    BPath none;
    EXPECT_FALSE(freeStanding.userSnapshotFolder(none));
    EXPECT_EQ(freeStanding.libraryName(), "");
}

TEST_F(Snapshots, FactoryFoldersExistOnlyForLibraryInstruments)
{
    BPath folder;
    program->libraryID = 0;
    EXPECT_FALSE(program->snapshot.factorySnapshotFolder(folder)) << "no library, no factory snapshots";

    program->libraryID = 0x4210;
    // The library's folder is known here, but the folder named after the instrument is checked on
    // disk, and a failed call leaves the output empty.
    EXPECT_FALSE(program->snapshot.factorySnapshotFolder(folder)) << "the instrument's folder does not exist yet";
    EXPECT_TRUE(folder.isEmpty());
    fs::create_directories(gSnapshotIdentityLibraryFolder / "Snapshots" / "Grand Piano");
    ASSERT_TRUE(program->snapshot.factorySnapshotFolder(folder));
    EXPECT_EQ(textSnapshotIdentity(folder), (gSnapshotIdentityLibraryFolder / "Snapshots" / "Grand Piano").string() + "/");

    // A sub-path set by the instrument need not exist yet.
    BPath sub("Keys", true);
    sub.append(BPath("Soft", true));
    // The sub-path replaces the instrument's name below Snapshots, giving Snapshots/Keys/Soft, a
    // folder this test never creates. It counts only while the flag on the next line is set.
    program->factorySnapshotSubPath = sub.toStoredString();
    program->factorySnapshotSubPathSet = true;
    ASSERT_TRUE(program->snapshot.factorySnapshotFolder(folder));
    EXPECT_EQ(textSnapshotIdentity(folder), (gSnapshotIdentityLibraryFolder / "Snapshots" / "Keys" / "Soft").string() + "/");

    // One that climbs out of the library's snapshot folder is refused.
    BPath up;
    BPathElement parent;
    // The step up is built as an element of its own, so the stored path really means one level up
    // and then Elsewhere, and not a folder with dots in its name.
    parent.kind = BPathElement::kUp;
    up.addElement(parent);
    up.append(BPath("Elsewhere", true));
    program->factorySnapshotSubPath = up.toStoredString();
    EXPECT_FALSE(program->snapshot.factorySnapshotFolder(folder));

    program->libraryID = 0x777;
    // With the sub-path off again, the refusal that follows comes from the unknown library and not
    // from the path that climbs.
    program->factorySnapshotSubPathSet = false;
    EXPECT_FALSE(program->snapshot.factorySnapshotFolder(folder)) << "a library that is not registered";
}

TEST_F(Snapshots, InstrumentFileOfASnapshot)
{
    // Starts with a stale path to show that a failed search empties the output.
    BPath out = posixPath("/stale");
    program->path = posixPath((dir / "gone.zqi").string());
    program->libraryID = 0;
    EXPECT_FALSE(locateInstrumentFile(*program, out));
    EXPECT_TRUE(out.isEmpty());

    program->libraryID = 0x4210;
    EXPECT_FALSE(locateInstrumentFile(*program, out)) << "the library has no such instrument";
    fs::create_directories(gSnapshotIdentityLibraryFolder / "Instruments");
    // The library copy is found as Instruments, then the instrument's name with .zqi. The content
    // does not matter, as the search only looks for the file.
    zt::writeFile(gSnapshotIdentityLibraryFolder / "Instruments" / "Grand Piano.zqi", std::string("zqi"));
    ASSERT_TRUE(locateInstrumentFile(*program, out));
    EXPECT_EQ(textSnapshotIdentity(out), (gSnapshotIdentityLibraryFolder / "Instruments" / "Grand Piano.zqi").string());

    zt::writeFile(dir / "own.zqi", std::string("zqi"));
    // Both files exist now, so this shows the order of preference and not merely that a file was
    // found.
    program->path = posixPath((dir / "own.zqi").string());
    ASSERT_TRUE(locateInstrumentFile(*program, out));
    EXPECT_EQ(textSnapshotIdentity(out), (dir / "own.zqi").string()) << "the instrument's own file comes first";
}

TEST_F(Snapshots, MetadataMatchesBothNamesByteForByte)
{
    BSnapshotMetaData metadata;
    metadata.setNames("Zantrel", "Grand Piano");
    EXPECT_EQ(metadata.libraryName, "Zantrel");
    EXPECT_EQ(metadata.instrumentName, "Grand Piano");
    EXPECT_TRUE(metadata.matches("Zantrel", "Grand Piano"));
    EXPECT_FALSE(metadata.matches("zantrel", "Grand Piano"));
    EXPECT_FALSE(metadata.matches("Zantrel", "Grand Piano "));
    // A null name does not match a stored one, yet null names given to setNames are stored as
    // empty and match empty text.
    EXPECT_FALSE(metadata.matches("Zantrel", nullptr));
    metadata.setNames(nullptr, nullptr);
    EXPECT_TRUE(metadata.matches("", ""));
}

TEST_F(Snapshots, PresetFilesOfOtherExtensionsReplaceTheRack)
{
    // An answer of 7 cannot be mistaken for the engine's own 4, so it shows that the loader's
    // result is passed through.
    loader.answer = 7;
    // "c.zqsnx" only begins like the snapshot extension and "d" has none; both must take the
    // ordinary path, with slot -1 and the rack replaced.
    for (const char* name : {"a.zqi", "b.zqs", "c.zqsnx", "d"}) {
        loader.calls.clear();
        const BPath path = posixPath((dir / name).string());
        EXPECT_EQ(engine->loadPresetFile(path), 7) << name;
        ASSERT_EQ(loader.calls.size(), 1u) << name;
        EXPECT_EQ(loader.calls[0], "load " + textSnapshotIdentity(path) + " slot -1 replace");
        EXPECT_EQ(loader.nested, 4) << "a second load while one runs is refused";
    }
    EXPECT_TRUE(files.calls.empty());
    // The mark must be cleared when the load ends, or each later load would be refused.
    EXPECT_FALSE(engine->presetLoadRunning.load());
    // Without a loader nothing is loaded, and that is the answer.
    setPatchLoadServices(nullptr);
    EXPECT_EQ(engine->loadPresetFile(posixPath((dir / "a.zqi").string())), PatchLoadServices::kNoLoader);
}

TEST_F(Snapshots, SnapshotOfTheLoadedInstrumentIsAppliedInPlace)
{
    // These are the names the loaded program gives for itself, which is what lets the engine skip
    // the instrument load.
    files.stored.setNames("Zantrel", "Grand Piano");
    for (const char* name : {"s.zqsn", "t.ZQSN", "u.ZqSn"}) {
        files.calls.clear();
        const BPath path = posixPath((dir / name).string());
        // A snapshot that was applied answers 4, the same value as a refused load. The result
        // cannot tell the two apart, so the call lists have to.
        EXPECT_EQ(engine->loadPresetFile(path), 4);
        EXPECT_EQ(files.calls, (std::vector<std::string>{"read " + textSnapshotIdentity(path), "apply " + textSnapshotIdentity(path) + " @0"}));
    }
    EXPECT_TRUE(loader.calls.empty()) << "neither reloaded nor cleared";
    EXPECT_EQ(engine->rack().program(0), program);
}

TEST_F(Snapshots, SnapshotOfAnotherInstrumentLoadsItFirst)
{
    const fs::path strings = dir / "Strings.zqi";
    zt::writeFile(strings, std::string("zqi"));
    files.stored.setNames("Zantrel", "Strings");
    // The file exists, so the engine uses this path without a search, and no search entry is
    // expected.
    files.stored.instrumentPath = posixPath(strings.string());
    const BPath snapshot = posixPath((dir / "s.zqsn").string());

    EXPECT_EQ(engine->loadPresetFile(snapshot), 4);
    // The instrument goes into slot 0 by the interactive load, unlike other presets, and the
    // snapshot is then applied at address 0 of that slot.
    EXPECT_EQ(loader.calls, (std::vector<std::string>{"interactive " + strings.string() + " slot 0 replace"}));
    EXPECT_EQ(files.calls.back(), "apply " + textSnapshotIdentity(snapshot) + " @0");

    // The instrument fails to load: the snapshot is not applied, the rack is kept.
    loader.calls.clear();
    files.calls.clear();
    // Any answer other than 0 from the loader counts as failure here. The result of loadPresetFile
    // is still 4, so the missing apply entry is the evidence.
    loader.answer = 3;
    EXPECT_EQ(engine->loadPresetFile(snapshot), 4);
    EXPECT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(files.calls, (std::vector<std::string>{"read " + textSnapshotIdentity(snapshot)}));
    EXPECT_EQ(engine->rack().program(0), program);
    EXPECT_STREQ(program->name.text(), "Grand Piano");
}

TEST_F(Snapshots, MissingInstrumentIsSearchedForAndNothingLoadsWithoutIt)
{
    const fs::path moved = dir / "moved" / "Strings.zqi";
    files.stored.setNames("Zantrel", "Strings");
    // The old folder is never created, so the stored path leads nowhere and the engine has to
    // search. `found` is still empty, so this first search fails.
    files.stored.instrumentPath = posixPath((dir / "old" / "Strings.zqi").string());
    const BPath snapshot = posixPath((dir / "s.zqsn").string());

    EXPECT_EQ(engine->loadPresetFile(snapshot), 4);
    EXPECT_EQ(files.calls, (std::vector<std::string>{"read " + textSnapshotIdentity(snapshot),
                                                     "search " + (dir / "old" / "Strings.zqi").string()}));
    EXPECT_TRUE(loader.calls.empty()) << "nothing loaded, the rack stays as it was";

    fs::create_directories(moved.parent_path());
    zt::writeFile(moved, std::string("zqi"));
    files.found = moved.string();
    files.calls.clear();
    EXPECT_EQ(engine->loadPresetFile(snapshot), 4);
    // The loader gets the path the search returned and not the one stored in the snapshot.
    EXPECT_EQ(loader.calls, (std::vector<std::string>{"interactive " + moved.string() + " slot 0 replace"}));
    EXPECT_EQ(files.calls.back(), "apply " + textSnapshotIdentity(snapshot) + " @0");

    // A snapshot whose identity cannot be read loads nothing.
    files.readAnswer = false;
    files.calls.clear();
    loader.calls.clear();
    EXPECT_EQ(engine->loadPresetFile(snapshot), 4);
    // The single call is the read itself. The stored names and path are still usable, so it is the
    // false answer that stops the load.
    EXPECT_EQ(files.calls.size(), 1u);
    EXPECT_TRUE(loader.calls.empty());
}

TEST_F(Snapshots, SecondCallerIsRefusedWhileALoadRuns)
{
    // Set by hand to play another caller in the middle of a load, without needing a second thread.
    engine->presetLoadRunning = true;
    EXPECT_EQ(engine->loadPresetFile(posixPath((dir / "a.zqi").string())), 4);
    EXPECT_TRUE(loader.calls.empty());
    // A refused call must not clear a mark it did not set, or a third caller could start while the
    // first is still loading.
    EXPECT_TRUE(engine->presetLoadRunning.load()) << "the other caller's mark is left alone";
}

TEST_F(Snapshots, CurrentNameIsCopiedIntoTheInstrument)
{
    program->snapshot.setCurrentName("Bright");
    EXPECT_STREQ(program->snapshot.currentName(), "Bright");
    EXPECT_STREQ(program->snapshotName.text(), "Bright");
    // Null is taken as no name and reads back as empty text, not as a null pointer.
    program->snapshot.setCurrentName(nullptr);
    EXPECT_STREQ(program->snapshot.currentName(), "");
}

} // namespace
