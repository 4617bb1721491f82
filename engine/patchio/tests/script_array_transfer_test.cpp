// save_array / load_array on the engine's side, with an instrument whose
// script declares the arrays: the Data folder beside the resource container,
// the script's own path with the extension forced, the file dialogs of mode
// 0 answered by a scripted stand-in, and the refusals with their messages.

#include "engine/midi/midi_routing_state.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/settings/content_libraries.h"
#include "engine/files/patch_header.h"
#include "engine/paths/program_folders.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/resource_container.h"
#include "engine/patchio/script_array_transfer.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using containertest::pathOf;
using namespace BScriptParser;
namespace fs = std::filesystem;

// Answers each dialog with the next scripted path ("" cancels) and keeps
// the folders the dialogs started in.
class ScriptedArrayDialogs final : public ScriptArrayDialogs {
public:
    // Load and save dialogs draw on the same queue of answers, so a test lists its answers in the
    // order the dialogs open, whichever kind they are.
    std::string chooseArrayFileToLoad(const std::string& start) override { return next(start); }
    std::string chooseArrayFileToSave(const std::string& start, const std::string& suggested) override
    {
        // Only a save dialog comes with a suggested name, so this list grows by saves alone while
        // starts grows with both kinds.
        suggestions.push_back(suggested);
        return next(start);
    }
    std::string next(const std::string& start)
    {
        // The folder is noted before the answer is looked up, so a cancelled dialog is counted in
        // starts as well.
        starts.push_back(start);
        // An empty queue answers like a cancel. A test that expects a dialog to be cancelled may
        // therefore leave answers empty.
        if (answers.empty())
            return {};
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<std::string> answers, starts, suggestions;
};

// Runs one instrument at kAddress with a script in slot 2 that declares a four-cell integer array
// and a three-cell string array. The helpers read the arrays straight from the running script's
// variables, so a test sees what a load really put there and not what the transfer reports.
class ScriptArrayTransferTest : public containertest::SaveLoadTreeTest {
protected:
    void SetUp() override
    {
        SaveLoadTreeTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the lines below would go on with a fixture that is only half built.
        if (HasFatalFailure())
            return;
        // The dialogs are registered by address and belong to this fixture, which is why TearDown
        // takes them out again before the member is destroyed.
        setScriptArrayDialogs(&dialogs);
        program = &makeProgram(kAddress);
        // The middle cell of !names is left unset on purpose of the format checks: it has to
        // survive as an empty line between "a b" and "c".
        program->scriptSlots[2].sourceText = "on init\n"
                                             "declare %myArr[4] := (1, 2, 3, 4)\n"
                                             "declare !names[3]\n"
                                             "!names[0] := \"a b\"\n"
                                             "!names[2] := \"c\"\n"
                                             "end on\n";
        // Setting sourceText runs nothing by itself. The processor pointer is fetched after this
        // call, once the slot has been compiled.
        engine->refreshScriptSlots(kAddress, false);
        processor = program->scriptProcessors[2];
        ASSERT_NE(processor, nullptr);
        // A script that fails to compile can still have a processor, which then carries the error,
        // so a non-null pointer is not enough. The text itself may be null or empty when there is
        // no error.
        ASSERT_TRUE(!processor->errorText.text() || !*processor->errorText.text()) << processor->errorText.text();
        // Drops whatever the set-up posted, so that a test comparing status() sees messages of its
        // own transfers.
        engine->setStatusMessage(nullptr);
    }
    void TearDown() override
    {
        setScriptArrayDialogs(nullptr);
        SaveLoadTreeTest::TearDown();
    }

    // Returns a copy of the cells, so a result kept by a test does not change with a later
    // transfer. The name must be declared by the running script, as SetUp makes sure: the index is
    // used without a check.
    std::vector<int32_t> myArr()
    {
        const int32_t index = processor->findSymbol("%myArr");
        const auto& c = static_cast<VariableArray*>(processor->resolveVariable(index - 0x8000))->cells;
        return {c.begin(), c.end()};
    }
    std::vector<std::string> names()
    {
        const int32_t index = processor->findSymbol("!names");
        std::vector<std::string> out;
        // An unset string cell can have a null text, which is turned into "" here because a
        // std::string cannot be built from null.
        for (const BString& s : static_cast<VariableStringArray*>(processor->resolveVariable(index - 0x8000))->cells)
            out.emplace_back(s.text() ? s.text() : "");
        return out;
    }
    std::string status() const { return engine->scriptMessage.text; }
    // Covers the usual case of script slot 2 with no waiting operation, for which -1 is passed.
    // Tests that need another address, another slot or an operation id call transferScriptArray
    // themselves.
    bool transfer(const char* name, bool save, int32_t mode, const std::string& path = {})
    {
        return transferScriptArray(*engine, kAddress, 2, name, save, -1, mode, path.c_str());
    }
    // The instrument's resource container: an existing file at `relative`.
    fs::path placeContainer(const std::string& relative)
    {
        // The content is a mere placeholder. It is enough for finding the folders beside the
        // container, but nothing can be read out of it until a test packs a real one in its place.
        const fs::path container = dir / relative;
        fs::create_directories(container.parent_path());
        zt::writeFile(container, std::string("container"));
        program->resourceContainerPath = pathOf(container);
        return container;
    }

    // Addresses step by 128 for each rack slot, so 128 is slot 1, the number handed to save(), and
    // 5 * 128 is slot 5.
    static constexpr int32_t kAddress = 128;
    ScriptedArrayDialogs dialogs;
    BProgram* program = nullptr;
    ScriptProcessor* processor = nullptr;
};

TEST_F(ScriptArrayTransferTest, ModeOneKeepsArraysInTheDataFolderBesideTheContainer)
{
    placeContainer("x/inst.zqr");
    // Makes the next transfer prove that saving creates the Data folder.
    ASSERT_FALSE(fs::exists(dir / "x" / "Data"));
    ASSERT_TRUE(transfer("%myArr", true, 1));
    // The first line is the array's name with its type character, then comes one line per cell.
    // The file name drops that character: %myArr goes to myArr.zqa.
    EXPECT_EQ(zt::readTextFile(dir / "x" / "Data" / "myArr.zqa"), "%myArr\n1\n2\n3\n4\n");
    ASSERT_TRUE(transfer("!names", true, 1));
    EXPECT_EQ(zt::readTextFile(dir / "x" / "Data" / "names.zqa"), "!names\na b\n\nc\n");

    zt::writeFile(dir / "x" / "Data" / "myArr.zqa", std::string("%myArr\n9\n8\n"));
    zt::writeFile(dir / "x" / "Data" / "names.zqa", std::string("!names\nz\n"));
    ASSERT_TRUE(transfer("%myArr", false, 1));
    EXPECT_EQ(myArr(), (std::vector<int32_t>{9, 8, 0, 0})) << "cells the file does not hold become 0";
    ASSERT_TRUE(transfer("!names", false, 1));
    EXPECT_EQ(names(), (std::vector<std::string>{"z", "", ""}));

    // The bad line comes after a good one. Storing values while reading would leave 1 in the first
    // cell, so the check below shows that the whole file is read before the array is touched.
    zt::writeFile(dir / "x" / "Data" / "myArr.zqa", std::string("%myArr\n1\nx\n"));
    EXPECT_FALSE(transfer("%myArr", false, 1));
    EXPECT_EQ(myArr(), (std::vector<int32_t>{9, 8, 0, 0})) << "a refused file leaves the array as it was";
}

TEST_F(ScriptArrayTransferTest, ModeOneWithoutContainerOrLibraryFails)
{
    EXPECT_FALSE(transfer("%myArr", true, 1));
    EXPECT_EQ(status(), "No resource container path defined!");
    // A path is set this time, but no file exists there. That is refused with the same message as
    // having no path, and the message is cleared first so that the old one cannot pass for the
    // new.
    program->resourceContainerPath = pathOf(dir / "gone.zqr");
    engine->setStatusMessage(nullptr);
    EXPECT_FALSE(transfer("%myArr", false, 1));
    EXPECT_EQ(status(), "No resource container path defined!");
    EXPECT_FALSE(transfer("%missing", true, 3, (dir / "m.zqa").string())) << "no such array";
    EXPECT_FALSE(fs::exists(dir / "m.zqa"));
    EXPECT_FALSE(transferScriptArray(*engine, 5 * 128, 2, "%myArr", true, -1, 3, (dir / "n.zqa").string().c_str()))
        << "no instrument there";
    EXPECT_FALSE(transferScriptArray(*engine, kAddress, 4, "%myArr", true, -1, 3, (dir / "n.zqa").string().c_str()))
        << "no script in that slot";
    EXPECT_FALSE(fs::exists(dir / "n.zqa"));
}

TEST_F(ScriptArrayTransferTest, TheWaitingOperationResumesWithTheOutcome)
{
    // Two operations wait: a failed save (no container) and a good one.
    ASSERT_TRUE(engine->queueAsyncEvent(0, kAddress, 0, 41));
    // Both events have to be queued before the transfers run, since each transfer finds its event
    // by the operation id it is given.
    ASSERT_TRUE(engine->queueAsyncEvent(0, kAddress, 0, 42));
    EXPECT_FALSE(transferScriptArray(*engine, kAddress, 2, "%myArr", true, 41, 1, ""));
    EXPECT_EQ(status(), "No resource container path defined!");
    fs::create_directories(dir / "z");
    EXPECT_TRUE(transferScriptArray(*engine, kAddress, 2, "%myArr", true, 42, 3, (dir / "z" / "a.zqa").string().c_str()));
    int32_t seen = 0;
    // Finished events stay in the in-use list with pending at 0 and the outcome in result: 0 for
    // operation 41, 1 for operation 42.
    for (BEngineEvent* node = engine->midiRoutingState().asyncEvents.inUseHead(); node; node = node->tail.next) {
        if (node->operationId != 41 && node->operationId != 42)
            continue;
        ++seen;
        EXPECT_EQ(node->pending, 0) << node->operationId;
        EXPECT_EQ(node->result, node->operationId == 42 ? 1 : 0) << node->operationId;
    }
    // Without this count the loop would pass even if neither event were in the list.
    EXPECT_EQ(seen, 2);
    // The head is read afresh each time round because unlinking changes it. A pointer to the next
    // node is not carried over.
    while (BEngineEvent* node = engine->midiRoutingState().asyncEvents.inUseHead())
        engine->midiRoutingState().asyncEvents.unlinkInUse(node);
}

TEST_F(ScriptArrayTransferTest, ModeThreeForcesTheExtensionAndNeedsAnExistingFolder)
{
    fs::create_directories(dir / "y");
    ASSERT_TRUE(transfer("%myArr", true, 3, (dir / "y" / "values.txt").string()));
    EXPECT_EQ(status(), "values.txt was saved as values.zqa (correct extension added)");
    EXPECT_EQ(zt::readTextFile(dir / "y" / "values.zqa"), "%myArr\n1\n2\n3\n4\n");
    EXPECT_FALSE(fs::exists(dir / "y" / "values.txt"));
    engine->setStatusMessage(nullptr);
    // Only the case of the extension changes. The load has to accept .ZQA as correct and open the
    // name as given, with no message about a correction.
    fs::rename(dir / "y" / "values.zqa", dir / "y" / "VALUES.ZQA");
    ASSERT_TRUE(transfer("%myArr", false, 3, (dir / "y" / "VALUES.ZQA").string()));
    EXPECT_EQ(status(), "") << "the right extension posts nothing";

    // A missing folder is not created for a path the script names, unlike the Data folder of mode
    // 1.
    const std::string nowhere = (dir / "nowhere" / "v.zqa").string();
    EXPECT_FALSE(transfer("%myArr", true, 3, nowhere));
    EXPECT_EQ(status(), nowhere + " could not be written because the requested write location does not exist.");
}

TEST_F(ScriptArrayTransferTest, ModeZeroAsksTheDialogsAndACancelChangesNothing)
{
    const fs::path chosen = dir / "picked";
    // The first save takes the path, the second takes the empty string and is thereby cancelled.
    // The load further down repeats this pattern.
    dialogs.answers = {chosen.string(), ""};
    ASSERT_TRUE(transfer("%myArr", true, 0));
    EXPECT_EQ(zt::readTextFile(chosen.string() + ".zqa"), "%myArr\n1\n2\n3\n4\n") << "the extension is added";
    ASSERT_EQ(dialogs.suggestions, (std::vector<std::string>{"myArr.zqa"}));
    EXPECT_FALSE(transfer("%myArr", true, 0)) << "cancelled";

    zt::writeFile(chosen.string() + ".zqa", std::string("%myArr\n5\n"));
    dialogs.answers = {chosen.string() + ".zqa", ""};
    ASSERT_TRUE(transfer("%myArr", false, 0));
    EXPECT_EQ(myArr(), (std::vector<int32_t>{5, 0, 0, 0}));
    EXPECT_FALSE(transfer("%myArr", false, 0));
    EXPECT_EQ(myArr(), (std::vector<int32_t>{5, 0, 0, 0}));
    ASSERT_EQ(dialogs.starts.size(), 4u);
    // The order of dialogs is save, cancelled save, load, cancelled load, so entries 0 and 2
    // compare the first save with the first load.
    EXPECT_EQ(dialogs.starts[0], dialogs.starts[2]) << "without library or container: the documents folder";
}

// A file marked read-only is never replaced, whichever way the save finds it:
// the script's path says why, the data folder and the dialog just fail.
TEST_F(ScriptArrayTransferTest, ASaveOntoAFileMarkedReadOnlyLeavesItAsItWas)
{
    placeContainer("x/inst.zqr");
    fs::create_directories(dir / "x" / "Data");
    const fs::path given = dir / "x" / "given.zqa";
    const fs::path data = dir / "x" / "Data" / "myArr.zqa";
    const fs::path picked = dir / "x" / "picked.zqa";
    // The three modes reach the target in different ways: by the path passed in, by the array's
    // name in the Data folder, and by the dialog's answer. This is why the second target must be
    // called myArr.zqa.
    struct Case {
        int32_t mode;
        fs::path target;
        bool told;
    } cases[] = {{3, given, true}, {1, data, false}, {0, picked, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        zt::writeFile(c.target, std::string("%myArr\n9\n"));
        fs::permissions(c.target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        engine->setStatusMessage(nullptr);
        // The list is replaced and not added to, as the cases before the last one may leave their
        // answer unused.
        dialogs.answers = {c.target.string()};
        EXPECT_FALSE(transfer("%myArr", true, c.mode, c.target.string()));
        EXPECT_EQ(zt::readTextFile(c.target), "%myArr\n9\n");
        // On POSIX systems a rename over a read-only file succeeds if the folder is writable.
        // Unchanged content and permissions together show that the file was not swapped for a new
        // one.
        EXPECT_EQ(fs::status(c.target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(status(), c.told ? c.target.string() + " could not be written. This might be caused because of "
                                                          "Zantrel not having permission to write to the requested "
                                                          "location."
                                   : std::string());
        // Looks for leftovers whose name contains the target's, such as given.zqa with something
        // added before or after it.
        for (const auto& entry : fs::directory_iterator(c.target.parent_path()))
            EXPECT_TRUE(entry.path() == c.target || entry.path().filename().string().find(
                                                        c.target.filename().string()) == std::string::npos)
                << entry.path() << ": no temporary file stays";
        // Windows does not delete read-only files, so the write permission is given back before
        // the temporary folder is cleared.
        fs::permissions(c.target, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST_F(ScriptArrayTransferTest, NamesThatWouldLeaveTheDataFolderAreRefused)
{
    placeContainer("x/inst.zqr");
    // The first character is the type and is not part of the file name, so what is judged is the
    // rest: "../up", "a/b", ".hidden", "a\b" and "..x". The backslash is refused too, although
    // POSIX allows it in a file name.
    for (const char* name : {"%../up", "%a/b", "%.hidden", "%a\\b", "!..x"}) {
        engine->setStatusMessage(nullptr);
        EXPECT_FALSE(transfer(name, true, 1)) << name;
        EXPECT_EQ(status(), "The file has a wrong format!") << name;
    }
    EXPECT_FALSE(fs::exists(dir / "up.zqa"));
    // The refusal comes before the Data folder would be made, so a bad name leaves no trace on
    // disk.
    EXPECT_FALSE(fs::exists(dir / "x" / "Data"));
}

TEST_F(ScriptArrayTransferTest, ModeTwoReadsFromTheResourcesBesideTheContainer)
{
    placeContainer("r/inst.zqr");
    EXPECT_FALSE(transfer("%myArr", false, 2)) << "no Resources folder";
    fs::create_directories(dir / "r" / "Resources" / "data");
    zt::writeFile(dir / "r" / "Resources" / "data" / "myArr.ZQA", std::string("%myArr\n7\n"));
    ASSERT_TRUE(transfer("%myArr", false, 2));
    EXPECT_EQ(myArr(), (std::vector<int32_t>{7, 0, 0, 0}));
    // The dialog has no answers queued here, which counts as a cancel.
    EXPECT_FALSE(transfer("%myArr", true, 2)) << "saving there needs the dialog, which cancels";

    // Without the folder beside it, the copy packed inside the container.
    zt::writeFile(dir / "r" / "Resources" / "data" / "myArr.ZQA", std::string("%myArr\n3\n4\n"));
    // The last line has no line end and must still count as a cell, and the empty line must stay a
    // cell of its own: "x", "", "y".
    zt::writeFile(dir / "r" / "Resources" / "data" / "names.ZQA", std::string("!names\nx\n\ny"));
    // Packing has to come before the folder is removed, because it takes its content from there.
    // The new values 3 and 4 tell the packed copy from the 7 loaded earlier.
    ASSERT_TRUE(packResourceContainer(program->resourceContainerPath));
    fs::remove_all(dir / "r" / "Resources");
    ASSERT_TRUE(transfer("%myArr", false, 2));
    EXPECT_EQ(myArr(), (std::vector<int32_t>{3, 4, 0, 0}));
    ASSERT_TRUE(transfer("!names", false, 2));
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "", "y"}));
    fs::create_directories(dir / "r" / "Resources");
    EXPECT_FALSE(transfer("%myArr", false, 2)) << "an empty folder beside it is the place looked in";
}

// An instrument of a user library keeps its arrays in that library's folder
// below the local application data, found by its second library id (which
// its file keeps), not by its first one.
TEST_F(ScriptArrayTransferTest, AUserLibraryInstrumentUsesTheLibraryOfItsSecondId)
{
    constexpr uint32_t kCode = 8766;
    ASSERT_TRUE(addLegacyLibrary(kCode << 16, 'S', pathOf(dir / "user library")));
    ASSERT_TRUE(registerContentLibrary(0x4210, "Product Library", pathOf(dir / "product"), false));
    const std::optional<ContentLibraryInfo> user = lookUpContentLibrary(kLegacyContentLibraryId, kCode);
    ASSERT_TRUE(user.has_value());
    const fs::path local = nativeText(localAppDataFolder());
    // An empty path here would turn the remove_all calls below into deletions relative to the
    // working directory.
    ASSERT_FALSE(local.empty());
    // The process's local application data outlives one test.
    fs::remove_all(local / user->name);
    fs::remove_all(local / "Product Library");

    program->libraryID = 0x4210;
    program->loadingFlags |= kPatchFlagUserLibrarySubId;
    // The code sits in the upper 16 bits: 8766 << 16 is 574488576, and secondLibraryId() gives
    // 8766 back as long as the flag is set.
    program->fingerPrint = kCode << 16;
    EXPECT_EQ(program->secondLibraryId(), kCode);
    ASSERT_EQ(save(dir / "user.zqi", 1), 0);
    // The copy goes to slot 5, so the instrument in slot 1 stays in place for the transfers that
    // follow.
    ASSERT_EQ(LoadPatchFile(*engine, 5 * 128, -1, pathOf(dir / "user.zqi"), true, false, false, false, false, nullptr),
              0);
    const BProgram* loaded = engine->rack().program(5 * 128);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->secondLibraryId(), kCode) << "the file keeps the second id";

    ASSERT_TRUE(transfer("%myArr", true, 1));
    EXPECT_EQ(zt::readTextFile(local / user->name / "Data" / "myArr.zqa"), "%myArr\n1\n2\n3\n4\n");
    EXPECT_FALSE(fs::exists(local / "Product Library"));
    // The dialog starts in that library's Data folder in the documents.
    const fs::path documents = nativeText(documentsFolder());
    // Removed first, so that finding the folder afterwards proves the save dialog's preparation
    // made it, even though the dialog was cancelled.
    fs::remove_all(documents / user->name);
    EXPECT_FALSE(transfer("%myArr", true, 0)) << "cancelled";
    ASSERT_EQ(dialogs.starts.size(), 1u);
    EXPECT_EQ(fs::path(dialogs.starts[0]), documents / user->name / "Data");
    EXPECT_TRUE(fs::is_directory(documents / user->name / "Data")) << "made for saving";
    fs::remove_all(documents / user->name);

    // Without the second id the first one names the library.
    program->loadingFlags &= ~kPatchFlagUserLibrarySubId;
    EXPECT_EQ(program->secondLibraryId(), 0);
    ASSERT_TRUE(transfer("!names", true, 1));
    EXPECT_EQ(zt::readTextFile(local / "Product Library" / "Data" / "names.zqa"), "!names\na b\n\nc\n");
    EXPECT_FALSE(fs::exists(local / user->name / "Data" / "names.zqa"));
    fs::remove_all(local / user->name);
    fs::remove_all(local / "Product Library");
    // The libraries were registered through free functions and not through the fixture's engine,
    // so they are released here by hand.
    releaseContentLibraries(0);
}

} // namespace
